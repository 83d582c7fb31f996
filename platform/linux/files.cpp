// The log file and the clock on POSIX.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

namespace platform {

namespace {
// A log someone else holds, or that is no regular file, is never opened for
// us: it is closed again before anything was written or truncated.
bool TakeExclusively(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  return ftruncate(fd, 0) == 0;
}

std::int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The clock counts from the library's load; this runs with the library's
// static initialisation, before the load hook.
const std::int64_t gLoadMilliseconds = MonotonicMilliseconds();
}  // namespace

FileHandle CreateLogFile(const char *name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return kInvalidFile;
  if (!TakeExclusively(fd)) {
    close(fd);
    return kInvalidFile;
  }
  return fd;
}

void WriteLogFile(FileHandle file, const char *bytes, std::size_t length) {
  const ssize_t ignored = write(static_cast<int>(file), bytes, length);
  (void)ignored;
}

void CloseLogFile(FileHandle file) { close(static_cast<int>(file)); }

void ReportLoadFailure(const char *message) { std::fprintf(stderr, "%s\n", message); }

std::int32_t ClockMilliseconds() { return static_cast<std::int32_t>(MonotonicMilliseconds() - gLoadMilliseconds); }

}  // namespace platform
