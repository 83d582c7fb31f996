// The log file, the capture's output file and the clock on POSIX.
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
// A file someone else holds, that is no regular file, or that has another
// name too (a hard link: someone's file under our name) is never opened for
// us: it is closed again before anything was written or truncated.
FileError TakeExclusively(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return FileError::kOther;
  if (!S_ISREG(info.st_mode)) return FileError::kNotAFile;
  if (info.st_nlink > 1) return FileError::kLinked;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return FileError::kInUse;
  return ftruncate(fd, 0) == 0 ? FileError::kNone : FileError::kOther;
}

// Opened without following a symbolic link and without waiting for the
// reader of a pipe.
int OpenForWriting(const char *path) {
  return open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
}

FileError ErrorOf(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return FileError::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return FileError::kDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileError::kFull;
    case ELOOP:  // the name is a symbolic link
    case ENXIO:  // a pipe without a reader, or a device that is not there
      return FileError::kNotAFile;
    default:
      return FileError::kOther;
  }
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
  const int fd = OpenForWriting(name);
  if (fd < 0) return kInvalidFile;
  if (TakeExclusively(fd) != FileError::kNone) {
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

// As the log: the path comes from the player's options, but the folder it
// names may be one that others can write to.
FileHandle CreateOutputFile(const char *path, FileError &error) {
  const int fd = OpenForWriting(path);
  error = fd < 0 ? ErrorOf(errno) : TakeExclusively(fd);
  if (fd >= 0 && error != FileError::kNone) close(fd);
  return error == FileError::kNone ? fd : kInvalidFile;
}

bool WriteOutputFile(FileHandle file, const void *bytes, std::size_t length, FileError &error) {
  const auto *at = static_cast<const char *>(bytes);
  while (length > 0) {
    const ssize_t wrote = write(static_cast<int>(file), at, length);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error = wrote < 0 ? ErrorOf(errno) : FileError::kFull;
      return false;
    }
    at += wrote;
    length -= static_cast<std::size_t>(wrote);
  }
  return true;
}

void CloseOutputFile(FileHandle file) { close(static_cast<int>(file)); }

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
