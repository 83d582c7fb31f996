// Loading the DLL as a host does: the log truncated at load and held
// unshared while the DLL is loaded, so that a second process in the same
// directory cannot load the library.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "library.h"
#include "temp_dir.h"

namespace {

using orvtest::ReadFile;

const std::string kVersionLine = "HWRAPI Init(): Orvane OpenGL renderer v1.31 RC1\n";

// Under Wine a Unix path names the same file through drive Z:.
std::string WindowsPath(const std::string &path) { return !path.empty() && path[0] == '/' ? "Z:" + path : path; }

struct ProbeResult {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;
};

// Runs the probe host in the current directory: it loads the DLL, asks for the
// mode list and calls Init, and exits 3 when the load fails.
ProbeResult RunProbe(const orvtest::ScopedTempDir &dir) {
  ProbeResult result;
  const std::string outputPath = dir.File("probe-output.txt");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return result;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::string command = "\"" + WindowsPath(ORV_TEST_LOAD_PROBE) + "\" \"" + WindowsPath(orvtest::LibraryPath()) + "\"";
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(output);
  if (!started) {
    result.output = "CreateProcessA failed: " + std::to_string(GetLastError());
    return result;
  }
  WaitForSingleObject(process.hProcess, 60000);
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.output = ReadFile(outputPath);
  return result;
}

// Size of a file without opening it (the DLL holds the log unshared).
long long FileSize(const std::string &path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TEST(Win32Load, LoadingTruncatesTheLogAndHoldsItUnsharedUntilUnload) {
  orvtest::ScopedTempDir dir;
  const std::string log = dir.File("ogllog.txt");
  orvtest::WriteFile(log, std::string(5000, 'x') + "\n");
  orvtest::Library library;
  ASSERT_TRUE(library.Load()) << library.error;
  EXPECT_EQ(FileSize(log), 0);
  // Not even a reader that shares everything gets in.
  HANDLE reader = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  EXPECT_EQ(library.Init(0), 1);
  // Each message is written at once, not buffered until unload.
  EXPECT_EQ(FileSize(log), static_cast<long long>(kVersionLine.size()));
  library.Unload();
  EXPECT_EQ(ReadFile(log), kVersionLine);
}

TEST(Win32Load, ASecondProcessCannotLoadTheLibraryWhileTheFirstHoldsTheLog) {
  orvtest::ScopedTempDir dir;
  orvtest::Library library;
  ASSERT_TRUE(library.Load()) << library.error;
  library.Init(0);
  const ProbeResult refused = RunProbe(dir);
  EXPECT_EQ(refused.exitCode, 3u) << refused.output;
  EXPECT_NE(refused.output.find("load failed: LoadLibraryA failed"), std::string::npos) << refused.output;
  library.Unload();
  // The refused load neither emptied nor wrote the first process's log.
  EXPECT_EQ(ReadFile(dir.File("ogllog.txt")), kVersionLine);

  const ProbeResult loaded = RunProbe(dir);
  EXPECT_EQ(loaded.exitCode, 0u) << loaded.output;
  EXPECT_NE(loaded.output.find("modes=8 first=set init=1"), std::string::npos) << loaded.output;
  const std::string log = ReadFile(dir.File("ogllog.txt"));
  EXPECT_EQ(log.rfind("HWRAPI GetModeList()\n", 0), 0u) << log;
}

TEST(Win32Load, ASecondLoadInTheSameProcessSharesTheFirstAndItsLog) {
  orvtest::ScopedTempDir dir;
  orvtest::Library first;
  orvtest::Library second;
  ASSERT_TRUE(first.Load()) << first.error;
  ASSERT_TRUE(second.Load()) << second.error;
  EXPECT_EQ(first.handle, second.handle);
  first.Init(0);
  second.Init(0);
  second.Unload();
  first.Init(0);
  first.Unload();
  EXPECT_EQ(ReadFile(dir.File("ogllog.txt")), kVersionLine + kVersionLine + kVersionLine);
}

}  // namespace
