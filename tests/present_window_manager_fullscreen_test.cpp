// Full screen on the desktop under a window manager: this program starts
// openbox on the project's X server for its own test only (and ends it), so
// the library asks the manager for the EWMH full-screen state instead of
// making the window override-redirect. The window then covers the unchanged
// screen in that state, and leaves it for its own geometry at a windowed set
// and at Shutdown.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "library.h"
#include "mode_host.h"
#include "present_fixture.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr const char *kManager = "openbox";

bool OnPath(const char *program) {
  const char *path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "";
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = std::min(rest.find(':', start), rest.size());
    const std::string candidate = rest.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Whether a window manager announces itself on the root (EWMH's check
// window, which names itself) and offers the full-screen state.
bool ManagerRuns(Display *display) {
  const Window root = DefaultRootWindow(display);
  const auto checkWindow = [display](Window of) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(display, of, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && count == 1)
      named = static_cast<Window>(*reinterpret_cast<unsigned long *>(data));
    if (data != nullptr) XFree(data);
    return named;
  };
  // A check window that is gone raises an error the default handler must not see.
  XErrorHandler previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
  const Window manager = checkWindow(root);
  const bool runs = manager != 0 && checkWindow(manager) == manager;
  XSync(display, False);
  XSetErrorHandler(previous);
  return runs;
}

// Whether the manager maps a new window within a fifth of a second (a map
// made while it was still starting may go unanswered).
bool ManagerMapsWindows(Display *display) {
  const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XSelectInput(display, probe, StructureNotifyMask);
  XMapWindow(display, probe);
  XSync(display, False);
  bool mapped = false;
  for (int attempt = 0; attempt < 20 && !mapped; ++attempt) {
    XEvent event;
    while (!mapped && XCheckWindowEvent(display, probe, StructureNotifyMask, &event)) mapped = event.type == MapNotify;
    if (!mapped) usleep(10000);
  }
  XDestroyWindow(display, probe);
  XSync(display, False);
  return mapped;
}

// Whether _NET_WM_STATE of the window holds the full-screen state.
bool InFullscreenState(Display *display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  bool found = false;
  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    const auto *atoms = reinterpret_cast<unsigned long *>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == fullscreen;
  }
  if (data != nullptr) XFree(data);
  return found;
}

struct Shape {
  int x, y, width, height;
  bool fullscreen;
  bool operator==(const Shape &o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height && fullscreen == o.fullscreen;
  }
};
std::ostream &operator<<(std::ostream &out, const Shape &s) {
  return out << s.width << "x" << s.height << " at " << s.x << ", " << s.y << (s.fullscreen ? " full screen" : "");
}
Shape ShapeOf(const orvtest::TestWindow &window) {
  Shape shape{};
  window.Geometry(shape.x, shape.y, shape.width, shape.height);
  shape.fullscreen = InFullscreenState(window.display(), window.window());
  return shape;
}

// The manager answers on its own time: the window is looked at until it has
// the shape wanted (three seconds at most) and then as it is.
Shape AwaitShape(const orvtest::TestWindow &window, const Shape &wanted) {
  Shape shape = ShapeOf(window);
  for (int attempt = 0; attempt < 300 && !(shape == wanted); ++attempt) {
    usleep(10000);
    shape = ShapeOf(window);
  }
  return shape;
}

// Until the window's shape has not changed for a tenth of a second.
Shape SettledShape(const orvtest::TestWindow &window) {
  Shape shape = ShapeOf(window);
  for (int still = 0, attempt = 0; still < 10 && attempt < 300; ++attempt) {
    usleep(10000);
    const Shape now = ShapeOf(window);
    still = now == shape ? still + 1 : 0;
    shape = now;
  }
  return shape;
}

class WindowManagerFullscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server";
    const orvtest::ScreenMode mode = orvtest::CurrentScreenMode();
    if (mode.crtcWidth != kScreenWidth || mode.crtcHeight != kScreenHeight || !orvtest::ServerOffersMode(640, 480))
      GTEST_SKIP() << "needs the project's X server with its 1024x768 desktop (scripts/xserver.sh as root)";
    if (!OnPath(kManager)) GTEST_SKIP() << "openbox is not installed (scripts/install-deps.sh test installs it)";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    ASSERT_FALSE(ManagerRuns(display_)) << "a window manager runs on the test server already";
    manager_ = fork();
    ASSERT_GE(manager_, 0);
    if (manager_ == 0) {
      // The manager ends with this program, however it ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      execlp(kManager, kManager, "--sm-disable", static_cast<char *>(nullptr));
      _exit(127);
    }
    bool ready = false;
    for (int attempt = 0; attempt < 50 && !ready; ++attempt) {
      ready = ManagerRuns(display_) && ManagerMapsWindows(display_);
      if (!ready) usleep(100000);
    }
    ASSERT_TRUE(ready) << "openbox did not take the screen";
  }
  void TearDown() override {
    if (manager_ > 0) {
      kill(manager_, SIGTERM);
      waitpid(manager_, nullptr, 0);
      for (int attempt = 0; attempt < 200 && ManagerRuns(display_); ++attempt) usleep(10000);
      EXPECT_FALSE(ManagerRuns(display_)) << "openbox is gone before other tests run";
      // It leaves the root naming its check window, now gone; the server is
      // left as the other tests know it.
      XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
      XSync(display_, False);
    }
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  Display *display_ = nullptr;
  pid_t manager_ = 0;
};

TEST_F(WindowManagerFullscreen, TheWindowCoversTheScreenInTheFullscreenStateAndComesBack) {
  orvtest::ScopedTempDir dir;
  orvtest::WriteFile(dir.File("orvane_gl.ini"), "fullscreen = desktop\n");
  orvtest::TestWindow window(300, 200);
  ASSERT_TRUE(window.ok());
  XMoveWindow(window.display(), window.window(), 150, 160);
  XSync(window.display(), False);
  const Shape before = SettledShape(window);
  ASSERT_FALSE(before.fullscreen);
  ASSERT_EQ(before.width, 300);
  ASSERT_EQ(before.height, 200);
  const Shape covering{0, 0, kScreenWidth, kScreenHeight, true};

  orvtest::Library lib;
  ASSERT_TRUE(lib.Load()) << lib.error;
  SetModeProc setMode = orvtest::ModeSetter(lib);
  HostVideoRecord video = orvtest::VideoRecord(window.window(), 640, 480, false);
  ASSERT_EQ(setMode(&video), 1);
  EXPECT_EQ(AwaitShape(window, covering), covering);
  XWindowAttributes attributes{};
  XGetWindowAttributes(window.display(), window.window(), &attributes);
  EXPECT_FALSE(attributes.override_redirect) << "the manager places the window";

  // A windowed set leaves the state: the window takes the mode's size.
  video.windowed = 1;
  ASSERT_EQ(setMode(&video), 1);
  Shape windowed = SettledShape(window);
  EXPECT_FALSE(windowed.fullscreen);
  EXPECT_EQ(windowed.width, 640);
  EXPECT_EQ(windowed.height, 480);

  // Full screen again from a place of the host's, then Shutdown: that place
  // comes back.
  XMoveResizeWindow(window.display(), window.window(), 150, 160, 300, 200);
  XSync(window.display(), False);
  const Shape moved = SettledShape(window);
  ASSERT_FALSE(moved.fullscreen);
  video.windowed = 0;
  ASSERT_EQ(setMode(&video), 1);
  EXPECT_EQ(AwaitShape(window, covering), covering);
  video.width = 320;
  video.height = 200;
  ASSERT_EQ(setMode(&video), 1) << "another full-screen size keeps the state";
  EXPECT_EQ(SettledShape(window), covering);
  lib.Shutdown();
  EXPECT_EQ(AwaitShape(window, moved), moved);
  EXPECT_EQ(orvtest::CurrentScreenMode().crtcWidth, kScreenWidth) << "the screen's mode never changed";
  lib.Unload();
  EXPECT_EQ(SettledShape(window), moved);
}

}  // namespace
