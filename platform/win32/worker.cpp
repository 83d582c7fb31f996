// The capture's output file and background worker on Win32.
#include <windows.h>

#include "platform/platform.h"

namespace platform {

namespace {
FileError ErrorOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return FileError::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return FileError::kDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileError::kInUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileError::kFull;
    default:
      return FileError::kOther;
  }
}

SRWLOCK gWorkerLock = SRWLOCK_INIT;
CONDITION_VARIABLE gWorkerWake = CONDITION_VARIABLE_INIT;
HANDLE gWorker = nullptr;
// Set once `run` has returned, before the thread starts to end.
HANDLE gWorkerReturned = nullptr;
// 1 once a thread has taken on `run`: the worker, or the unload hook when
// the worker never got to it.
LONG volatile gWorkTaken = 0;

struct WorkerStart {
  void (*run)(void *);
  void *argument;
};
WorkerStart gWorkerStart;

DWORD WINAPI RunWorker(void *) {
  if (InterlockedExchange(&gWorkTaken, 1) == 0) gWorkerStart.run(gWorkerStart.argument);
  SetEvent(gWorkerReturned);
  return 0;
}
}  // namespace

std::int64_t ClockMicroseconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  const std::int64_t seconds = now.QuadPart / frequency.QuadPart;
  const std::int64_t rest = now.QuadPart % frequency.QuadPart;
  return seconds * 1000000 + rest * 1000000 / frequency.QuadPart;
}

FileHandle CreateOutputFile(const char *path, FileError &error) {
  // Not inherited: no security attributes. Shared for reading only: a
  // second process that names the same file is refused before it truncates.
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  error = file == INVALID_HANDLE_VALUE ? ErrorOf(GetLastError()) : FileError::kNone;
  return file == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(file);
}

bool WriteOutputFile(FileHandle file, const void *bytes, std::size_t length, FileError &error) {
  const auto *at = static_cast<const char *>(bytes);
  while (length > 0) {
    const DWORD want = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD wrote = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(file), at, want, &wrote, nullptr) || wrote == 0) {
      error = wrote == 0 && GetLastError() == ERROR_SUCCESS ? FileError::kFull : ErrorOf(GetLastError());
      return false;
    }
    at += wrote;
    length -= wrote;
  }
  return true;
}

void CloseOutputFile(FileHandle file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

bool StartWorker(void (*run)(void *), void *argument) {
  if (gWorker != nullptr) return false;
  gWorkerStart = {run, argument};
  gWorkTaken = 0;
  gWorkerReturned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (gWorkerReturned == nullptr) return false;
  gWorker = CreateThread(nullptr, 0, RunWorker, nullptr, 0, nullptr);
  if (gWorker == nullptr) {
    CloseHandle(gWorkerReturned);
    gWorkerReturned = nullptr;
  }
  return gWorker != nullptr;
}

// From the unload hook a thread cannot be waited for until it has ended:
// its end notifies the loaded libraries under the loader's lock, which the
// hook holds. Once `run` has returned the thread holds nothing and runs no
// more of the library's work, so it is ended here. A new thread begins only
// once it has the loader's lock too (it tells the libraries of its start
// under it): when the library is unloaded before its thread began, the hook
// would wait for ever, so it does the thread's work itself and ends the
// thread unstarted.
void JoinWorker(bool unloading) {
  if (gWorker == nullptr) return;
  if (unloading) {
    if (InterlockedExchange(&gWorkTaken, 1) == 0) gWorkerStart.run(gWorkerStart.argument);
    else WaitForSingleObject(gWorkerReturned, INFINITE);
    TerminateThread(gWorker, 0);
  }
  WaitForSingleObject(gWorker, INFINITE);
  CloseHandle(gWorker);
  CloseHandle(gWorkerReturned);
  gWorker = nullptr;
  gWorkerReturned = nullptr;
}

// Windows has no fork: the worker is this process's from its start.
bool WorkerInThisProcess() { return gWorker != nullptr; }

void LockWorker() { AcquireSRWLockExclusive(&gWorkerLock); }
void UnlockWorker() { ReleaseSRWLockExclusive(&gWorkerLock); }
void WaitWorker() { SleepConditionVariableSRW(&gWorkerWake, &gWorkerLock, INFINITE, 0); }
void WakeWorker() { WakeAllConditionVariable(&gWorkerWake); }

}  // namespace platform
