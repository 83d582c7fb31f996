// A host that destroys its window while the library renders into it: the
// library's X errors never reach the host's error handler nor end the
// process, every export is harmless until a mode is set on a live window, and
// then everything works again. Each case runs in a child process of its own,
// so that a process the library lets die is reported as such.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "library.h"
#include "lost_window_host.h"
#include "mode_host.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

int gHostErrors = 0;
int CountingHandler(Display *, XErrorEvent *) {
  ++gHostErrors;
  return 0;
}

using orvtest::First;
using orvtest::Host;

struct Case {
  const char *name;
  First first;
  bool hostHandler;
  bool shutdownBeforeNewWindow;  // otherwise the new window's SetMode replaces the old one
  const char *options = "";      // the option file: the offscreen frame where it asks for one
};

constexpr Case kCases[] = {
    {"ClearBuffer after a swap, Xlib's default handler", First::kClearAfterSwap, false, true},
    {"ClearBuffer after a swap, host handler", First::kClearAfterSwap, true, true},
    {"faded DrawPolygon mid-frame, default handler", First::kFadedPolygon, false, true},
    {"faded DrawPolygon mid-frame, host handler", First::kFadedPolygon, true, false},
    {"ReadRect mid-frame, host handler", First::kReadRect, true, false},
    {"FinishUpdate mid-frame, default handler", First::kSwap, false, false},
    {"offscreen frame, faded DrawPolygon mid-frame", First::kFadedPolygon, false, false, "render_scale = 2\nmsaa = 4\n"},
    {"offscreen frame, FinishUpdate mid-frame", First::kSwap, true, true, "render_scale = 3\n"},
};

GLint BoundFramebuffer() {
  GLint name = 0;
  glGetIntegerv(0x8CA6, &name);  // GL_FRAMEBUFFER_BINDING
  return name;
}

HostVideoRecord Windowed(Window window) { return orvtest::VideoRecord(window, 640, 480, true); }

// One case from start to end in this (child) process; the exit code tells
// the parent whether every check held.
[[noreturn]] void RunCase(const Case &c) {
  // The parent's earlier failures are this process's too: only new ones count.
  const ::testing::TestResult &result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
  const int inherited = result.total_part_count();
  orvtest::Library lib;
  orvtest::TestWindow window(640, 480);
  if (!window.ok() || !lib.Load()) _exit(20);
  SetModeProc setMode = orvtest::ModeSetter(lib);
  HostVideoRecord video = Windowed(window.window());
  if (setMode == nullptr || setMode(&video) != 1) _exit(21);
  const bool offscreen = c.options[0] != '\0';
  EXPECT_EQ(BoundFramebuffer() != 0, offscreen) << "the library draws into a frame of its own";
  if (c.hostHandler) XSetErrorHandler(CountingHandler);
  Host host(lib);
  host.Clear();
  host.Wall();
  lib.FinishUpdate(0);
  if (c.first != First::kClearAfterSwap) {
    host.Clear();
    host.Wall();
  }
  const Window gone = window.window();
  window.Destroy();
  orvtest::CallEveryExport(lib, c.first, true);
  EXPECT_EQ(glXGetCurrentContext(), nullptr) << "no context stays current on a window that is gone";
  if (c.shutdownBeforeNewWindow) {
    lib.Shutdown();
    lib.Shutdown();
  }
  EXPECT_EQ(gHostErrors, 0) << "an error of the library's connection reached the host's handler";
  if (c.hostHandler) {
    // The host's own errors still reach its handler.
    XMapWindow(window.display(), gone);
    XSync(window.display(), False);
    EXPECT_EQ(gHostErrors, 1);
  }

  // A new window: the next mode set works as usual.
  orvtest::TestWindow next(640, 480);
  video = Windowed(next.window());
  EXPECT_EQ(setMode(&video), 1) << orvtest::ReadFile("ogllog.txt");
  EXPECT_EQ(BoundFramebuffer() != 0, offscreen) << "and again on the new window";
  host.Clear();
  EXPECT_EQ(host.Read(4, 4), std::vector<std::uint16_t>(16, 0xF800)) << "red, read back after the new mode set";
  lib.FinishUpdate(0);
  lib.Shutdown();
  lib.Unload();
  bool failed = false;
  for (int i = inherited; i < result.total_part_count(); ++i) failed |= result.GetTestPartResult(i).failed();
  std::fflush(stdout);
  _exit(failed ? 1 : 0);
}

TEST(LostWindow, EveryExportIsHarmlessAfterTheHostDestroysItsWindowAndTheNextModeSetWorks) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // The child logs here: it ends by _exit, which would leave a directory of
    // its own behind.
    orvtest::ScopedTempDir dir;
    orvtest::WriteFile(dir.File("orvane_gl.ini"), c.options);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) RunCase(c);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the host process died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a check failed (see above) or Xlib ended the process";
    }
  }
}

// The GL sends requests without replies on the library's connection, whose
// errors may be read while the library takes in events rather than while it
// waits for a reply. Made here by a request of that kind on the library's
// connection (the one its context is current on) naming a window that is
// gone: neither the host's handler nor Xlib's default one sees the error, and
// the library goes on working.
TEST(LibraryConnection, AnErrorReadWhileTakingInEventsNeverReachesTheHost) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  orvtest::ScopedTempDir dir;
  orvtest::Library lib;
  orvtest::TestWindow window(640, 480);
  ASSERT_TRUE(window.ok());
  ASSERT_TRUE(lib.Load()) << lib.error;
  HostVideoRecord video = Windowed(window.window());
  ASSERT_EQ(orvtest::ModeSetter(lib)(&video), 1);
  orvtest::TestWindow other;
  const Window gone = other.window();
  other.Destroy();
  gHostErrors = 0;
  const XErrorHandler previous = XSetErrorHandler(CountingHandler);
  Display *own = glXGetCurrentDisplay();
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own, window.display());
  Host host(lib);
  for (int round = 0; round < 2; ++round) {
    XMapWindow(own, gone);
    XFlush(own);
    // Time for the error to arrive (Xlib may already have taken it into its
    // buffer while sending, where the library's next read finds it too).
    usleep(100 * 1000);
    // A read asks for the window's events first; the swap takes them in too.
    if (round == 0) {
      host.Read(1, 1);
    } else {
      lib.FinishUpdate(0);
    }
    EXPECT_EQ(gHostErrors, 0) << "round " << round;
  }
  host.Clear();
  EXPECT_EQ(host.Read(2, 2), std::vector<std::uint16_t>(4, 0xF800));
  XSetErrorHandler(previous);
  lib.Shutdown();
}

// A host that starts over: it destroys its window and closes its connection,
// opens a new one and sets a mode on a new window, which the server may give
// the same id as the old one. The loss of the old window, whenever the
// library takes it in, is not the new one's: the new window is drawn into.
TEST(LibraryConnection, ANewWindowWithTheIdOfALostOneIsDrawnInto) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  orvtest::ScopedTempDir dir;
  orvtest::Library lib;
  ASSERT_TRUE(lib.Load()) << lib.error;
  auto first = std::make_unique<orvtest::TestWindow>(64, 64);
  ASSERT_TRUE(first->ok());
  const Window id = first->window();
  HostVideoRecord video = orvtest::VideoRecord(id, 64, 64, true);
  ASSERT_EQ(orvtest::ModeSetter(lib)(&video), 1);
  Host host(lib);
  host.Clear();
  lib.FinishUpdate(0);
  first.reset();  // destroyed with its connection
  // The server hands a closed connection's ids to the next one; other
  // processes' connections may come first.
  std::unique_ptr<orvtest::TestWindow> second;
  for (int attempt = 0; attempt < 40 && (second == nullptr || second->window() != id); ++attempt) {
    second.reset();
    if (attempt > 0) usleep(25 * 1000);
    second = std::make_unique<orvtest::TestWindow>(64, 64);
    ASSERT_TRUE(second->ok());
  }
  if (second->window() != id) GTEST_SKIP() << "the server gave every new window another id";
  video = orvtest::VideoRecord(second->window(), 64, 64, true);
  ASSERT_EQ(orvtest::ModeSetter(lib)(&video), 1);
  for (int frame = 0; frame < 3; ++frame) {
    host.Clear();
    EXPECT_EQ(host.Read(2, 2), std::vector<std::uint16_t>(4, 0xF800)) << "frame " << frame;
    lib.FinishUpdate(0);
  }
  EXPECT_NE(glXGetCurrentContext(), nullptr);
  lib.Shutdown();
}

}  // namespace

