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
// Set by StartWorker: this process has a worker, whose thread BeginWorker
// makes.
bool gWorkerSet = false;
HANDLE gWorker = nullptr;
// Set once the thread runs its function: its start is over.
HANDLE gWorkerBegun = nullptr;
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
  SetEvent(gWorkerBegun);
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

// The load hook only readies the worker: BeginWorker makes its thread
// later, outside the hooks; see JoinWorker.
bool StartWorker(void (*run)(void *), void *argument) {
  if (gWorkerSet) return false;
  gWorkerStart = {run, argument};
  gWorkTaken = 0;
  gWorkerBegun = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  gWorkerReturned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  gWorkerSet = gWorkerBegun != nullptr && gWorkerReturned != nullptr;
  if (!gWorkerSet) {
    if (gWorkerBegun != nullptr) CloseHandle(gWorkerBegun);
    if (gWorkerReturned != nullptr) CloseHandle(gWorkerReturned);
    gWorkerBegun = gWorkerReturned = nullptr;
  }
  return gWorkerSet;
}

// Waits for the thread's start to be over, so that an unload never finds
// it inside its start.
bool BeginWorker() {
  if (!gWorkerSet || gWorker != nullptr) return gWorkerSet;
  gWorker = CreateThread(nullptr, 0, RunWorker, nullptr, 0, nullptr);
  if (gWorker == nullptr) return false;
  WaitForSingleObject(gWorkerBegun, INFINITE);
  return true;
}

// From the unload hook a thread cannot be waited for until it has ended:
// its end notifies the loaded libraries under the loader's lock, which the
// hook holds. Once `run` has returned the thread holds nothing and runs no
// more of the library's work, so it is ended here. A new thread begins only
// once it has the loader's lock too (it tells the libraries of its start
// under it), and a thread ended inside its start can take the process down
// with it (32-bit Wine does): so the load hook makes no thread, BeginWorker
// makes it from a call of the host's and sees its start through, and when
// the library is unloaded before that, the hook does the thread's work
// itself.
void JoinWorker(bool unloading) {
  if (!gWorkerSet) return;
  if (unloading || gWorker == nullptr) {
    if (InterlockedExchange(&gWorkTaken, 1) == 0) gWorkerStart.run(gWorkerStart.argument);
    else WaitForSingleObject(gWorkerReturned, INFINITE);
    if (gWorker != nullptr) TerminateThread(gWorker, 0);
  }
  if (gWorker != nullptr) {
    WaitForSingleObject(gWorker, INFINITE);
    CloseHandle(gWorker);
  }
  CloseHandle(gWorkerBegun);
  CloseHandle(gWorkerReturned);
  gWorkerSet = false;
  gWorker = nullptr;
  gWorkerBegun = gWorkerReturned = nullptr;
}

// Windows has no fork: the worker is this process's from its start.
bool WorkerInThisProcess() { return gWorkerSet; }

void LockWorker() { AcquireSRWLockExclusive(&gWorkerLock); }
void UnlockWorker() { ReleaseSRWLockExclusive(&gWorkerLock); }
void WaitWorker() { SleepConditionVariableSRW(&gWorkerWake, &gWorkerLock, INFINITE, 0); }
void WakeWorker() { WakeAllConditionVariable(&gWorkerWake); }

}  // namespace platform
