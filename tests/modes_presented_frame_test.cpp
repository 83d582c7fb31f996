// What the X server shows of the frames the library presents, read back from
// the server. The program runs alone: another test's window over this one
// (every mode set places its window at (0, 0)) would hide what it shows.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "library.h"
#include "mode_host.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

// A host in another IPC namespace than the X server (a container) shares no
// memory with it: the GL's software path asks the server whether it can see
// its shared memory and, told no through an X error, presents with plain
// images. The library's hold on its connection's errors must leave that
// answer to the GL, or the window stays black.
TEST(LibraryConnection, AHostTheServerSharesNoMemoryWithStillSeesItsFrames) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  orvtest::ScopedTempDir dir;
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (unshare(CLONE_NEWIPC) != 0) _exit(77);
    orvtest::TestWindow window(64, 64);
    orvtest::Library lib;
    if (!window.ok() || !lib.Load()) _exit(20);
    HostVideoRecord video = orvtest::VideoRecord(window.window(), 64, 64, true);
    if (orvtest::ModeSetter(lib)(&video) != 1) _exit(21);
    const ClearColorRecord red{1.0f, 0.0f, 0.0f, 1.0f};
    lib.ClearBuffer(1, 1, &red);
    lib.FinishUpdate(0);
    lib.ClearBuffer(1, 1, &red);
    lib.FinishUpdate(0);
    // The frame reaches the server on the library's own connection, which
    // this one does not wait for: it is looked for during a second.
    const unsigned long pixel = orvtest::WaitForWindowPixel(window.display(), window.window(), 32, 32, 0xFF0000u);
    lib.Shutdown();
    if ((pixel & 0xFFFFFFu) != 0xFF0000u) std::fprintf(stderr, "the window shows 0x%06lx\n", pixel & 0xFFFFFFu);
    _exit((pixel & 0xFFFFFFu) == 0xFF0000u ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the host process died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no IPC namespace of its own can be made here";
  if (WEXITSTATUS(status) == 1 && !orvtest::SwappedFramesReachTheWindow()) GTEST_SKIP() << orvtest::kNoPresentedFrames;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the window does not show the frame presented (20, 21: no mode)";
}

}  // namespace
