// The host program as a user runs it: its command line, its refusal of
// damaged data (a clear message and a non-zero exit, never a crash), and
// what a run leaves in the output folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "defaults.h"
#include "test_dir.h"

namespace {

// code is -1 both when popen fails and when the status is no normal exit. Exit codes run from 0 to
// 255, so -1 cannot match an expected one.
struct Result {
  bool exited = false;  // false: killed by a signal
  int code = -1;
  std::string output;   // standard output and error
};

// Runs through a shell. The program and library paths are quoted, but `arguments` is not, so one
// string may carry several options, split at spaces. Paths placed in it must therefore hold no
// spaces.
Result RunHost(const std::string &arguments) {
  std::string command = std::string("'") + ORV_HOST_PROGRAM + "' --library '" + ORV_HOST_LIBRARY + "' " + arguments + " 2>&1";
  Result result;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  // The pipe is read to its end first: closed early, it could cut the host off in the middle of
  // its output. pclose then waits for the command and gives its wait status.
  int status = pclose(pipe);
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}

// A file that cannot be opened gives an empty string, so a missing log or screenshot shows up in
// the caller's first find or size check.
std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name is appended without a separator. A folder left by an earlier run is accepted and keeps
// its contents.
std::string Dir(const std::string &name) {
  std::string dir = host_test::TestDir() + name;
  std::filesystem::create_directory(dir);
  return dir;
}

// Copies at most the first `keep` bytes. A source no longer than that is copied whole, so it must
// be longer for the copy to be damaged.
void Truncate(const std::string &from, const std::string &to, size_t keep) {
  std::string bytes = Slurp(from);
  std::string cut = bytes.substr(0, std::min(keep, bytes.size()));
  std::ofstream(to, std::ios::binary) << cut;
}

TEST(HostRun, DamagedOrMissingDataExitsWithAMessageNamingTheFile) {
  std::string dir = Dir("data");
  // Keeps the first 1048576 bytes, so the header survives while its offsets can point past the new
  // end.
  Truncate(ORV_HOST_DEFAULT_WAD, dir + "/cut.wad", 1 << 20);
  // A model whose first GL command addresses vertex 2^20.
  {
    std::string model = std::string();
    // The default model is gzipped. It is unpacked here so that single bytes can be patched, and
    // is written back uncompressed as bad.md2.
    FILE *pipe = popen((std::string("gzip -dc '") + ORV_HOST_DEFAULT_MODEL + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) model.append(buffer, got);
    pclose(pipe);
    ASSERT_GT(model.size(), 68u);
    int32_t commandsAt = 0;
    // An MD2 header is 17 32-bit fields, 68 bytes. The one at 8 + 13 * 4 = 60 is the offset of the
    // GL commands.
    std::memcpy(&commandsAt, &model[8 + 13 * 4], 4);
    int32_t bad = 1 << 20;
    // A command starts with its vertex count, then s and t of the first vertex, 4 bytes each. That
    // vertex's index is thus 12 bytes in.
    std::memcpy(&model[static_cast<size_t>(commandsAt) + 12], &bad, 4);
    std::ofstream(dir + "/bad.md2", std::ios::binary) << model;
  }
  // The cut is made in the compressed bytes, so the error has to come from unpacking, before a
  // model or image is parsed.
  Truncate(ORV_HOST_DEFAULT_MODEL, dir + "/cut.md2.gz", 2000);
  Truncate(ORV_HOST_DEFAULT_SKIN, dir + "/cut.bmp.gz", 3000);
  struct Case {
    std::string arguments, file, message;
  };
  // none.wad is not written above: it stands for the missing file.
  const Case cases[] = {
      {"--wad " + dir + "/cut.wad", dir + "/cut.wad", "lies outside"},
      {"--wad " + dir + "/none.wad", dir + "/none.wad", "cannot open"},
      {"--model " + dir + "/bad.md2", dir + "/bad.md2", "vertex index 1048576"},
      {"--model " + dir + "/cut.md2.gz", dir + "/cut.md2.gz", "gzip"},
      {"--skin " + dir + "/cut.bmp.gz", dir + "/cut.bmp.gz", "gzip"},
  };
  for (const Case &c : cases) {
    Result r = RunHost(c.arguments + " --output " + dir + "/out");
    EXPECT_TRUE(r.exited) << c.arguments << ": killed by a signal\n" << r.output;
    EXPECT_EQ(r.code, 1) << c.arguments << "\n" << r.output;
    // The path must appear just as it was passed, straight after "error: ".
    EXPECT_NE(r.output.find("error: " + c.file + ": "), std::string::npos) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
  }
}

TEST(HostRun, CommandLine) {
  Result help = RunHost("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.output.find("--library PATH"), std::string::npos) << help.output;
  EXPECT_NE(help.output.find("--fullscreen"), std::string::npos) << help.output;
  // Both spellings, "--name value" and "--name=value", are tried with missing, malformed and
  // out-of-range values, and --help with a value it does not take. Such misuse exits with 2, while
  // a well-formed request that cannot be met exits with 1.
  for (const char *bad : {"--frobnicate", "--mode 640", "--mode=axb", "--frames", "--frames=0", "--seconds -1",
                          "--script nosuch", "--help=1"}) {
    Result r = RunHost(bad);
    EXPECT_EQ(r.code, 2) << bad << "\n" << r.output;
    EXPECT_NE(r.output.find("usage:"), std::string::npos) << bad << "\n" << r.output;
  }
  // A size the library does not list: the modes it does list are named.
  std::string dir = Dir("mode");
  Result r = RunHost("--mode 123x45 --output " + dir);
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find("no mode 123x45"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("640x480"), std::string::npos) << r.output;
}

// A player's orvane_gl.ini beside the log: --list-modes shows the extra
// modes after the eight, and the host can then run in one of them.
TEST(HostRun, ListModesShowsThePlayersExtraModes) {
  std::string dir = Dir("list");
  // The folder must exist before the ini is written, because ofstream creates no folders.
  mkdir((dir + "/out").c_str(), 0755);
  std::ofstream(dir + "/out/orvane_gl.ini") << "[renderer]\nmodes = 1280x720, desktop\n";
  Result r = RunHost("--list-modes --output " + dir + "/out");
  ASSERT_EQ(r.code, 0) << r.output;
  // rfind from position 0 matches only at the start of the output. Nine is the eight modes plus
  // 1280x720; "desktop" adds no entry to the count.
  EXPECT_EQ(r.output.rfind("9 modes\n320x200     4 bytes per pixel\n", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("1024x768    4 bytes per pixel\n1280x720    4 bytes per pixel\n"), std::string::npos) << r.output;
  std::string log = Slurp(dir + "/out/ogllog.txt");
  EXPECT_NE(log.find("Option: modes = 1280x720\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("SetMode"), std::string::npos) << "listing sets no mode";

  // Uses the same output folder, so the ini written above still applies.
  Result run = RunHost("--mode 1280x720 --frames 3 --output " + dir + "/out");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(Slurp(dir + "/out/ogllog.txt").find("SetMode(): 1280x720 32 bits (windowed)"), std::string::npos);
}

TEST(HostRun, TourLeavesScreenshotsTheLogAndTheFrameRate) {
  std::string dir = Dir("tour");
  Result r = RunHost("--frames 40 --mode 320x240 --output " + dir + "/out");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("frames: 40\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("frames per second: "), std::string::npos) << r.output;
  // Screenshots at fixed points of the run, named by frame.
  for (const char *name : {"frame-0004.png", "frame-0012.png", "frame-0019.png", "frame-0024.png", "frame-0030.png",
                           "frame-0034.png", "frame-0038.png"}) {
    std::string png = Slurp(dir + "/out/" + name);
    ASSERT_GT(png.size(), 1000u) << name;
    // Byte 0 of a PNG signature is not a letter; the name follows in bytes 1 to 3.
    EXPECT_EQ(png.substr(1, 3), "PNG") << name;
  }
  std::string log = Slurp(dir + "/out/ogllog.txt");
  EXPECT_NE(log.find("SetMode(): 320x240"), std::string::npos) << log;
  EXPECT_NE(log.find("Nb frames: 40 ;"), std::string::npos) << log;
  EXPECT_NE(log.find("HWRAPI Shutdown(DONE)"), std::string::npos) << log;
}

}  // namespace

namespace {

// A run longer than 5 s is not silent until its end: a progress line with the
// frames so far comes at least every 5 s, before the closing figures.
TEST(HostRun, LongRunsReportProgress) {
  std::string dir = Dir("progress");
  // Six seconds is just enough to pass the 5 s mark once.
  Result r = RunHost("--seconds 6 --mode 320x240 --output " + dir + "/out");
  ASSERT_EQ(r.code, 0) << r.output;
  const size_t line = r.output.find("progress: ");
  ASSERT_NE(line, std::string::npos) << r.output;
  int reported = 0, total = 0;
  float fps = 0.0f;
  ASSERT_EQ(std::sscanf(r.output.c_str() + line, "progress: %d frames, %f fps", &reported, &fps), 2) << r.output;
  // The progress line has "frames," with a comma, so this search, begun at that line, passes it
  // and stops at the closing total.
  const size_t end = r.output.find("frames: ", line);
  ASSERT_NE(end, std::string::npos) << r.output;
  ASSERT_EQ(std::sscanf(r.output.c_str() + end, "frames: %d", &total), 1) << r.output;
  EXPECT_GT(reported, 0);
  EXPECT_LE(reported, total);
  EXPECT_GT(fps, 0.0f);
}

}  // namespace
