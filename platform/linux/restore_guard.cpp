// The library's side of the restore helper: started with posix_spawn at the
// first switch, in a session of its own (a terminal's signals to the host's
// process group do not reach it), with default signal handling, nothing but
// its end of the socket inherited, and standard output and error on
// /dev/null. The socket, not a pipe, so that an order sent to a helper that
// has gone raises no SIGPIPE in the host (the host's signal handling is left
// alone).
//
// The helper runs with the host's rights, so only the library's own helper is
// started: the file beside the library as its directory was when the library
// was loaded (all links resolved, so neither the current directory nor a
// later link decides), opened without following a link and started through
// that open file, so that the file checked is the file run. It must be a
// regular file owned by the host's user or root that nobody else may write.
// It gets the environment that a connection to the display needs and nothing
// that could load code into it, and the host never waits for it longer than
// a second.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/x_randr.h"
#include "platform/platform.h"

namespace platform::x11 {

namespace {
struct Helper {
  pid_t pid = 0;
  int socket = -1;
  int process = -1;  // a pidfd of the helper, -1 when the kernel gives none
  pid_t owner = 0;   // the process that started it; a forked child inherits the record
};
Helper gHelper;

// The helper's canonical path, fixed at load; empty when it cannot be known.
char gHelperPath[PATH_MAX + 32];
bool gMissingReported = false;

// The helper's open file is handed to it as this descriptor and started as
// /proc/self/fd/3; it closes the descriptor first thing.
constexpr int kHelperFileDescriptor = 3;
constexpr char kHelperExecPath[] = "/proc/self/fd/3";
constexpr int kHelperWaitMilliseconds = 1000;

// One line, the first time only; `path` may be empty. A line longer than the
// log takes is cut as the log cuts it.
void ReportNoHelper(const char *path, const char *what) {
  if (gMissingReported) return;
  gMissingReported = true;
  char line[1024];
  const int length = std::snprintf(line, sizeof line, "SetMode(): no restore helper (%s%s%s); a crash will leave the display switched\n",
                                   path, path[0] != '\0' ? " " : "", what);
  if (length >= static_cast<int>(sizeof line)) line[sizeof line - 2] = '\n';
  if (length > 0) ReportEvent(line);
}

// The helper's file, opened for starting it, at a descriptor above the
// standard ones; -1, with the reason logged, when it may not be run.
int OpenHelper() {
  if (gHelperPath[0] == '\0') {
    ReportNoHelper("", "the library's directory is unknown");
    return -1;
  }
  const int fd = open(gHelperPath, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ReportNoHelper(gHelperPath, errno == ENOENT ? "not found" : std::strerror(errno));
    return -1;
  }
  struct stat info {};
  const char *refusal = nullptr;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    refusal = "is not a regular file";
  } else if (info.st_uid != geteuid() && info.st_uid != 0) {
    refusal = "is owned by another user";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refusal = "is writable by others";
  }
  const int high = refusal == nullptr ? fcntl(fd, F_DUPFD_CLOEXEC, kHelperFileDescriptor + 1) : -1;
  close(fd);
  if (refusal != nullptr) ReportNoHelper(gHelperPath, refusal);
  return high;
}

// DISPLAY and XAUTHORITY as the host has them; the authority file Xlib would
// take from HOME when XAUTHORITY is not set. Nothing else.
char gDisplayVariable[4096];
char gAuthorityVariable[4096];

void HelperEnvironment(char *(&environment)[3]) {
  int count = 0;
  const char *display = std::getenv("DISPLAY");
  if (display != nullptr &&
      std::snprintf(gDisplayVariable, sizeof gDisplayVariable, "DISPLAY=%s", display) < static_cast<int>(sizeof gDisplayVariable))
    environment[count++] = gDisplayVariable;
  const char *authority = std::getenv("XAUTHORITY");
  const char *home = std::getenv("HOME");
  int length = -1;
  if (authority != nullptr) {
    length = std::snprintf(gAuthorityVariable, sizeof gAuthorityVariable, "XAUTHORITY=%s", authority);
  } else if (home != nullptr && home[0] != '\0') {
    length = std::snprintf(gAuthorityVariable, sizeof gAuthorityVariable, "XAUTHORITY=%s/.Xauthority", home);
  }
  if (length >= 0 && length < static_cast<int>(sizeof gAuthorityVariable)) environment[count++] = gAuthorityVariable;
  environment[count] = nullptr;
}

bool Spawn() {
  const int file = OpenHelper();
  if (file < 0) return false;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    close(file);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, file, kHelperFileDescriptor);
  posix_spawn_file_actions_addclosefrom_np(&actions, kHelperFileDescriptor + 1);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char *arguments[] = {gHelperPath, nullptr};
  char *environment[3];
  HelperEnvironment(environment);
  pid_t pid = 0;
  const int result = posix_spawn(&pid, kHelperExecPath, &actions, &attributes, arguments, environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  close(file);
  if (result != 0) {
    close(ends[0]);
    // Without /proc the checked file cannot be named for the start; its own
    // path is not used instead, since the file there may be another by then.
    const char *reason = access("/proc/self/fd", F_OK) != 0 ? "/proc is not mounted" : std::strerror(result);
    char why[256];
    if (std::snprintf(why, sizeof why, "could not be started: %s", reason) > 0) ReportNoHelper(gHelperPath, why);
    return false;
  }
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process >= 0) fcntl(process, F_SETFD, FD_CLOEXEC);
  gHelper = Helper{pid, ends[0], process, getpid()};
  return true;
}

// Never waits: an order the helper has no room for counts as not delivered.
bool Send(const RestoreOrder &order) {
  const auto *bytes = reinterpret_cast<const char *>(&order);
  std::size_t sent = 0;
  while (sent < sizeof order) {
    const ssize_t n = send(gHelper.socket, bytes + sent, sizeof order - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

long long Milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the helper has ended, reaped here unless the host reaps its
// children itself (SIGCHLD ignored, or a wait of its own): then its pidfd
// tells.
bool Ended() {
  const pid_t reaped = waitpid(gHelper.pid, nullptr, WNOHANG);
  if (reaped == gHelper.pid) return true;
  if (reaped == 0 || errno != ECHILD) return false;
  if (gHelper.process < 0) return kill(gHelper.pid, 0) != 0;
  pollfd ended{gHelper.process, POLLIN, 0};
  return poll(&ended, 1, 0) > 0;
}

// Waits up to `milliseconds` for the helper to end; false when it has not.
bool EndsWithin(int milliseconds) {
  const long long end = Milliseconds() + milliseconds;
  while (!Ended()) {
    const long long left = end - Milliseconds();
    if (left <= 0) return false;
    if (gHelper.process >= 0) {
      pollfd ended{gHelper.process, POLLIN, 0};
      poll(&ended, 1, static_cast<int>(left));
    } else {
      const timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }
  return true;
}

// Closes the socket and waits for the helper, which exits at once when it
// sees its end closed after a done order (or restores first without one). A
// helper that does not end within a second is killed, so that the host goes
// on whatever the file beside the library does.
void Close() {
  close(gHelper.socket);
  if (!EndsWithin(kHelperWaitMilliseconds)) {
    // Through the pidfd where there is one: a helper that ended meanwhile and
    // was reaped by the host leaves its pid free for another process, which
    // a plain kill could hit.
    if (gHelper.process < 0 || (syscall(SYS_pidfd_send_signal, gHelper.process, SIGKILL, nullptr, 0) != 0 && errno != ESRCH))
      kill(gHelper.pid, SIGKILL);
    EndsWithin(kHelperWaitMilliseconds);
    ReportEvent("RestoreDisplayMode(): the restore helper did not end within a second; it was killed\n");
  }
  if (gHelper.process >= 0) close(gHelper.process);
  gHelper = Helper{};
}

// A forked child holds a copy of its parent's socket: it lets go of the copy
// without a word to the helper, which stays its parent's.
void ForgetInheritedHelper() {
  if (gHelper.socket < 0 || gHelper.owner == getpid()) return;
  close(gHelper.socket);
  if (gHelper.process >= 0) close(gHelper.process);
  gHelper = Helper{};
}
}  // namespace

void NoteHelperDirectory() {
  Dl_info info{};
  char library[PATH_MAX];
  gHelperPath[0] = '\0';
  if (dladdr(reinterpret_cast<void *>(&GuardSwitch), &info) == 0 || info.dli_fname == nullptr) return;
  if (realpath(info.dli_fname, library) == nullptr) return;
  char *slash = std::strrchr(library, '/');
  if (slash == nullptr) return;
  slash[1] = '\0';
  if (std::snprintf(gHelperPath, sizeof gHelperPath, "%s%s%s", library, kRestoreHelperFolder, kRestoreHelperName) >=
      static_cast<int>(sizeof gHelperPath))
    gHelperPath[0] = '\0';
}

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
