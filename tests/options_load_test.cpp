// Option files and variables as the loaded library reads them: bad files of
// every kind still load and leave one log line; the option lines come once,
// right after the first Init line; the extra modes follow the eight in the
// mode list. Both builds (the DLL under Wine too).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>

#include <cstdlib>
#endif

#include "host_records.h"
#include "library.h"
#include "temp_dir.h"

namespace {

using orvtest::LogLines;

// Runs the loaded library with option files in a temporary directory and option variables set,
// then compares its log and mode list with fixed expectations. The fixture clears the variables
// around a test; a session loads the library, calls Init and GetModeList, copies the mode entries
// out, unloads and only then reads the log. From that log the option lines are cut out, between
// the Init line and the first list line. Tests about a different order of calls drive the library
// themselves. Copied names and entries pile up in the fixture across sessions, so a test that runs
// several has to clear what it counts.
constexpr char kInitLine[] = "HWRAPI Init(): Orvane OpenGL renderer v1.31 RC1";

// A null value removes the variable. SetEnvironmentVariableA does that for a null pointer itself,
// while setenv needs a string, hence the separate unsetenv branch.
void SetVariable(const char *name, const char *value) {
#if defined(_WIN32)
  SetEnvironmentVariableA(name, value);
#else
  if (value != nullptr) setenv(name, value, 1);
  else unsetenv(name);
#endif
}

// Clears the option variables before and after each test.
class OptionsLoad : public ::testing::Test {
 protected:
  void SetUp() override { ClearVariables(); }
  // Unloads here too, because a failed ASSERT can leave a test between Load and its own Unload.
  void TearDown() override {
    library.Unload();
    ClearVariables();
  }
  // A variable that a new test sets must be added to this list, or it stays in the process for the
  // next test.
  static void ClearVariables() {
    for (const char *name : {"ORVANE_GL_MODES", "ORVANE_GL_VSYNC", "ORVANE_GL_ANISOTROPY"}) SetVariable(name, nullptr);
  }
  void WriteOptions(const std::string &text) { orvtest::WriteFile(dir.File("orvane_gl.ini"), text); }
  // Loads the library, calls Init and GetModeList, unloads it (the DLL holds
  // its log while loaded) and returns the log's lines.
  std::vector<std::string> Session() {
    // ASSERT macros return without a value and so cannot be used in a function that returns the
    // lines; the handle check below does the early exit.
    EXPECT_TRUE(library.Load()) << library.error;
    if (library.handle == nullptr) return {};
    EXPECT_EQ(library.Init(0), 1);
    // Reset first, so that a pointer into the list of an earlier, unloaded library is not walked.
    first = nullptr;
    count = 0;
    library.GetModeList(&first, &count);
    // The bound of 64 ends the walk if the next pointers form a loop. It counts names from earlier
    // sessions as well.
    for (ModeEntry *entry = first; entry != nullptr && names.size() < 64; entry = entry->next) {
      names.push_back(entry->name);
      // A copy, since tests look at the entries after the unload. Its pointers are then good for
      // comparing, not for following or calling.
      entries.push_back(*entry);
    }
    library.Unload();
    return LogLines(dir);
  }
  // The lines between the Init line and the mode list's first line.
  std::vector<std::string> OptionLines() {
    const std::vector<std::string> lines = Session();
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0], kInitLine);
    std::vector<std::string> options;
    // Starts after the Init line at index 0 and also stops at the end of the log if the list line
    // is absent. A log of Init, "Option: vsync = on" and "HWRAPI GetModeList()" gives one line.
    for (std::size_t i = 1; i < lines.size() && lines[i] != "HWRAPI GetModeList()"; ++i) options.push_back(lines[i]);
    return options;
  }

  orvtest::ScopedTempDir dir;
  orvtest::Library library;
  ModeEntry *first = nullptr;
  std::int32_t count = 0;
  std::vector<std::string> names;
  std::vector<ModeEntry> entries;
};

// A file of exactly `size` bytes that sets vsync in its first line.
std::string FileOfSize(std::size_t size) {
  // These are 11 bytes, and comment lines of up to 60 bytes with their line end fill the rest. For
  // 16384 that is 272 full lines and one of 53 bytes: 11 + 16320 + 53. Short lines keep the line
  // length limit out of the size cases.
  std::string text = "vsync = on\n";
  while (text.size() < size) text += std::string(std::min<std::size_t>(size - text.size(), 60) - 1, '#') + "\n";
  // Cuts something off only for sizes below the 11 bytes of the first line.
  return text.substr(0, size);
}

// A fixed seed and unsigned arithmetic that wraps at 32 bits give the same bytes in each run, so a
// failure can be repeated. The shift takes high bits, as the low bits of such a generator repeat
// after short periods.
std::string ByteSoup(std::size_t size) {
  std::string soup(size, '\0');
  std::uint32_t seed = 99;
  for (char &c : soup) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 23);
  }
  return soup;
}

struct BadFile {
  const char *what;
  // A plain function pointer, so the lambdas in the table cannot capture and get the directory as
  // their argument.
  void (*make)(const orvtest::ScopedTempDir &dir);
  std::vector<std::string> expected;  // option lines after the Init line
};

// The sizes 16384 and 16385 stand on both sides of the limit, and the first must still put vsync
// in force. The pipe case would hang, not fail, if the library opened it with a blocking read,
// because no writer ever comes.
const BadFile kBadFiles[] = {
    {"no file", [](const orvtest::ScopedTempDir &) {}, {}},
    {"empty file", [](const orvtest::ScopedTempDir &dir) { orvtest::WriteFile(dir.File("orvane_gl.ini"), ""); }, {}},
    {"comments only",
     [](const orvtest::ScopedTempDir &dir) { orvtest::WriteFile(dir.File("orvane_gl.ini"), "# vsync = on\n;\n[renderer]\n"); },
     {}},
    {"a directory of that name",
     [](const orvtest::ScopedTempDir &dir) { std::filesystem::create_directory(dir.File("orvane_gl.ini")); },
     {"Option: orvane_gl.ini ignored (not a regular file)"}},
    {"one byte too large",
     [](const orvtest::ScopedTempDir &dir) { orvtest::WriteFile(dir.File("orvane_gl.ini"), FileOfSize(16385)); },
     {"Option: orvane_gl.ini ignored (larger than 16384 bytes)"}},
    {"largest file", [](const orvtest::ScopedTempDir &dir) { orvtest::WriteFile(dir.File("orvane_gl.ini"), FileOfSize(16384)); },
     {"Option: vsync = on"}},
    {"long line, missing '=' and a huge number",
     [](const orvtest::ScopedTempDir &dir) {
       orvtest::WriteFile(dir.File("orvane_gl.ini"), std::string(5000, 'v') + "\nvsync\nanisotropy = 123456789012345678901234567890\n");
     },
     {"Option: line 1 ignored (longer than 1023 characters)", "Option: line 2 ignored (no '=')",
      "Option: anisotropy = 123456789012345678901234567890 ignored (not a whole number from 1 to 1024)"}},
#if !defined(_WIN32)
    {"a pipe of that name, which nobody writes",
     [](const orvtest::ScopedTempDir &dir) { ASSERT_EQ(mkfifo(dir.File("orvane_gl.ini").c_str(), 0644), 0); },
     {"Option: orvane_gl.ini ignored (not a regular file)"}},
#endif
};

TEST_F(OptionsLoad, BadFilesStillLoadWithOneLineAndTheEightModes) {
  for (const BadFile &bad : kBadFiles) {
    SCOPED_TRACE(bad.what);
    // The previous case may have left a directory or a pipe, and mkfifo fails on a name that
    // exists.
    std::filesystem::remove_all(dir.File("orvane_gl.ini"));
    bad.make(dir);
    names.clear();
    // The cases share one directory and so one log; the comparison holds only if a load begins the
    // log anew.
    EXPECT_EQ(OptionLines(), bad.expected);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(names.size(), 8u);
  }
}

TEST_F(OptionsLoad, BinaryDataGivesOnlyBoundedOptionLines) {
  // 16000 bytes stay under the size limit, so the bytes reach the parser instead of being refused
  // with the file.
  WriteOptions(ByteSoup(16000));
  const std::vector<std::string> lines = OptionLines();
  // The parser keeps at most 16 problem lines; one further line is allowed.
  EXPECT_LE(lines.size(), 17u);
  for (const std::string &line : lines) EXPECT_EQ(line.rfind("Option: ", 0), 0u) << line;
  EXPECT_EQ(count, 8);
}

TEST_F(OptionsLoad, ExtraModesFollowTheEightAsEntriesLikeThem) {
  WriteOptions("[renderer]\nmodes = 1280x720, 1366x768, 1920x1080\n");
  EXPECT_EQ(OptionLines(), std::vector<std::string>{"Option: modes = 1280x720, 1366x768, 1920x1080"});
  ASSERT_EQ(count, 11);
  EXPECT_EQ(names, (std::vector<std::string>{"320x200", "320x240", "400x300", "512x384", "640x400", "640x480", "800x600",
                                             "1024x768", "1280x720", "1366x768", "1920x1080"}));
  const std::vector<std::string> lines = LogLines(dir);
  // One Init line, one option line, the list line and 11 modes make 14. Mode lines start at index
  // 3, so 1024x768, the eighth mode, is at index 10.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[10], "Mode: 1024x768");
  EXPECT_EQ(lines[11], "Mode: 1280x720");
  EXPECT_EQ(lines[13], "Mode: 1920x1080");
  // The last of the eight listed modes serves as the pattern for the extra ones at indexes 8 to
  // 10.
  const ModeEntry &listed = entries[7];
  for (std::size_t i = 8; i < entries.size(); ++i) {
    const ModeEntry &extra = entries[i];
    EXPECT_EQ(extra.bytesPerPixel, listed.bytesPerPixel);
    EXPECT_EQ(extra.rowBytes, extra.width * listed.bytesPerPixel);
    EXPECT_EQ(extra.setMode, listed.setMode);
    EXPECT_EQ(extra.reserved6, 0);
    EXPECT_EQ(extra.reserved8, 0);
    EXPECT_EQ(extra.reserved10, 0);
  }
  EXPECT_EQ(entries[10].width, 1920);
  EXPECT_EQ(entries[10].height, 1080);
  EXPECT_EQ(entries[10].next, nullptr);
}

// The test server's desktop is 1024x768, a listed mode.
TEST_F(OptionsLoad, DuplicatesDesktopAndAFullListAreLogged) {
  std::string modes = "modes = 1280x720, 640x480, 1280x720, desktop";
  // Adds 1000x500 to 1025x500. With the four entries before them the line has 30, under the
  // parser's limit of 32, so the refusals come from the mode list. Eight listed modes and 1280x720
  // leave 23 of 32 places, which 1000 to 1022 fill; 1023, 1024 and 1025 are refused.
  for (int i = 0; i < 26; ++i) modes += ", " + std::to_string(1000 + i) + "x500";
  WriteOptions(modes + "\n");
  const std::vector<std::string> lines = OptionLines();
  // Three duplicates, three modes without a place and the line of modes in force.
  ASSERT_EQ(lines.size(), 3u + 3u + 1u);
  EXPECT_EQ(lines[0], "Option: modes 640x480 ignored (already in the mode list)");
  EXPECT_EQ(lines[1], "Option: modes 1280x720 ignored (already in the mode list)");
  EXPECT_EQ(lines[2], "Option: modes desktop (1024x768) ignored (already in the mode list)");
  EXPECT_EQ(lines[3], "Option: modes 1023x500 ignored (the mode list is full)");
  EXPECT_EQ(lines[5], "Option: modes 1025x500 ignored (the mode list is full)");
  EXPECT_EQ(lines[6].rfind("Option: modes = 1280x720, 1000x500, 1001x500, ", 0), 0u) << lines[6];
  EXPECT_EQ(count, 32);
  EXPECT_EQ(names.size(), 32u);
  EXPECT_EQ(names.back(), "1022x500");
}

TEST_F(OptionsLoad, VariablesOverrideTheFileAndLinesComeOnceAfterTheFirstInit) {
  WriteOptions("vsync = on\nanisotropy = 4\nmodes = 1280x720\nfov = 100\n");
  SetVariable("ORVANE_GL_VSYNC", "off");
  SetVariable("ORVANE_GL_MODES", "1920x1080");
  SetVariable("ORVANE_GL_ANISOTROPY", "sixteen");
  ASSERT_TRUE(library.Load()) << library.error;
  library.Init(0);
  library.Init(0);
  library.GetModeList(&first, &count);
  // Eight and one: the variable's list replaces the file's 1280x720 and is not added to it.
  EXPECT_EQ(count, 9);
  library.Unload();
  const std::vector<std::string> lines = LogLines(dir);
  // Problem lines come before the options in force. The bad anisotropy variable leaves the file's
  // 4 standing, and that line names no variable as its source. The second Init adds just its own
  // line.
  const std::vector<std::string> expected = {kInitLine,
                                             "Option: fov ignored (unknown key)",
                                             "Option: ORVANE_GL_ANISOTROPY = sixteen ignored (not a whole number from 1 to 1024)",
                                             "Option: modes = 1920x1080 (from ORVANE_GL_MODES)",
                                             "Option: vsync = off (from ORVANE_GL_VSYNC)",
                                             "Option: anisotropy = 4",
                                             kInitLine,
                                             "HWRAPI GetModeList()"};
  // Must stop the test on a short log, since the next line builds a range of that length from it.
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(lines.back(), "Mode: 1920x1080");
}

// A host that lists the modes before Init gets the option lines first.
TEST_F(OptionsLoad, WithoutInitTheLinesComeBeforeTheModeList) {
  SetVariable("ORVANE_GL_VSYNC", "on");
  ASSERT_TRUE(library.Load()) << library.error;
  library.GetModeList(&first, &count);
  library.GetModeList(&first, &count);
  library.Init(0);
  library.Unload();
  const std::vector<std::string> lines = LogLines(dir);
  // One option line, two lists of 1 + 8 lines and the Init line make 20; the second list therefore
  // starts at index 10. Neither the second list nor the late Init repeats the option line.
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "Option: vsync = on (from ORVANE_GL_VSYNC)");
  EXPECT_EQ(lines[1], "HWRAPI GetModeList()");
  EXPECT_EQ(lines[10], "HWRAPI GetModeList()");
  EXPECT_EQ(lines[19], kInitLine);
}

}  // namespace
