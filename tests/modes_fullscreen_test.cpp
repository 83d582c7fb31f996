// Full-screen mode sets switch the real X screen through XRandR (these tests
// run alone): the switch read back from the server, the undecorated window,
// the restore by Shutdown, by a later windowed set, at process exit and at
// unload, refused modes, and many switches leaving nothing behind.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gl_recorder.h"
#include "library.h"
#include "mode_host.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

using orvtest::CurrentScreenMode;
using orvtest::LogLines;

bool ServerSwitchesModes() {
  const char *display = std::getenv("DISPLAY");
  if (display == nullptr || !orvtest::DisplayAvailable()) return false;
  const orvtest::ScreenMode mode = CurrentScreenMode();
  // The test server runs a 1024x768 desktop whose output offers the list's
  // modes; Xvfb's single fixed mode cannot switch.
  return mode.crtcWidth == 1024 && mode.crtcHeight == 768 && orvtest::ServerOffersMode(640, 480);
}

void ExpectDesktop(const char *when) {
  const orvtest::ScreenMode mode = CurrentScreenMode();
  EXPECT_EQ(mode.crtcWidth, 1024) << when;
  EXPECT_EQ(mode.crtcHeight, 768) << when;
  EXPECT_EQ(mode.screenWidth, 1024) << when;
  EXPECT_EQ(mode.screenHeight, 768) << when;
}

// Decorations field of the window's Motif hints, -1 when it has none.
long MotifDecorations(Display *display, Window window) {
  const Atom property = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  long decorations = -1;
  if (XGetWindowProperty(display, window, property, 0, 5, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && format == 32 && count >= 3) {
    const long *hints = reinterpret_cast<const long *>(data);
    if (hints[0] & 2) decorations = hints[2];
  }
  if (data != nullptr) XFree(data);
  return decorations;
}

class FullscreenMode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServerSwitchesModes()) GTEST_SKIP() << "the X server cannot switch modes (needs scripts/xserver.sh as root)";
    switching_ = true;
    window_ = std::make_unique<orvtest::TestWindow>(300, 200);
    ASSERT_TRUE(window_->ok());
    ASSERT_TRUE(library_.Load()) << library_.error;
    setMode_ = orvtest::ModeSetter(library_);
    ASSERT_NE(setMode_, nullptr);
    seen_ = LogLines(dir_).size();
  }
  void TearDown() override {
    if (library_.handle != nullptr) library_.Shutdown();
    library_.Unload();
    if (switching_) ExpectDesktop("after the test");
  }
  std::int32_t Set(int width, int height, bool windowed, int bytesPerPixel = 4) {
    video_ = orvtest::VideoRecord(window_->window(), width, height, windowed, bytesPerPixel);
    return setMode_(&video_);
  }
  std::vector<std::string> NewLines() {
    std::vector<std::string> lines = LogLines(dir_);
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(seen_), lines.end());
    seen_ = lines.size();
    return fresh;
  }

  orvtest::ScopedTempDir dir_;
  std::unique_ptr<orvtest::TestWindow> window_;
  orvtest::Library library_;
  SetModeProc setMode_ = nullptr;
  HostVideoRecord video_{};
  std::size_t seen_ = 0;
  bool switching_ = false;
};

TEST_F(FullscreenMode, SwitchesTheScreenAndShutdownRestoresIt) {
  ASSERT_EQ(Set(640, 480, false), 1);
  EXPECT_EQ(video_.host1, 0);
  EXPECT_EQ(video_.host7, 0);
  const orvtest::ScreenMode mode = CurrentScreenMode();
  EXPECT_EQ(mode.crtcWidth, 640);
  EXPECT_EQ(mode.crtcHeight, 480);
  EXPECT_EQ(mode.screenWidth, 640);
  EXPECT_EQ(mode.screenHeight, 480);
  const std::vector<std::string> lines = NewLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "SetMode(): 640x480 32 bits (fullscreen)");
  EXPECT_EQ(lines[1], "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits");
  EXPECT_EQ(lines[7], "SetModelView(): 640x480");

  int x = -1, y = -1, width = 0, height = 0;
  window_->Geometry(x, y, width, height);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(MotifDecorations(window_->display(), window_->window()), 0);
  XWindowAttributes attributes{};
  XGetWindowAttributes(window_->display(), window_->window(), &attributes);
  EXPECT_EQ(attributes.map_state, IsViewable);

  // What the swap presents is on the screen (nothing else covers it here).
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  library_.FinishUpdate(0);
  XImage *image = XGetImage(window_->display(), window_->window(), 320, 240, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0x0000FFu);
  XDestroyImage(image);

  library_.Shutdown();
  EXPECT_EQ(NewLines()[2], "UnSetRes()");
  ExpectDesktop("after Shutdown");
}

TEST_F(FullscreenMode, LaterSetsRestoreBeforeSwitchingAgain) {
  ASSERT_EQ(Set(800, 600, false), 1);
  EXPECT_EQ(CurrentScreenMode().crtcWidth, 800);
  ASSERT_EQ(Set(320, 240, false), 1);
  EXPECT_EQ(CurrentScreenMode().crtcWidth, 320);
  EXPECT_EQ(CurrentScreenMode().screenHeight, 240);
  // A windowed set releases the full-screen context and gives the desktop back.
  ASSERT_EQ(Set(640, 480, true), 1);
  ExpectDesktop("after a windowed set");
  int x = -1, y = -1, width = 0, height = 0;
  window_->Geometry(x, y, width, height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
}

TEST_F(FullscreenMode, RefusedModesReturnZeroAfterReleasingTheOldContext) {
  struct Case {
    int width, height, bytesPerPixel;
    const char *modeLine;
  } cases[] = {
      {320, 200, 4, "SetMode(): 320x200 32 bits (fullscreen)"},  // not offered by the server
      {640, 480, 2, "SetMode(): 640x480 16 bits (fullscreen)"},  // not the screen's depth
      {1280, 1024, 4, "SetMode(): 1280x1024 32 bits (fullscreen)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.modeLine);
    ASSERT_EQ(Set(640, 480, true), 1);
    NewLines();
    EXPECT_EQ(Set(c.width, c.height, false, c.bytesPerPixel), 0);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{c.modeLine, "UnSetRes()"}));
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    EXPECT_EQ(video_.host1, 0x2222);
    ExpectDesktop("after a refused mode");
  }
}

// A failure after the switch leaves the screen switched (the full-screen flag
// was not set); the library still restores it when it is unloaded.
TEST_F(FullscreenMode, FailureAfterTheSwitchKeepsTheModeUntilUnload) {
  orvtest::TestWindow gone;
  const Window id = gone.window();
  gone.Destroy();
  video_ = orvtest::VideoRecord(id, 640, 480, false);
  EXPECT_EQ(setMode_(&video_), 0);
  EXPECT_EQ(NewLines(), (std::vector<std::string>{"SetMode(): 640x480 32 bits (fullscreen)", "GetDC() FAILED"}));
  EXPECT_EQ(CurrentScreenMode().crtcWidth, 640);
  library_.Shutdown();
  EXPECT_EQ(CurrentScreenMode().crtcWidth, 640) << "no context was released while full screen was recorded";
  library_.Unload();
  ExpectDesktop("after unload");
}

// A host process that ends, or unloads the library, while the screen is
// switched and without calling Shutdown gets its desktop back.
TEST_F(FullscreenMode, ProcessEndOrUnloadWithoutShutdownRestoresTheDesktop) {
  library_.Unload();
  window_.reset();
  for (bool unload : {false, true}) {
    SCOPED_TRACE(unload ? "dlclose" : "exit");
    const pid_t child = fork();
    if (child == 0) {
      // The child logs into the test's own directory (the parent unloaded
      // its library): it ends by _exit or exit, which would leave a
      // directory of its own behind.
      orvtest::TestWindow window(200, 100);
      orvtest::Library library;
      if (!window.ok() || !library.Load()) _exit(10);
      HostVideoRecord video = orvtest::VideoRecord(window.window(), 512, 384, false);
      if (orvtest::ModeSetter(library)(&video) != 1) _exit(11);
      if (CurrentScreenMode().crtcWidth != 512) _exit(12);
      if (unload) {
        library.Unload();
        _exit(CurrentScreenMode().crtcWidth == 1024 ? 0 : 13);
      }
      // Leave the library loaded: the process's exit must restore.
      library.handle = nullptr;
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectDesktop("after the child ended");
  }
}

// The switch belongs to the process that made it: a forked helper of the
// host that exits normally leaves the host's full-screen mode alone.
TEST_F(FullscreenMode, AForkedChildThatExitsLeavesTheParentsModeAlone) {
  ASSERT_EQ(Set(640, 480, false), 1);
  const pid_t child = fork();
  if (child == 0) std::exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(CurrentScreenMode().crtcWidth, 640);
}

// Every mode change releases what the previous one made: after 200 switches
// and Shutdown, the process holds the same descriptors and X connections as
// before, no GL context is current and every context made was deleted.
TEST_F(FullscreenMode, TwoHundredSwitchesLeaveNothingBehind) {
  const int descriptors = orvtest::OpenDescriptorCount();
  const int sockets = orvtest::X11SocketCount();
  glrec::Start();
  const int sizes[][2] = {{640, 480}, {800, 600}, {320, 240}, {1024, 768}, {512, 384}};
  for (int i = 0; i < 200; ++i) {
    const int *size = sizes[i % 5];
    ASSERT_EQ(Set(size[0], size[1], i % 2 == 0), 1) << "switch " << i;
  }
  library_.Shutdown();
  glrec::Stop();
  EXPECT_EQ(glXGetCurrentContext(), nullptr);
  EXPECT_EQ(glrec::CallsNamed("glXCreateNewContext").size(), 200u);
  EXPECT_EQ(glrec::CallsNamed("glXDestroyContext").size(), 200u);
  EXPECT_EQ(orvtest::X11SocketCount(), sockets);
  EXPECT_EQ(orvtest::OpenDescriptorCount(), descriptors);
  ExpectDesktop("after 200 switches and Shutdown");
}

}  // namespace
