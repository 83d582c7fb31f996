// The log file and the clock on POSIX.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Non-blocking, so that a pipe of that name cannot stop the load; only a
// regular file is read. One byte more than the capacity is asked for, so a
// file that grew since fstat is still found too large.
FileRead ReadWholeFile(const char *name, char *buffer, std::size_t capacity, std::size_t &length) {
  length = 0;
  const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kFailed;
  struct stat info {};
  FileRead result = FileRead::kRead;
  if (fstat(fd, &info) != 0) {
    result = FileRead::kFailed;
  } else if (!S_ISREG(info.st_mode)) {
    result = FileRead::kNotAFile;
  } else if (static_cast<std::uint64_t>(info.st_size) > capacity) {
    result = FileRead::kTooLarge;
  }
  while (result == FileRead::kRead) {
    char spare = 0;
    char *into = length < capacity ? buffer + length : &spare;
    const ssize_t got = read(fd, into, length < capacity ? capacity - length : 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = FileRead::kFailed;
    if (got <= 0) break;
    if (into == &spare) result = FileRead::kTooLarge;
    else length += static_cast<std::size_t>(got);
  }
  close(fd);
  if (result != FileRead::kRead) length = 0;
  return result;
}

long ReadEnvironment(const char *name, char *buffer, std::size_t capacity) {
  const char *value = std::getenv(name);
  if (value == nullptr) return -1;
  const std::size_t length = std::strlen(value);
  const std::size_t copied = length < capacity ? length : 0;
  std::memcpy(buffer, value, copied);
  buffer[copied] = '\0';
  return static_cast<long>(length);
}

void ReportLoadFailure(const char *message) { std::fprintf(stderr, "%s\n", message); }

std::int32_t ClockMilliseconds() { return static_cast<std::int32_t>(MonotonicMilliseconds() - gLoadMilliseconds); }

std::int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepNanoseconds(std::int64_t nanoseconds) {
  timespec wait{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
