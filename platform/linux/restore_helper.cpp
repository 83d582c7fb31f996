// orvane_gl_restore: started by the library at its first display-mode switch,
// with its end of a socket to the host process on standard input. It holds the
// mode to put back, and restores it when the host process is gone without
// having said that it restored: its end of the socket closed (any death,
// SIGKILL included) or the process ended (a forked child of the host may keep
// a copy of the socket open). It restores only while the screen still shows
// the mode the library set, so a mode the user chose since is left alone, and
// it exits at once after a normal restore. Nothing is printed.
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/x_randr.h"

namespace {
using platform::x11::CrtcSetting;
using platform::x11::RestoreOrder;

bool Same(const CrtcSetting &a, const CrtcSetting &b) {
  return a.crtc == b.crtc && a.mode == b.mode && a.x == b.x && a.y == b.y && a.rotation == b.rotation &&
         a.screenWidth == b.screenWidth && a.screenHeight == b.screenHeight;
}

void Restore(const RestoreOrder &order) {
  platform::x11::FreshConnection connection;
  Display *display = connection.display();
  if (display == nullptr) return;
  // Under a grab, so that nobody changes the mode between the look and the restore.
  XGrabServer(display);
  {
    platform::x11::Screen screen(display);
    if (screen.ok() && Same(screen.Current(), order.shown)) platform::x11::ApplySetting(screen, order.saved);
  }
  XUngrabServer(display);
  XSync(display, False);
}

// One whole order; false at the end of the stream or on a short one.
bool Read(RestoreOrder &order) {
  auto *bytes = reinterpret_cast<char *>(&order);
  std::size_t got = 0;
  while (got < sizeof order) {
    const ssize_t n = read(0, bytes + got, sizeof order - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Something to read on the socket (an order or its end), or the host ended.
enum class Wake { kSocket, kHostEnded };
Wake Wait(int hostProcess) {
  pollfd watched[2] = {{0, POLLIN, 0}, {hostProcess, POLLIN, 0}};
  for (;;) {
    const int n = poll(watched, hostProcess >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    // An order the host sent before it ended is read first.
    if (n < 0 || watched[0].revents != 0) return Wake::kSocket;
    if (watched[1].revents != 0) return Wake::kHostEnded;
  }
}
}  // namespace

int main() {
  // The library starts this program through its open file, handed over as
  // descriptor 3, and the name it is shown under comes from that path.
  close(3);
  prctl(PR_SET_NAME, "orvane_gl_resto");
  if (chdir("/") != 0) return 1;  // keeps no directory of the host's busy
  RestoreOrder order{};
  bool armed = false;
  int hostProcess = -1;
  for (;;) {
    if (Wait(hostProcess) == Wake::kHostEnded) break;
    RestoreOrder next{};
    if (!Read(next)) break;
    if (next.kind == platform::x11::kRestoreDone) return 0;
    if (next.kind != platform::x11::kRestoreArm) return 1;
    order = next;
    armed = true;
    if (hostProcess < 0) hostProcess = static_cast<int>(syscall(SYS_pidfd_open, order.hostPid, 0));
    // The host may have ended before it could be watched.
    if (hostProcess < 0 && errno == ESRCH) break;
  }
  if (armed) Restore(order);
  return 0;
}
