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

// The loader refuses the DLL when the log cannot be created, so the host sees
// the failed LoadLibrary; the text goes only to a debugger.
void ReportLoadFailure(const char *message) { OutputDebugStringA(message); }

std::int32_t ClockMilliseconds() {
  const std::int64_t elapsed = Counter() - gLoadCounter;
  const std::int64_t seconds = elapsed / gCounterFrequency;
  const std::int64_t rest = elapsed % gCounterFrequency;
  return static_cast<std::int32_t>(seconds * 1000 + rest * 1000 / gCounterFrequency);
}

}  // namespace platform
