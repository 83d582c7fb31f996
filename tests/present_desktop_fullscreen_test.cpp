// Full screen on the desktop (fullscreen = desktop) on the project's X
// server, which runs no window manager (this program runs alone): the
// screen's mode never changes, read back through RandR; the window covers
// the screen; the presented frame shows at the rectangle each scaling gives,
// black around it; every listed size works, 320x200 too; and the window gets
// its size, place and style back at a windowed set, at Shutdown and at unload.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library.h"
#include "mode_host.h"
#include "present_fixture.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

using orvtest::CurrentScreenMode;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

bool ServerIsTheProjects() {
  if (!orvtest::DisplayAvailable()) return false;
  const orvtest::ScreenMode mode = CurrentScreenMode();
  return mode.crtcWidth == kScreenWidth && mode.crtcHeight == kScreenHeight && orvtest::ServerOffersMode(640, 480);
}

void ExpectDesktop(const char *when) {
  const orvtest::ScreenMode mode = CurrentScreenMode();
  EXPECT_EQ(mode.crtcWidth, kScreenWidth) << when;
  EXPECT_EQ(mode.crtcHeight, kScreenHeight) << when;
  EXPECT_EQ(mode.screenWidth, kScreenWidth) << when;
  EXPECT_EQ(mode.screenHeight, kScreenHeight) << when;
}

struct Place {
  int x, y, width, height;
  bool overrideRedirect;
  bool operator==(const Place &o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height && overrideRedirect == o.overrideRedirect;
  }
};
std::ostream &operator<<(std::ostream &out, const Place &p) {
  return out << p.width << "x" << p.height << " at " << p.x << ", " << p.y << (p.overrideRedirect ? " override-redirect" : "");
}
Place PlaceOf(const orvtest::TestWindow &window) {
  Place place{};
  window.Geometry(place.x, place.y, place.width, place.height);
  XWindowAttributes attributes{};
  XGetWindowAttributes(window.display(), window.window(), &attributes);
  place.overrideRedirect = attributes.override_redirect != False;
  return place;
}

// The window's pixel at (x, y) from the top-left, as the server shows it.
unsigned long ShownPixel(const orvtest::TestWindow &window, int x, int y) {
  XImage *image = XGetImage(window.display(), window.window(), x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long pixel = image != nullptr ? XGetPixel(image, 0, 0) & 0xFFFFFFu : 0xBADu;
  if (image != nullptr) XDestroyImage(image);
  return pixel;
}

// The frame reaches the server on the library's own connection, which the
// test's does not wait for: the window is looked at until it shows the
// frame's colour in the middle (a second at most).
bool WaitForFrame(const orvtest::TestWindow &window, unsigned long color) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (ShownPixel(window, kScreenWidth / 2, kScreenHeight / 2) == color) return true;
    usleep(10000);
  }
  return false;
}

struct ScalingCase {
  const char *options;
  int width, height;  // the mode
  int x, y, shownWidth, shownHeight;  // where it shows, from the top-left
};
const ScalingCase kScalingCases[] = {
    {"", 320, 200, 0, 64, 1024, 640},                       // aspect, the default
    {"scaling = aspect\n", 640, 480, 0, 0, 1024, 768},      // the screen's own aspect
    {"scaling = integer\n", 320, 200, 32, 84, 960, 600},    // three times
    {"scaling = integer\n", 640, 400, 192, 184, 640, 400},  // once
    {"scaling = stretch\n", 320, 200, 0, 0, 1024, 768},
    {"scaling = integer\nrender_scale = 2\nscaling_filter = nearest\n", 400, 300, 112, 84, 800, 600},
};

class DesktopFullscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServerIsTheProjects())
      GTEST_SKIP() << "needs the project's X server with its 1024x768 desktop (scripts/xserver.sh as root)";
  }
};

TEST_F(DesktopFullscreen, TheFrameShowsScaledOnTheUnchangedScreenWithBlackAround) {
  constexpr unsigned long kRed = 0xFF0000u;
  for (const ScalingCase &test : kScalingCases) {
    SCOPED_TRACE(std::string(test.options) + std::to_string(test.width) + "x" + std::to_string(test.height));
    orvtest::FrameSession session(std::string("fullscreen = desktop\n") + test.options, test.width, test.height, false);
    ASSERT_TRUE(session.ok());
    ExpectDesktop("after the set");
    EXPECT_EQ(PlaceOf(session.window()), (Place{0, 0, kScreenWidth, kScreenHeight, true}));
    // Two frames, so that what is shown is surely the second, which clears
    // with the clear colour the first set: the black bars keep it.
    session.Clear(1, 0, 0);
    session.lib.FinishUpdate(0);
    session.lib.ClearBuffer(1, 1, nullptr);
    session.lib.FinishUpdate(0);
    if (!WaitForFrame(session.window(), kRed)) {
      if (!orvtest::SwappedFramesReachTheWindow()) GTEST_SKIP() << "the rest is checked; " << orvtest::kNoPresentedFrames;
      FAIL() << "the frame was never shown";
    }
    const int left = test.x, top = test.y, right = test.x + test.shownWidth, bottom = test.y + test.shownHeight;
    // One pixel inside each corner of the rectangle, two outside each side
    // that leaves a bar (a linear filter may blend the edge pixel itself).
    EXPECT_EQ(ShownPixel(session.window(), left + 1, top + 1), kRed);
    EXPECT_EQ(ShownPixel(session.window(), right - 2, bottom - 2), kRed);
    const struct {
      bool bar;
      int x, y;
    } outside[] = {{left > 0, left - 2, kScreenHeight / 2},
                   {right < kScreenWidth, right + 1, kScreenHeight / 2},
                   {top > 0, kScreenWidth / 2, top - 2},
                   {bottom < kScreenHeight, kScreenWidth / 2, bottom + 1}};
    for (const auto &side : outside) {
      if (!side.bar) continue;
      EXPECT_EQ(ShownPixel(session.window(), side.x, side.y), 0u) << "a bar at " << side.x << ", " << side.y;
    }
    // The host still sees a frame of the mode's size.
    const std::vector<std::uint16_t> corner = session.Read(test.width - 1, test.height - 1, 2, 2);
    EXPECT_EQ(corner, (std::vector<std::uint16_t>{0, 0, 0xF800, 0})) << "one mode pixel inside, three outside";
    ExpectDesktop("after the frames");
  }
  ExpectDesktop("after the sessions");
}

// Every listed mode sets on the desktop, 320x200 too, which the screen does
// not offer and a switch refuses.
TEST_F(DesktopFullscreen, EveryListedSizeSetsWithoutASwitch) {
  ASSERT_FALSE(orvtest::ServerOffersMode(320, 200));
  orvtest::FrameSession session("fullscreen = desktop\n", 320, 200, false);
  ASSERT_TRUE(session.ok());
  ModeEntry *first = nullptr;
  std::int32_t count = 0;
  session.lib.GetModeList(&first, &count);
  ASSERT_EQ(count, 8);
  for (ModeEntry *entry = first; entry != nullptr; entry = entry->next) {
    SCOPED_TRACE(entry->name);
    ASSERT_EQ(session.SetMode(entry->width, entry->height, false), 1);
    ExpectDesktop("after the set");
    EXPECT_EQ(PlaceOf(session.window()), (Place{0, 0, kScreenWidth, kScreenHeight, true}));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], entry->width) << "the frame has the mode's size";
    EXPECT_EQ(viewport[3], entry->height);
  }
  const std::vector<std::string> log = session.Log();
  for (const std::string &line : log) EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
}

// The window's own size, place and style come back when it leaves full
// screen: a windowed set places it as usual, Shutdown and an unload without
// Shutdown give back what it had before the first full-screen set.
TEST_F(DesktopFullscreen, TheWindowGetsItsPlaceBackAtAWindowedSetShutdownAndUnload) {
  orvtest::ScopedTempDir dir;
  orvtest::WriteFile(dir.File("orvane_gl.ini"), "fullscreen = desktop\n");
  orvtest::TestWindow window(300, 200);
  ASSERT_TRUE(window.ok());
  XMoveWindow(window.display(), window.window(), 50, 60);
  XSync(window.display(), False);
  const Place before = PlaceOf(window);
  ASSERT_EQ(before, (Place{50, 60, 300, 200, false}));
  const Place covering{0, 0, kScreenWidth, kScreenHeight, true};
  for (bool shutdown : {true, false}) {
    SCOPED_TRACE(shutdown ? "Shutdown" : "unload");
    orvtest::Library lib;
    ASSERT_TRUE(lib.Load()) << lib.error;
    SetModeProc setMode = orvtest::ModeSetter(lib);
    HostVideoRecord video = orvtest::VideoRecord(window.window(), 640, 480, false);
    ASSERT_EQ(setMode(&video), 1);
    EXPECT_EQ(PlaceOf(window), covering);
    video.windowed = 1;
    ASSERT_EQ(setMode(&video), 1);
    EXPECT_EQ(PlaceOf(window), (Place{0, 0, 640, 480, false})) << "a windowed set places the window as without the option";
    XMoveResizeWindow(window.display(), window.window(), 50, 60, 300, 200);
    XSync(window.display(), False);
    video.windowed = 0;
    ASSERT_EQ(setMode(&video), 1);
    EXPECT_EQ(PlaceOf(window), covering);
    video.width = 320;
    video.height = 200;
    ASSERT_EQ(setMode(&video), 1) << "another full-screen size keeps covering";
    EXPECT_EQ(PlaceOf(window), covering);
    if (shutdown) lib.Shutdown();
    lib.Unload();
    EXPECT_EQ(PlaceOf(window), before);
    XWindowAttributes attributes{};
    XGetWindowAttributes(window.display(), window.window(), &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);
    ExpectDesktop("at the end");
  }
}

}  // namespace

// A window manager that ended (crashed, or was killed) can leave the root
// naming its check window after the window is gone: no manager runs, so the
// window covers the screen override-redirect as without one.
TEST_F(DesktopFullscreen, AManagerThatEndedLeavesNoManagerBehind) {
  orvtest::TestWindow window(300, 200);
  ASSERT_TRUE(window.ok());
  Display *display = window.display();
  const Window root = DefaultRootWindow(display);
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Window gone = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  for (Window on : {root, gone})
    XChangeProperty(display, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&gone), 1);
  XDestroyWindow(display, gone);
  XSync(display, False);
  orvtest::ScopedTempDir dir;
  orvtest::WriteFile(dir.File("orvane_gl.ini"), "fullscreen = desktop\n");
  {
    orvtest::Library lib;
    ASSERT_TRUE(lib.Load()) << lib.error;
    HostVideoRecord video = orvtest::VideoRecord(window.window(), 640, 480, false);
    EXPECT_EQ(orvtest::ModeSetter(lib)(&video), 1);
    EXPECT_EQ(PlaceOf(window), (Place{0, 0, kScreenWidth, kScreenHeight, true}));
    lib.Shutdown();
  }
  XDeleteProperty(display, root, check);
  XSync(display, False);
  EXPECT_EQ(PlaceOf(window), (Place{0, 0, 300, 200, false}));
}
