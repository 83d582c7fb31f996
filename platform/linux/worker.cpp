// The capture's output file and background worker on POSIX.
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace platform {

namespace {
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
    default:
      return FileError::kOther;
  }
}

pthread_mutex_t gWorkerLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gWorkerWake = PTHREAD_COND_INITIALIZER;
pthread_t gWorker;
bool gWorkerRunning = false;

struct WorkerStart {
  void (*run)(void *);
  void *argument;
};
WorkerStart gWorkerStart;

void *RunWorker(void *) {
  gWorkerStart.run(gWorkerStart.argument);
  return nullptr;
}

// In a forked child the worker is gone, and its lock may have been held at
// the fork: the child starts with a free lock and no worker, so that its
// copy of the library never waits for one.
void ForgetWorkerInChild() {
  gWorkerRunning = false;
  pthread_mutex_init(&gWorkerLock, nullptr);
  pthread_cond_init(&gWorkerWake, nullptr);
}
bool gForkHandlerSet = false;
}  // namespace

std::int64_t ClockMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

FileHandle CreateOutputFile(const char *path, FileError &error) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  error = fd < 0 ? ErrorOf(errno) : FileError::kNone;
  return fd < 0 ? kInvalidFile : fd;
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

bool StartWorker(void (*run)(void *), void *argument) {
  if (gWorkerRunning) return false;
  if (!gForkHandlerSet) gForkHandlerSet = pthread_atfork(nullptr, nullptr, ForgetWorkerInChild) == 0;
  if (!gForkHandlerSet) return false;
  gWorkerStart = {run, argument};
  gWorkerRunning = pthread_create(&gWorker, nullptr, RunWorker, nullptr) == 0;
  return gWorkerRunning;
}

void JoinWorker(bool) {
  if (!gWorkerRunning) return;
  pthread_join(gWorker, nullptr);
  gWorkerRunning = false;
}

bool WorkerInThisProcess() { return gWorkerRunning; }

void LockWorker() { pthread_mutex_lock(&gWorkerLock); }
void UnlockWorker() { pthread_mutex_unlock(&gWorkerLock); }
void WaitWorker() { pthread_cond_wait(&gWorkerWake, &gWorkerLock); }
void WakeWorker() { pthread_cond_broadcast(&gWorkerWake); }

}  // namespace platform
