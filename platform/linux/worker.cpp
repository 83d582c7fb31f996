// The capture's background worker and its clock on POSIX.
#include <pthread.h>
#include <time.h>

#include "platform/platform.h"

namespace platform {

namespace {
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

bool StartWorker(void (*run)(void *), void *argument) {
  if (gWorkerRunning) return false;
  if (!gForkHandlerSet) gForkHandlerSet = pthread_atfork(nullptr, nullptr, ForgetWorkerInChild) == 0;
  if (!gForkHandlerSet) return false;
  gWorkerStart = {run, argument};
  gWorkerRunning = pthread_create(&gWorker, nullptr, RunWorker, nullptr) == 0;
  return gWorkerRunning;
}

bool BeginWorker() { return gWorkerRunning; }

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
