// The log file and the clock on Windows (kernel32).
#include <windows.h>

#include "platform/platform.h"

namespace platform {

namespace {
std::int64_t Counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

std::int64_t CounterFrequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

// The clock counts from the library's load: this runs with the DLL's static
// initialisation, just before DllMain sees the process attach.
const std::int64_t gLoadCounter = Counter();
const std::int64_t gCounterFrequency = CounterFrequency();

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
}  // namespace

// Unshared and truncated: a second process (or a second load) in the same
// directory cannot open it, and the handle is not inherited by children.
FileHandle CreateLogFile(const char *name) {
  const HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return reinterpret_cast<FileHandle>(file);
}

void WriteLogFile(FileHandle file, const char *bytes, std::size_t length) {
  DWORD written = 0;
  WriteFile(AsHandle(file), bytes, static_cast<DWORD>(length), &written, nullptr);
}

void CloseLogFile(FileHandle file) { CloseHandle(AsHandle(file)); }

// Read shared, so that an editor holding the file open does not keep the
// options out. A directory of that name is not opened at all.
FileRead ReadWholeFile(const char *name, char *buffer, std::size_t capacity, std::size_t &length) {
  length = 0;
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::kMissing : FileRead::kFailed;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileRead::kNotAFile;
  const HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileRead::kFailed;
  FileRead result = FileRead::kRead;
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    result = FileRead::kNotAFile;
  } else if (!GetFileSizeEx(file, &size)) {
    result = FileRead::kFailed;
  } else if (static_cast<std::uint64_t>(size.QuadPart) > capacity) {
    result = FileRead::kTooLarge;
  }
  while (result == FileRead::kRead) {
    char spare = 0;
    char *into = length < capacity ? buffer + length : &spare;
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(length < capacity ? capacity - length : 1);
    if (!ReadFile(file, into, want, &got, nullptr)) result = FileRead::kFailed;
    if (result != FileRead::kRead || got == 0) break;
    if (into == &spare) result = FileRead::kTooLarge;
    else length += got;
  }
  CloseHandle(file);
  if (result != FileRead::kRead) length = 0;
  return result;
}

// From the process's environment block, not the C library's copy of it.
long ReadEnvironment(const char *name, char *buffer, std::size_t capacity) {
  SetLastError(ERROR_SUCCESS);
  const DWORD got = GetEnvironmentVariableA(name, buffer, static_cast<DWORD>(capacity));
  if (got == 0) {
    buffer[0] = '\0';
    return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? -1 : 0;
  }
  // A value that does not fit: `got` is the size it needs, terminator included.
  if (got >= capacity) {
    buffer[0] = '\0';
    return static_cast<long>(got - 1);
  }
  return static_cast<long>(got);
}

// The loader refuses the DLL when the log cannot be created, so the host sees
// the failed LoadLibrary; the text goes only to a debugger.
void ReportLoadFailure(const char *message) { OutputDebugStringA(message); }

std::int32_t ClockMilliseconds() {
  const std::int64_t elapsed = Counter() - gLoadCounter;
  const std::int64_t seconds = elapsed / gCounterFrequency;
  const std::int64_t rest = elapsed % gCounterFrequency;
  return static_cast<std::int32_t>(seconds * 1000 + rest * 1000 / gCounterFrequency);
}

std::int64_t MonotonicNanoseconds() {
  const std::int64_t now = Counter();
  return now / gCounterFrequency * 1000000000 + now % gCounterFrequency * 1000000000 / gCounterFrequency;
}

// Sleep wakes at a tick of the system's timer, every 15.6 ms unless some
// program raised its rate, so a wait of 14 ms can take 31: a frame cap of 60
// would miss every other frame. A high-resolution waitable timer (Windows
// 10 1803 on) wakes within about a millisecond of its time. Where none can
// be made, Sleep, for the whole milliseconds asked.
void SleepNanoseconds(std::int64_t nanoseconds) {
  constexpr DWORD kHighResolution = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
  if (HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS)) {
    LARGE_INTEGER due;
    due.QuadPart = -(nanoseconds / 100);  // relative, in 100 ns units
    const bool waited = due.QuadPart < 0 && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
                        WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(timer);
    if (waited) return;
  }
  const std::int64_t milliseconds = nanoseconds / 1000000;
  if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace platform
