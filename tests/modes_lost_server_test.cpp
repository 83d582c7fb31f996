// The X server dies under a host that has a mode set (Linux): the library's
// own connection is the library's business. The host's I/O-error handler is
// never called with it, and without one the process is not ended for it;
// every export stays harmless. The host learns of the loss from its own
// connection, with its handler or Xlib's default one. Each case runs a host
// process on an X server of its own, which the test kills.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_records.h"
#include "library.h"
#include "mode_host.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

// An Xvfb of the test's own on a free display; empty name when none starts.
class OwnServer {
 public:
  OwnServer() {
    int number[2];
    if (pipe(number) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(number[0]);
      const std::string fd = std::to_string(number[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
             static_cast<char *>(nullptr));
      _exit(127);
    }
    close(number[1]);
    char text[32] = {};
    std::size_t got = 0;
    for (ssize_t n; got < sizeof text - 1 && (n = read(number[0], text + got, sizeof text - 1 - got)) > 0;) {
      got += static_cast<std::size_t>(n);
      if (text[got - 1] == '\n') break;
    }
    close(number[0]);
    char display[40] = {};
    if (got > 1) std::snprintf(display, sizeof display, ":%.*s", static_cast<int>(got - 1), text);
    name_ = display;
  }
  ~OwnServer() { Kill(); }
  const std::string &name() const { return name_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

// What the host's own handler saw, shared with the parent through a pipe:
// 'L' for the library's connection (anything not the host's), 'H' for its own.
int gReport = -1;
Display *gHostDisplay = nullptr;
int HostIoHandler(Display *display) {
  const char seen = display == gHostDisplay ? 'H' : 'L';
  if (write(gReport, &seen, 1) != 1) _exit(31);
  if (display == gHostDisplay) _exit(40);  // the host's way of giving up
  return 0;
}

const PolyVertex kFan[4] = {{-1, -1, 0, 1, 0, 0}, {1, -1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1}, {-1, 1, 0, 1, 0, 1}};
const std::uint32_t kTexels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};

// The host: a mode set and a frame, then (once the parent has killed the
// server) every kind of export, and 'S' once all of them returned. Then it
// talks to its own connection, which reports the loss to it.
[[noreturn]] void RunHost(int ready, int go, bool handler) {
  if (handler) XSetIOErrorHandler(HostIoHandler);
  auto *window = new orvtest::TestWindow(320, 240);  // never closed: its server dies
  gHostDisplay = window->display();
  orvtest::Library library;
  if (!window->ok() || !library.Load()) _exit(10);
  HostVideoRecord video = orvtest::VideoRecord(window->window(), 320, 240, true);
  SetModeProc setMode = orvtest::ModeSetter(library);
  if (setMode(&video) != 1) _exit(11);
  library.ClearBuffer(1, 1, nullptr);
  library.FinishUpdate(0);
  if (write(ready, "r", 1) != 1) _exit(12);
  char word = 0;
  if (read(go, &word, 1) != 1) _exit(13);

  TextureRecord texture{};
  texture.format = TEX_RGBA;
  texture.width = 2;
  texture.height = 2;
  texture.data = kTexels;
  std::vector<std::uint16_t> pixels(16, 0x1234);
  for (int frame = 0; frame < 3; ++frame) {
    library.ClearBuffer(1, 1, nullptr);
    library.SetTexture(&texture);
    library.DrawPolygon(nullptr, kFan, 4, BLEND_OPAQUE | DRAW_DEPTH_WRITE);
    library.DrawPolygon(nullptr, kFan, 4, BLEND_TRANSLUCENT | DRAW_OCCLUSION_FADE);
    library.ReadRect(0, 0, 4, 4, 0, pixels.data());
    library.FinishUpdate(0);
  }
  for (std::uint16_t pixel : pixels)
    if (pixel != 0) _exit(14);  // nothing is read from a display that is gone
  ModeEntry *modes = nullptr;
  std::int32_t count = 0;
  library.GetModeList(&modes, &count);
  if (setMode(&video) != 0) _exit(15);  // nothing to set a mode on
  library.Shutdown();
  library.Unload();
  if (write(ready, "S", 1) != 1) _exit(16);
  XSync(gHostDisplay, False);  // the host's own connection reports the loss
  _exit(0);
}

TEST(LostServer, TheLibrarysConnectionNeverReachesTheHostsHandlerNorEndsTheHost) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  struct Case {
    const char *name;
    bool handler;
    std::string seen;  // what the host's handler was told of
    int status;        // the host's exit status
  } cases[] = {
      {"the host has an I/O-error handler", true, "H", 40},
      {"the host has none (Xlib's default ends it, at its own connection)", false, "", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OwnServer server;
    if (server.name().empty()) GTEST_SKIP() << "Xvfb cannot be started";
    orvtest::ScopedTempDir dir;
    int ready[2], go[2], seen[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(seen), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      close(go[1]);
      close(seen[0]);
      gReport = seen[1];
      setenv("DISPLAY", server.name().c_str(), 1);
      RunHost(ready[1], go[0], c.handler);
    }
    close(ready[1]);
    close(go[0]);
    close(seen[1]);
    char word = 0;
    ASSERT_EQ(read(ready[0], &word, 1), 1) << "the host did not get its mode";
    server.Kill();
    ASSERT_EQ(write(go[1], "g", 1), 1);
    std::string progress;
    for (ssize_t n; (n = read(ready[0], &word, 1)) > 0;) progress += word;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string told;
    for (ssize_t n; (n = read(seen[0], &word, 1)) > 0;) told += word;
    close(ready[0]);
    close(go[1]);
    close(seen[0]);
    EXPECT_EQ(progress, "S") << "every export returned";
    EXPECT_EQ(told, c.seen) << "what the host's handler was told of (L: the library's connection)";
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    // The refused mode set says why, as a failed context creation does.
    const std::vector<std::string> log = orvtest::LogLines(dir);
    const auto last = std::find(log.rbegin(), log.rend(), "SetMode(): 320x240 32 bits (windowed)");
    ASSERT_NE(last, log.rend());
    EXPECT_NE(std::find(log.rbegin(), last, "wglCreateContext() FAILED"), last) << "the second mode set's lines";
  }
}

}  // namespace
