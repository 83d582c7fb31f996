// The library's side of the restore helper: started with posix_spawn at the
// first switch, in a session of its own (a terminal's signals to the host's
// process group do not reach it), with default signal handling, nothing but
// its end of the socket inherited, and standard output and error on
// /dev/null. The socket, not a pipe, so that an order sent to a helper that
// has gone raises no SIGPIPE in the host (the host's signal handling is left
// alone).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/x_randr.h"

extern char **environ;

namespace platform::x11 {

namespace {
struct Helper {
  pid_t pid = 0;
  int socket = -1;
  pid_t owner = 0;  // the process that started it; a forked child inherits the record
};
Helper gHelper;

// orvane_gl_restore in the folder orvane_gl of the directory the library was
// loaded from (a package's private folder beside the library); false when the
// path does not fit.
bool HelperPath(char (&path)[4096]) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&GuardSwitch), &info) == 0 || info.dli_fname == nullptr) return false;
  const char *slash = std::strrchr(info.dli_fname, '/');
  const std::size_t directory = slash != nullptr ? static_cast<std::size_t>(slash - info.dli_fname + 1) : 0;
  const std::size_t folder = std::strlen(kRestoreHelperFolder);
  const std::size_t name = std::strlen(kRestoreHelperName);
  if (directory + folder + name + 1 > sizeof path) return false;
  std::memcpy(path, info.dli_fname, directory);
  std::memcpy(path + directory, kRestoreHelperFolder, folder);
  std::memcpy(path + directory + folder, kRestoreHelperName, name + 1);
  return true;
}

bool Spawn() {
  char path[4096];
  if (!HelperPath(path)) return false;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char *arguments[] = {path, nullptr};
  pid_t pid = 0;
  const int result = posix_spawn(&pid, path, &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  if (result != 0) {
    close(ends[0]);
    return false;
  }
  gHelper = Helper{pid, ends[0], getpid()};
  return true;
}

bool Send(const RestoreOrder &order) {
  const auto *bytes = reinterpret_cast<const char *>(&order);
  std::size_t sent = 0;
  while (sent < sizeof order) {
    const ssize_t n = send(gHelper.socket, bytes + sent, sizeof order - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Closes the socket and waits for the helper, which exits at once when it
// sees its end closed after a done order (or restores first without one).
void Close() {
  close(gHelper.socket);
  while (waitpid(gHelper.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  gHelper = Helper{};
}

// A forked child holds a copy of its parent's socket: it lets go of the copy
// without a word to the helper, which stays its parent's.
void ForgetInheritedHelper() {
  if (gHelper.socket < 0 || gHelper.owner == getpid()) return;
  close(gHelper.socket);
  gHelper = Helper{};
}
}  // namespace

void GuardSwitch(const CrtcSetting &saved, const CrtcSetting &shown) {
  ForgetInheritedHelper();
  if (gHelper.socket < 0 && !Spawn()) return;
  const RestoreOrder order{kRestoreArm, getpid(), saved, shown};
  if (!Send(order)) Close();
}

void EndGuard() {
  ForgetInheritedHelper();
  if (gHelper.socket < 0) return;
  RestoreOrder order{};
  order.kind = kRestoreDone;
  order.hostPid = getpid();
  Send(order);
  Close();
}

}  // namespace platform::x11
