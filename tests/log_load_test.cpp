// Loading and unloading the shipped library: the log's creation, exclusive
// hold and the refused state, seen from processes that load it as a host does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "library.h"
#include "temp_dir.h"

namespace {

using orvtest::ReadFile;

const std::string kVersionLine = "HWRAPI Init(): Orvane OpenGL renderer v1.31 RC1\n";

struct ProbeResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the probe host in `directory`; `readOnly` makes that directory
// read-only for the child (a read-only bind mount of its own when root,
// whom permission bits do not stop).
ProbeResult RunProbe(const std::string &directory, bool readOnly = false) {
  const std::string outPath =
      (std::filesystem::temp_directory_path() / ("orvtest-probe-out-" + std::to_string(getpid()))).string();
  const std::string errPath = outPath + ".err";
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    if (readOnly) {
      if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
          _exit(90);
      } else if (chmod(directory.c_str(), 0555) != 0) {
        _exit(91);
      }
    }
    if (chdir(directory.c_str()) != 0) _exit(92);
    execl(ORV_TEST_LOAD_PROBE, ORV_TEST_LOAD_PROBE, ORV_TEST_LIBRARY_PATH, static_cast<char *>(nullptr));
    _exit(93);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ProbeResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return result;
}

constexpr char kRefused[] = "modes=0 first=null init=1\n";

TEST(LibraryLoad, TruncatesAnExistingLogBeforeTheFirstMessage) {
  orvtest::ScopedTempDir dir;
  orvtest::WriteFile(dir.File("ogllog.txt"), "an older session's log\n");
  orvtest::Library library;
  ASSERT_TRUE(library.Load()) << library.error;
  EXPECT_EQ(std::filesystem::file_size(dir.File("ogllog.txt")), 0u);
  EXPECT_EQ(library.Init(0), 1);
  library.Unload();
  EXPECT_EQ(ReadFile(dir.File("ogllog.txt")), kVersionLine);
}

TEST(LibraryLoad, ASecondProcessInTheSameDirectoryIsRefusedAndLeavesTheLogAlone) {
  orvtest::ScopedTempDir dir;
  orvtest::Library library;
  ASSERT_TRUE(library.Load()) << library.error;
  library.Init(0);

  const ProbeResult second = RunProbe(dir.path());
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_EQ(second.out, kRefused);
  EXPECT_NE(second.err.find("ogllog.txt"), std::string::npos) << "one line naming the reason on stderr";
  EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1);
  EXPECT_EQ(ReadFile(dir.File("ogllog.txt")), kVersionLine) << "the first process's log is neither emptied nor written";

  library.Init(0);
  library.Unload();
  EXPECT_EQ(ReadFile(dir.File("ogllog.txt")), kVersionLine + kVersionLine);

  // Once the first process let go, a new one gets the log again.
  const ProbeResult third = RunProbe(dir.path());
  EXPECT_EQ(third.err, "");
  // The probe lists the modes before Init.
  const std::string probeLog = "HWRAPI GetModeList()\nMode: 320x200\nMode: 320x240\nMode: 400x300\nMode: 512x384\n"
                               "Mode: 640x400\nMode: 640x480\nMode: 800x600\nMode: 1024x768\n" + kVersionLine;
  EXPECT_EQ(ReadFile(dir.File("ogllog.txt")), probeLog) << "truncated and written by the new process";
}

// A program the host starts does not inherit the log: it would hold the lock
// and keep the host's next run (or a second library) from its log.
TEST(LibraryLoad, AProgramTheHostExecsDoesNotHoldTheLog) {
  orvtest::ScopedTempDir dir;
  orvtest::Library library;
  ASSERT_TRUE(library.Load()) << library.error;
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], 1);
    close(output[0]);
    close(output[1]);
    execl("/bin/sh", "sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done; true", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(output[1]);
  std::string links;
  char buffer[512];
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) links.append(buffer, static_cast<std::size_t>(n));
  close(output[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << links;
  EXPECT_NE(links.find("pipe:"), std::string::npos) << "the listing sees the child's own descriptors: " << links;
  EXPECT_EQ(links.find("ogllog.txt"), std::string::npos) << links;
}

TEST(LibraryLoad, DoesNotFollowASymbolicLink) {
  orvtest::ScopedTempDir dir;
  orvtest::WriteFile(dir.File("target.txt"), "someone else's file\n");
  ASSERT_EQ(symlink("target.txt", dir.File("ogllog.txt").c_str()), 0);
  ASSERT_EQ(symlink("missing.txt", dir.File("dangling").c_str()), 0);

  ProbeResult result = RunProbe(dir.path());
  EXPECT_EQ(result.out, kRefused);
  EXPECT_NE(result.err.find("ogllog.txt"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("target.txt")), "someone else's file\n");

  std::filesystem::remove(dir.File("ogllog.txt"));
  std::filesystem::rename(dir.File("dangling"), dir.File("ogllog.txt"));
  result = RunProbe(dir.path());
  EXPECT_EQ(result.out, kRefused);
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.txt"))) << "a dangling link's target is not created";
}

// A hard link is another name of someone's file, as a symbolic link is: the
// library neither writes nor empties it.
TEST(LibraryLoad, DoesNotTakeAHardLink) {
  orvtest::ScopedTempDir dir;
  orvtest::WriteFile(dir.File("target.txt"), "someone else's file\n");
  ASSERT_EQ(link(dir.File("target.txt").c_str(), dir.File("ogllog.txt").c_str()), 0);
  const ProbeResult result = RunProbe(dir.path());
  EXPECT_EQ(result.out, kRefused);
  EXPECT_NE(result.err.find("ogllog.txt"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("target.txt")), "someone else's file\n");
}

TEST(LibraryLoad, AReadOnlyDirectoryGivesTheRefusedState) {
  orvtest::ScopedTempDir dir;
  const ProbeResult result = RunProbe(dir.path(), true);
  // A private mount namespace needs the privilege to make one and a real root
  // mount (not a chroot): where neither is had, there is no read-only place.
  if (result.exitCode == 90) GTEST_SKIP() << "no read-only mount can be made here (no private mount namespace)";
  EXPECT_EQ(result.out, kRefused) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("ogllog.txt")));
}

TEST(LibraryLoad, AFreshDirectoryGetsAWorkingLibrary) {
  orvtest::ScopedTempDir dir;
  const ProbeResult result = RunProbe(dir.path());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("init=1"), std::string::npos);
  const std::string log = ReadFile(dir.File("ogllog.txt"));
  EXPECT_NE(log.find(kVersionLine), std::string::npos) << log;
}

TEST(LibraryExports, TheDynamicSymbolTableHoldsExactlyTheSeventeenNames) {
  const std::string command = "nm -D --defined-only '" + orvtest::LibraryPath() + "'";
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char address[64], type[8], name[256];
    if (std::sscanf(line, "%63s %7s %255s", address, type, name) == 3) names.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  const std::set<std::string> expected = {"ClearBuffer", "ClearMipMapCache", "ClipRect",      "Draw2DLine",
                                          "DrawMD2",     "DrawPolygon",      "FinishUpdate",  "GetModeList",
                                          "GetTextureUsed", "Init",          "ReadRect",      "SetBlend",
                                          "SetPalette",  "SetSpecialState",  "SetTexture",    "SetTransform",
                                          "Shutdown"};
  EXPECT_EQ(names, expected);
}

}  // namespace
