// Full-screen mode sets switch the real X screen through XRandR (these tests
// run alone): the switch read back from the server, the undecorated window,
// the restore by Shutdown, by a later windowed set, at process exit and at
// unload, refused modes, and many switches leaving nothing behind.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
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

// What the window shows at (x, y) after a presented frame is `pixel`: false,
// with nothing checked, where presented frames never reach the X window.
bool ExpectShown(const orvtest::TestWindow &window, int x, int y, unsigned long pixel) {
  const unsigned long shown = orvtest::WaitForWindowPixel(window.display(), window.window(), x, y, pixel);
  if (shown != pixel && !orvtest::SwappedFramesReachTheWindow()) return false;
  EXPECT_EQ(shown, pixel);
  return true;
}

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

// Polls the screen for up to `seconds`: true once it shows width x height.
bool ScreenBecomes(int width, int height, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const orvtest::ScreenMode mode = CurrentScreenMode();
    if (mode.crtcWidth == width && mode.crtcHeight == height && mode.screenWidth == width && mode.screenHeight == height)
      return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Millimetres of `pixels` at 96 dots per inch.
int Millimetres(int pixels) { return pixels * 254 / 960; }

// Switches the screen as a user's tool does: the screen's CRTC to a mode of
// that size, the screen resized around it at 96 dots per inch, or with the
// physical size given.
bool UserSetsScreenSize(int width, int height, int mmWidth = 0, int mmHeight = 0) {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Window root = DefaultRootWindow(display);
  XRRScreenResources *resources = XRRGetScreenResources(display, root);
  bool done = false;
  RROutput output = XRRGetOutputPrimary(display, root);
  XRROutputInfo *info = resources != nullptr && output != 0 ? XRRGetOutputInfo(display, resources, output) : nullptr;
  RRMode mode = 0;
  for (int i = 0; resources != nullptr && i < resources->nmode; ++i)
    if (resources->modes[i].width == static_cast<unsigned>(width) && resources->modes[i].height == static_cast<unsigned>(height))
      mode = resources->modes[i].id;
  if (info != nullptr && info->crtc != 0 && mode != 0) {
    const int screen = DefaultScreen(display);
    XGrabServer(display);
    XRRSetScreenSize(display, root, std::max(width, DisplayWidth(display, screen)), std::max(height, DisplayHeight(display, screen)),
                     Millimetres(std::max(width, DisplayWidth(display, screen))),
                     Millimetres(std::max(height, DisplayHeight(display, screen))));
    done = XRRSetCrtcConfig(display, resources, info->crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, &output, 1) == RRSetConfigSuccess;
    XRRSetScreenSize(display, root, width, height, mmWidth > 0 ? mmWidth : Millimetres(width),
                     mmHeight > 0 ? mmHeight : Millimetres(height));
    XUngrabServer(display);
    XSync(display, False);
  }
  if (info != nullptr) XRRFreeOutputInfo(info);
  if (resources != nullptr) XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  return done;
}

// The restore helper programs that are children of process `parent`.
std::vector<pid_t> HelpersOf(pid_t parent) {
  std::vector<pid_t> found;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent *entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    std::ifstream commandLine("/proc/" + std::to_string(pid) + "/cmdline");
    std::string program;
    std::getline(commandLine, program, '\0');
    const std::string name = "/orvane_gl_restore";
    if (close == std::string::npos || program.size() < name.size() ||
        program.compare(program.size() - name.size(), name.size(), name) != 0)
      continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
      found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// Waits for a child of this process (a subreaper's orphan) to end, for up to
// `seconds`; false when it is still running then.
bool ChildEnds(pid_t pid, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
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
  const bool presented = ExpectShown(*window_, 320, 240, 0x0000FFu);

  library_.Shutdown();
  EXPECT_EQ(NewLines()[2], "UnSetRes()");
  ExpectDesktop("after Shutdown");
  if (!presented) GTEST_SKIP() << "the rest is checked; " << orvtest::kNoPresentedFrames;
}

// A screen that claims a physical size of a few millimetres: the smaller
// mode's size rounds down to none, which the server refuses; the switch still
// works and the restore brings the claimed size back.
TEST_F(FullscreenMode, AScreenOfAFewMillimetresSwitchesAndComesBack) {
  ASSERT_TRUE(UserSetsScreenSize(1024, 768, 3, 2));
  EXPECT_EQ(Set(320, 240, false), 1);
  EXPECT_EQ(CurrentScreenMode().crtcWidth, 320);
  EXPECT_EQ(CurrentScreenMode().screenWidth, 320);
  library_.Shutdown();
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(DisplayWidthMM(display, DefaultScreen(display)), 3);
  EXPECT_EQ(DisplayHeightMM(display, DefaultScreen(display)), 2);
  XCloseDisplay(display);
  ASSERT_TRUE(UserSetsScreenSize(1024, 768));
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
  // A size of the eight keeps the documented log; any other says why.
  struct Case {
    int width, height, bytesPerPixel;
    const char *modeLine;
    const char *why;
  } cases[] = {
      {320, 200, 4, "SetMode(): 320x200 32 bits (fullscreen)", nullptr},  // not offered by the server
      {640, 480, 2, "SetMode(): 640x480 16 bits (fullscreen)", nullptr},  // not the screen's depth
      {1280, 1024, 4, "SetMode(): 1280x1024 32 bits (fullscreen)", "SetMode(): 1280x1024 32 bits not offered by the display"},
      {1280, 720, 2, "SetMode(): 1280x720 16 bits (fullscreen)", "SetMode(): 1280x720 16 bits not offered by the display"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.modeLine);
    ASSERT_EQ(Set(640, 480, true), 1);
    NewLines();
    EXPECT_EQ(Set(c.width, c.height, false, c.bytesPerPixel), 0);
    std::vector<std::string> expected{c.modeLine, "UnSetRes()"};
    if (c.why != nullptr) expected.push_back(c.why);
    EXPECT_EQ(NewLines(), expected);
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    EXPECT_EQ(video_.host1, 0x2222);
    ExpectDesktop("after a refused mode");
  }
}

// A failure after the switch (no device context, no context, context not
// current) gives the desktop back before SetMode returns 0, and a later
// full-screen set switches again.
TEST_F(FullscreenMode, FailureAfterTheSwitchRestoresTheDesktop) {
  struct Case {
    const char *name;
    bool destroyedWindow;
    glrec::GlxFault fault;
    const char *failureLine;
  } cases[] = {
      {"destroyed window", true, glrec::GlxFault::kNone, "GetDC() FAILED"},
      {"context refused", false, glrec::GlxFault::kCreateContext, "wglCreateContext() FAILED"},
      {"context not current", false, glrec::GlxFault::kMakeCurrent, "wglMakeCurrent() FAILED"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    orvtest::TestWindow gone;
    const Window id = c.destroyedWindow ? gone.window() : window_->window();
    gone.Destroy();
    video_ = orvtest::VideoRecord(id, 640, 480, false);
    glrec::SetGlxFault(c.fault);
    EXPECT_EQ(setMode_(&video_), 0);
    glrec::SetGlxFault(glrec::GlxFault::kNone);
    const std::vector<std::string> lines = NewLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "SetMode(): 640x480 32 bits (fullscreen)");
    EXPECT_EQ(lines.back(), c.failureLine);
    ExpectDesktop("right after the failed set");

    ASSERT_EQ(Set(800, 600, false), 1);
    EXPECT_EQ(CurrentScreenMode().crtcWidth, 800) << "a later full-screen set switches again";
    library_.Shutdown();
    ExpectDesktop("after Shutdown");
    NewLines();
  }
}

// A host that replaces its window to go full screen, creating the new one
// unmapped: it gets its own device context and pixel format, the full-screen
// style maps it, it is switched and rendered into, and a third window after
// Shutdown works as well.
TEST_F(FullscreenMode, ANewUnmappedWindowForFullScreenIsMappedAndRenderedInto) {
  const std::string pixelFormat = "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits";
  ASSERT_EQ(Set(320, 240, true), 1);
  orvtest::TestWindow second(200, 100);
  XUnmapWindow(second.display(), second.window());
  XSync(second.display(), False);
  window_.reset();
  video_ = orvtest::VideoRecord(second.window(), 640, 480, false);
  NewLines();
  ASSERT_EQ(setMode_(&video_), 1);
  std::vector<std::string> lines = NewLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "UnSetRes()");
  EXPECT_EQ(lines[2], pixelFormat);
  EXPECT_EQ(CurrentScreenMode().crtcWidth, 640);
  XWindowAttributes attributes{};
  XGetWindowAttributes(second.display(), second.window(), &attributes);
  EXPECT_EQ(attributes.map_state, IsViewable);
  int x = -1, y = -1, width = 0, height = 0;
  second.Geometry(x, y, width, height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  const ClearColorRecord blue{0.0f, 0.0f, 1.0f, 1.0f};
  library_.ClearBuffer(1, 1, &blue);
  library_.FinishUpdate(0);
  const bool presented = ExpectShown(second, 320, 240, 0x0000FFu);

  library_.Shutdown();
  ExpectDesktop("after Shutdown");
  orvtest::TestWindow third(200, 100);
  video_ = orvtest::VideoRecord(third.window(), 320, 240, true);
  NewLines();
  ASSERT_EQ(setMode_(&video_), 1);
  lines = NewLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], pixelFormat);
  if (!presented) GTEST_SKIP() << "the rest is checked; " << orvtest::kNoPresentedFrames;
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

namespace {

// A child host process that switches to 640x480 full screen, tells the
// parent through `ready` (the helper's pid), waits for the word to go on
// and then ends by `death`.
pid_t StartSwitchedHost(int ready[2], int go[2], const std::function<void()> &death) {
  const pid_t child = fork();
  if (child != 0) return child;
  close(ready[0]);
  close(go[1]);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // The host logs into the test's directory (the test unloaded its library):
  // however it dies, it leaves no directory of its own behind.
  orvtest::TestWindow window(200, 100);
  orvtest::Library library;
  if (!window.ok() || !library.Load()) _exit(10);
  HostVideoRecord video = orvtest::VideoRecord(window.window(), 640, 480, false);
  if (orvtest::ModeSetter(library)(&video) != 1) _exit(11);
  const std::vector<pid_t> helpers = HelpersOf(getpid());
  const pid_t helper = helpers.size() == 1 ? helpers[0] : 0;
  if (write(ready[1], &helper, sizeof helper) != sizeof helper) _exit(12);
  char word = 0;
  if (read(go[0], &word, 1) != 1) _exit(13);
  library.handle = nullptr;  // whatever happens next, no unload
  death();
  _exit(14);
}

class HostDeath : public FullscreenMode {
 protected:
  void SetUp() override {
    FullscreenMode::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    library_.Unload();
    window_.reset();
    // Orphaned helpers become this process's children, so that the test can
    // see them end.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override {
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    FullscreenMode::TearDown();
  }
  // Runs a switched host to the point where it ends by `death`, with `between`
  // done first; returns the helper's pid (0: none) and leaves the host reaped.
  pid_t RunHost(const std::function<void()> &death, const std::function<void()> &between, int &status) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return 0;
    const pid_t child = StartSwitchedHost(ready, go, death);
    close(ready[1]);
    close(go[0]);
    pid_t helper = 0;
    const bool started = read(ready[0], &helper, sizeof helper) == sizeof helper;
    if (started) between();
    const char word = 1;
    if (write(go[1], &word, 1) != 1) ADD_FAILURE() << "the host did not wait";
    close(go[1]);
    close(ready[0]);
    waitpid(child, &status, 0);
    return started ? helper : 0;
  }
};

TEST_F(HostDeath, AHostThatDiesFullScreenGetsItsDesktopBackWithinASecond) {
  struct Case {
    const char *name;
    std::function<void()> death;
    int signal;  // 0: the host exits with status 0
  } cases[] = {
      // (A sanitizer's own handler would turn the fault into an abort.)
      {"SIGSEGV", [] {
         signal(SIGSEGV, SIG_DFL);
         raise(SIGSEGV);
       },
       SIGSEGV},
      {"SIGABRT", [] { std::abort(); }, SIGABRT},
      {"SIGTERM", [] { kill(getpid(), SIGTERM); }, SIGTERM},
      {"SIGKILL", [] { kill(getpid(), SIGKILL); }, SIGKILL},
      {"_exit", [] { _exit(0); }, 0},
      // A worker the host forked keeps a copy of the socket to the helper
      // open: the helper sees the host process itself end.
      {"SIGKILL, a forked worker alive", [] {
         if (fork() == 0) {
           sleep(2);
           _exit(0);
         }
         kill(getpid(), SIGKILL);
       },
       SIGKILL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int status = 0;
    const pid_t helper = RunHost(c.death, [] { EXPECT_EQ(CurrentScreenMode().crtcWidth, 640); }, status);
    ASSERT_NE(helper, 0) << "the host had no restore helper (status " << status << ")";
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_TRUE(ScreenBecomes(1024, 768, 1.0)) << "the desktop is still " << CurrentScreenMode().crtcWidth;
    EXPECT_TRUE(ChildEnds(helper, 1.0)) << "the helper outlived its job";
    if (!ScreenBecomes(1024, 768, 0.0)) UserSetsScreenSize(1024, 768);
  }
}

TEST_F(HostDeath, AModeTheUserChoseMeanwhileIsLeftAlone) {
  int status = 0;
  const pid_t helper = RunHost([] { kill(getpid(), SIGKILL); }, [] { ASSERT_TRUE(UserSetsScreenSize(800, 600)); }, status);
  ASSERT_NE(helper, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_TRUE(ChildEnds(helper, 1.0)) << "the helper outlived its job";
  EXPECT_EQ(CurrentScreenMode().crtcWidth, 800);
  EXPECT_EQ(CurrentScreenMode().screenWidth, 800);
  ASSERT_TRUE(UserSetsScreenSize(1024, 768));
}

}  // namespace

// The helper holds nothing of the host's but its socket (beside /dev/null
// and its own handle on the host process), runs in a session of its own, and
// exits when the library has restored: at Shutdown, and at every later mode
// set, which restores before it switches again.
TEST_F(FullscreenMode, TheRestoreHelperInheritsNothingAndEndsWithANormalRestore) {
  ASSERT_EQ(Set(640, 480, false), 1);
  std::vector<pid_t> helpers = HelpersOf(getpid());
  ASSERT_EQ(helpers.size(), 1u);
  pid_t helper = helpers[0];
  EXPECT_EQ(getsid(helper), helper);
  const std::string fds = "/proc/" + std::to_string(helper) + "/fd";
  std::vector<std::string> targets;
  if (DIR *dir = opendir(fds.c_str())) {
    while (dirent *entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char target[256] = {};
      const ssize_t length = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
      std::string text = std::string(entry->d_name) + " " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
      if (text.rfind("0 socket:", 0) == 0) text = "0 socket";
      targets.push_back(text);
    }
    closedir(dir);
  }
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"0 socket", "1 /dev/null", "2 /dev/null", "3 anon_inode:[pidfd]"}));
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Set(i == 0 ? 800 : 640, i == 0 ? 600 : 480, false), 1);
    helpers = HelpersOf(getpid());
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_NE(kill(helper, 0), 0) << "the helper of the earlier switch ended and was waited for";
    helper = helpers[0];
  }
  library_.Shutdown();
  ExpectDesktop("after Shutdown");
  EXPECT_TRUE(HelpersOf(getpid()).empty());
  EXPECT_NE(kill(helper, 0), 0);
  ASSERT_EQ(Set(640, 480, false), 1);
  EXPECT_EQ(HelpersOf(getpid()).size(), 1u);
  ASSERT_EQ(Set(640, 480, true), 1);
  EXPECT_TRUE(HelpersOf(getpid()).empty()) << "a windowed set restores, and the helper ends";
}

// A library without its helper program beside it still switches, and still
// restores at Shutdown and at exit.
TEST_F(FullscreenMode, WithoutTheHelperProgramTheLibraryStillSwitchesAndRestores) {
  library_.Unload();
  const std::string copy = dir_.File("liborvane_gl.so");
  orvtest::WriteFile(copy, orvtest::ReadFile(orvtest::LibraryPath()));
  for (bool exitInstead : {false, true}) {
    SCOPED_TRACE(exitInstead ? "exit" : "Shutdown");
    const pid_t child = fork();
    if (child == 0) {
      orvtest::Library library;
      if (!library.Load(copy)) _exit(10);
      HostVideoRecord video = orvtest::VideoRecord(window_->window(), 512, 384, false);
      if (orvtest::ModeSetter(library)(&video) != 1) _exit(11);
      if (CurrentScreenMode().crtcWidth != 512) _exit(12);
      if (!HelpersOf(getpid()).empty()) _exit(13);
      if (exitInstead) {
        library.handle = nullptr;
        std::exit(0);
      }
      library.Shutdown();
      _exit(CurrentScreenMode().crtcWidth == 1024 ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectDesktop("after the child ended");
  }
}

// ---- Which restore helper the library starts, and how ----------------------
namespace {

std::string DirectoryOf(const std::string &path) { return path.substr(0, path.rfind('/')); }
// Where the library looks for its helper: a folder of its own beside it.
constexpr char kHelperBeside[] = "/orvane_gl/orvane_gl_restore";
std::string BuiltHelper() { return DirectoryOf(orvtest::LibraryPath()) + kHelperBeside; }

// The library copied into `directory`, and beside it `helper`'s bytes as
// orvane_gl/orvane_gl_restore with `mode` (no helper when `helper` is empty);
// a stub helper writes its environment beside itself.
void Install(const std::string &directory, const std::string &helper, mode_t mode) {
  orvtest::WriteFile(directory + "/liborvane_gl.so", orvtest::ReadFile(orvtest::LibraryPath()));
  if (helper.empty()) return;
  mkdir((directory + "/orvane_gl").c_str(), 0755);
  const std::string path = directory + kHelperBeside;
  orvtest::WriteFile(path, orvtest::ReadFile(helper));
  chmod(path.c_str(), mode);
}

std::string ProcessFile(pid_t pid) {
  char target[4096] = {};
  const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// What a host run in a child process saw: its exit status, the restore
// helpers it had after its full-screen switch (each with its program file)
// and how long the part after the switch took, its end included.
struct HostRun {
  int status = -1;
  std::vector<pid_t> helpers;
  std::vector<std::string> helperFiles;
  double seconds = 0;
};

// A host that loads `library` (a path as the host gives it) in `loadDirectory`,
// changes to `runDirectory`, runs `afterLoad`, switches to 640x480 full
// screen, reports its helpers and then runs `then`, which may end it; it ends
// with _exit(0) else.
HostRun RunHost(const std::string &loadDirectory, const std::string &library, const std::string &runDirectory,
                const std::function<void(orvtest::Library &, orvtest::TestWindow &)> &then,
                const std::function<void()> &afterLoad = [] {}) {
  HostRun run;
  int report[2];
  if (pipe(report) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    orvtest::TestWindow window(200, 100);
    orvtest::Library host;
    if (chdir(loadDirectory.c_str()) != 0 || !window.ok() || !host.Load(library)) _exit(10);
    if (chdir(runDirectory.c_str()) != 0) _exit(11);
    afterLoad();
    HostVideoRecord video = orvtest::VideoRecord(window.window(), 640, 480, false);
    if (orvtest::ModeSetter(host)(&video) != 1) _exit(12);
    const std::vector<pid_t> helpers = HelpersOf(getpid());
    for (pid_t helper : helpers) {
      const std::string file = ProcessFile(helper);
      char entry[4096 + 16] = {};
      std::snprintf(entry, sizeof entry, "%d %s\n", static_cast<int>(helper), file.c_str());
      if (write(report[1], entry, std::strlen(entry)) < 0) _exit(13);
    }
    if (write(report[1], ".\n", 2) != 2) _exit(13);
    then(host, window);
    host.handle = nullptr;  // no unload unless `then` did one
    _exit(0);
  }
  close(report[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".\n") == 0) break;
  }
  const auto start = std::chrono::steady_clock::now();
  waitpid(child, &run.status, 0);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(report[0]);
  std::istringstream lines(text);
  int pid = 0;
  std::string file;
  while (lines >> pid >> file) {
    run.helpers.push_back(pid);
    run.helperFiles.push_back(file);
  }
  return run;
}

std::vector<std::string> HelperLines(const std::string &directory) {
  std::vector<std::string> found;
  for (const std::string &line : orvtest::SplitLines(orvtest::ReadFile(directory + "/ogllog.txt")))
    if (line.find("restore helper") != std::string::npos) found.push_back(line);
  return found;
}

class RestoreHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServerSwitchesModes()) GTEST_SKIP() << "the X server cannot switch modes (needs scripts/xserver.sh as root)";
  }
  void TearDown() override {
    if (!IsSkipped()) ExpectDesktop("after the test");
  }
  std::string Subdirectory(const char *name) {
    const std::string path = dir_.File(name);
    mkdir(path.c_str(), 0755);
    return path;
  }
  orvtest::ScopedTempDir dir_;
};

// The helper is the file beside the library as it was at the load, with
// every link resolved: neither the current directory at the switch, nor a
// link pointed elsewhere after the load, nor the directory of a link to the
// library file decides, so a program of that name planted there never runs.
TEST_F(RestoreHelper, OnlyTheHelperBesideTheLibraryFileAsLoadedIsStarted) {
  struct Case {
    const char *name;
    const char *loadDirectory;  // the host's current directory at the load, under the case's own
    const char *load;           // the library as the host names it; "/..." is under the case's directory
    const char *runDirectory;   // the host's current directory from then on
    bool retarget;              // the link "current" is pointed at "elsewhere" after the load
  } cases[] = {
      {"a relative path, the current directory changed", "game", "./liborvane_gl.so", "elsewhere", false},
      {"a link to the library's directory, pointed elsewhere after the load", "", "/current/liborvane_gl.so", "", true},
      {"a link to the library file in another directory", "", "/elsewhere/liborvane_gl.so", "", false},
  };
  int number = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = Subdirectory(std::to_string(++number).c_str());
    const std::string game = base + "/game", elsewhere = base + "/elsewhere", current = base + "/current";
    mkdir(game.c_str(), 0755);
    mkdir(elsewhere.c_str(), 0755);
    Install(game, BuiltHelper(), 0755);
    mkdir((elsewhere + "/orvane_gl").c_str(), 0755);
    orvtest::WriteFile(elsewhere + kHelperBeside, orvtest::ReadFile(ORV_TEST_RESTORE_STUB));
    chmod((elsewhere + kHelperBeside).c_str(), 0755);
    ASSERT_EQ(symlink("../game/liborvane_gl.so", (elsewhere + "/liborvane_gl.so").c_str()), 0);
    ASSERT_EQ(symlink("game", current.c_str()), 0);
    const std::string loadDirectory = base + "/" + c.loadDirectory;
    const std::string load = c.load[0] == '/' ? base + c.load : std::string(c.load);
    const HostRun run = RunHost(
        loadDirectory, load, base + "/" + c.runDirectory,
        [](orvtest::Library &host, orvtest::TestWindow &) { host.Shutdown(); },
        [&] {
          if (c.retarget && (unlink(current.c_str()) != 0 || symlink("elsewhere", current.c_str()) != 0)) _exit(14);
        });
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
    ASSERT_EQ(run.helperFiles.size(), 1u);
    char canonical[4096] = {};
    ASSERT_NE(realpath((game + kHelperBeside).c_str(), canonical), nullptr);
    EXPECT_EQ(run.helperFiles[0], canonical);
    EXPECT_FALSE(std::ifstream(elsewhere + "/orvane_gl/stub-environment").good()) << "the program planted elsewhere ran";
    EXPECT_EQ(HelperLines(loadDirectory), std::vector<std::string>{});
  }
}

// Only a regular file of the host's user or root that nobody else may write
// is started; anything else is left alone with one log line at the first
// switch, and the library still switches and restores.
TEST_F(RestoreHelper, AHelperFileThatIsNotSafeIsNotStartedAndTheLogSaysWhy) {
  struct Case {
    const char *name;
    std::function<void(const std::string &path)> plant;  // the file at `path`; nothing: none
    const char *why;                                     // null: it is started, no line
    bool hideProc = false;                               // the host runs without /proc after the load
  } cases[] = {
      {"the user's own", [](const std::string &) {}, nullptr},
      {"missing", [](const std::string &path) { unlink(path.c_str()); }, "not found"},
      {"writable by the group", [](const std::string &path) { chmod(path.c_str(), 0775); }, "is writable by others"},
      {"writable by everyone", [](const std::string &path) { chmod(path.c_str(), 0757); }, "is writable by others"},
      {"a link to the helper",
       [](const std::string &path) {
         unlink(path.c_str());
         if (symlink(BuiltHelper().c_str(), path.c_str()) != 0) ADD_FAILURE() << "symlink";
       },
       "is not a regular file"},
      {"another user's",
       [](const std::string &path) {
         if (chown(path.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown needs root";
       },
       "is owned by another user"},
      // The checked file is started through /proc/self/fd.
      {"the user's own, with no proc file system", [](const std::string &) {}, "could not be started: /proc is not mounted", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if ((std::string(c.name) == "another user's" || c.hideProc) && geteuid() != 0) continue;
    const std::string library = Subdirectory(c.name);
    Install(library, BuiltHelper(), 0755);
    const std::string helper = library + kHelperBeside;
    c.plant(helper);
    const HostRun run = RunHost(library, library + "/liborvane_gl.so", library,
                                [](orvtest::Library &host, orvtest::TestWindow &window) {
                                  HostVideoRecord video = orvtest::VideoRecord(window.window(), 800, 600, false);
                                  if (orvtest::ModeSetter(host)(&video) != 1) _exit(20);
                                  host.Shutdown();
                                  if (CurrentScreenMode().crtcWidth != 1024) _exit(21);
                                },
                                [&] {
                                  if (c.hideProc && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                                                     mount("none", "/proc", "tmpfs", 0, nullptr) != 0))
                                    _exit(22);
                                });
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
    EXPECT_EQ(run.helpers.size(), c.why == nullptr ? 1u : 0u);
    std::vector<std::string> expected;
    if (c.why != nullptr) {
      char canonical[4096] = {};
      ASSERT_NE(realpath(library.c_str(), canonical), nullptr);
      expected.push_back("SetMode(): no restore helper (" + std::string(canonical) + kHelperBeside + " " + c.why +
                         "); a crash will leave the display switched");
    }
    EXPECT_EQ(HelperLines(library), expected) << "one line, at the first switch only";
    if (c.why != nullptr) {
      const std::vector<std::string> lines = orvtest::SplitLines(orvtest::ReadFile(library + "/ogllog.txt"));
      ASSERT_GE(lines.size(), 2u);
      const auto at = std::find(lines.begin(), lines.end(), expected[0]);
      ASSERT_NE(at, lines.begin());
      EXPECT_EQ(*(at - 1), "SetMode(): 640x480 32 bits (fullscreen)");
    }
  }
}

// A helper that does not end when the library is done with it is waited for
// a second, then killed: it blocks neither Shutdown, nor a windowed set after
// full screen, nor the host's exit, nor an unload.
TEST_F(RestoreHelper, AHelperThatDoesNotEndBlocksTheHostForASecondAtMost) {
  struct Case {
    const char *name;
    std::function<void(orvtest::Library &, orvtest::TestWindow &)> then;
  } cases[] = {
      {"Shutdown", [](orvtest::Library &host, orvtest::TestWindow &) { host.Shutdown(); }},
      {"a windowed set",
       [](orvtest::Library &host, orvtest::TestWindow &window) {
         HostVideoRecord video = orvtest::VideoRecord(window.window(), 320, 240, true);
         if (orvtest::ModeSetter(host)(&video) != 1) _exit(20);
       }},
      {"exit", [](orvtest::Library &host, orvtest::TestWindow &) {
         host.handle = nullptr;
         std::exit(0);
       }},
      {"unload", [](orvtest::Library &host, orvtest::TestWindow &) { host.Unload(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string library = Subdirectory(c.name);
    Install(library, ORV_TEST_RESTORE_STUB, 0755);
    const HostRun run = RunHost(library, library + "/liborvane_gl.so", library, c.then);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
    ASSERT_EQ(run.helpers.size(), 1u);
    EXPECT_LT(run.seconds, 3.0) << "the host waited for its helper";
    EXPECT_FALSE(Running(run.helpers[0])) << "the helper was not stopped";
    EXPECT_EQ(HelperLines(library),
              std::vector<std::string>{"RestoreDisplayMode(): the restore helper did not end within a second; it was killed"});
    ExpectDesktop(c.name);
  }
}

// The helper gets what a connection to the display needs and nothing else:
// none of the host's variables, above all none that loads code into it.
TEST_F(RestoreHelper, TheHelperGetsOnlyTheDisplayAndItsAuthority) {
  const std::string library = Subdirectory("game");
  Install(library, ORV_TEST_RESTORE_STUB, 0755);
  setenv("LD_PRELOAD", "/nonexistent/orvane-preload.so", 1);
  setenv("ORVANE_HOST_SECRET", "1", 1);
  const HostRun withVariables = RunHost(library, library + "/liborvane_gl.so", library, [](orvtest::Library &host, orvtest::TestWindow &) {
    // The stub writes its environment as it starts.
    for (int i = 0; i < 200 && !std::ifstream("orvane_gl/stub-environment").good(); ++i) usleep(10000);
    host.Shutdown();
  });
  unsetenv("LD_PRELOAD");
  unsetenv("ORVANE_HOST_SECRET");
  EXPECT_TRUE(WIFEXITED(withVariables.status) && WEXITSTATUS(withVariables.status) == 0) << "status " << withVariables.status;
  std::istringstream recorded(orvtest::ReadFile(library + "/orvane_gl/stub-environment"));
  std::vector<std::string> variables;
  for (std::string line; std::getline(recorded, line);) variables.push_back(line);
  std::sort(variables.begin(), variables.end());
  std::vector<std::string> expected{std::string("DISPLAY=") + std::getenv("DISPLAY")};
  if (const char *authority = std::getenv("XAUTHORITY")) {
    expected.push_back(std::string("XAUTHORITY=") + authority);
  } else if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    expected.push_back(std::string("XAUTHORITY=") + home + "/.Xauthority");
  }
  EXPECT_EQ(variables, expected);
}

}  // namespace
