// The option file's parser and the variables' values, as pure functions over
// byte buffers: what each kind of line puts in force, the problem line each
// bad one gives, and buffers of any bytes that never make it read or write
// outside what it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/options.h"

namespace {

using options::OptionSet;
using options::Vsync;

// The options in force as one line, then the problem lines.
std::string Summary(const OptionSet &set) {
  // Options that are unset add nothing, so an empty text means that no option was set and no
  // problem noted. The expected strings in the tables depend on this order and spacing.
  std::string text;
  for (int i = 0; i < set.modeCount; ++i) {
    const options::RequestedMode &mode = set.modes[i];
    text += i == 0 ? "modes=" : ",";
    text += mode.desktop ? "desktop" : std::to_string(mode.width) + "x" + std::to_string(mode.height);
    // The blank follows each mode, so two modes read "modes=1280x720 ,1366x768 " with the blank
    // before the comma.
    text += " ";
  }
  if (set.vsync != Vsync::kUnset) text += set.vsync == Vsync::kOn ? "vsync=on " : "vsync=off ";
  // Zero stands for unset here, as it does for the render scale, msaa and frame limit below; "off"
  // for the last two is -1 and therefore still printed.
  if (set.anisotropy != 0) text.append("anisotropy=").append(std::to_string(set.anisotropy)).append(" ");
  const options::DisplayOptions &display = set.display;
  if (display.fullscreen != options::Fullscreen::kUnset)
    text += display.fullscreen == options::Fullscreen::kDesktop ? "fullscreen=desktop " : "fullscreen=switch ";
  // Needs a flag of its own because aspect has the value 0, which could not be told from unset.
  if (display.scalingSet) text += "scaling=" + std::to_string(static_cast<int>(display.scaling)) + " ";
  if (display.filterSet) text += display.filter == options::ScalingFilter::kNearest ? "filter=nearest " : "filter=linear ";
  if (display.renderScale != 0) text += "render_scale=" + std::to_string(display.renderScale) + " ";
  if (display.msaa != 0) text += "msaa=" + std::to_string(display.msaa) + " ";
  if (display.maxFps != 0) text += "max_fps=" + std::to_string(display.maxFps) + " ";
  for (int i = 0; i < set.noteCount; ++i) text += std::string("| ") + set.notes[i] + " ";
  // Problems beyond the limit on kept lines appear as a bare count, such as "+24" after 40 bad
  // lines.
  if (set.droppedNotes != 0) text.append("+").append(std::to_string(set.droppedNotes));
  return text;
}

// Parsed from a heap copy of exactly its size, so that a read past the end
// is caught by the address sanitizer.
OptionSet Parse(const std::string &text) {
  // No terminator follows the bytes, so the parser has to go by the length. For an empty text the
  // data pointer may be null with a length of 0, which it must accept as well.
  std::vector<char> bytes(text.begin(), text.end());
  OptionSet set;
  options::ParseOptionText(bytes.data(), bytes.size(), set);
  return set;
}

// Holds NUL bytes, the very first included, so it must be turned into a string with its size; as a
// C string it would be empty. The size less one drops the literal's own terminator.
constexpr char kBinary[] = "\0\x01vsync\0 = on\n\xff\xfe\x80\nmodes = 640x480\0\n";

// The expected text is in the form that Summary writes, trailing blank included.
struct FileCase {
  const char *what;
  std::string text;
  std::string expected;
};

// Together the cases fix these rules: a later good value wins, a bad one leaves the earlier in
// force, and a mode list is judged entry by entry, so 1280x720 survives among seven bad sizes.
// Commas and blanks both separate modes, and empty entries pass silently. A foreign section costs
// one line for its header and none for its contents, while an unclosed header changes no section.
// Unprintable bytes are shown as question marks, and a key of 60 characters is cut to 40 and three
// dots.
const FileCase kFileCases[] = {
    {"empty file", "", ""},
    {"the three options", "modes = 1280x720, 1366x768, 1920x1080\nvsync = off\nanisotropy = 8\n",
     "modes=1280x720 ,1366x768 ,1920x1080 vsync=off anisotropy=8 "},
    {"section, any case of keys and of x", "[renderer]\nVSYNC = On\nModes=desktop 1280X720,,  640x480\n",
     "modes=desktop ,1280x720 ,640x480 vsync=on "},
    {"comments, blanks and a trailing comment", "# a comment\n; another\n\n   \t\n  vsync = on   # why\n", "vsync=on "},
    {"byte-order mark and CRLF line ends", "\xEF\xBB\xBFvsync = off\r\nanisotropy=2\r\n", "vsync=off anisotropy=2 "},
    {"last line without a line end, later value wins", "vsync = on\nvsync = off", "vsync=off "},
    {"missing '='", "vsync on\n", "| Option: line 1 ignored (no '=') "},
    {"unknown key", "\n\nresolution = 1\n", "| Option: resolution ignored (unknown key) "},
    {"no key", "= on\n", "| Option: line 1 ignored (no key before '=') "},
    {"no value", "vsync =   ; nothing\n", "| Option: vsync ignored (no value) "},
    {"bad vsync", "vsync = maybe\n", "| Option: vsync = maybe ignored (not on or off) "},
    {"anisotropy out of range and huge",
     "anisotropy = 0\nanisotropy = 1025\nanisotropy = 99999999999999999999999999999\nanisotropy = -4\nanisotropy = 2.5\n",
     "| Option: anisotropy = 0 ignored (not a whole number from 1 to 1024) "
     "| Option: anisotropy = 1025 ignored (not a whole number from 1 to 1024) "
     "| Option: anisotropy = 99999999999999999999999999999 ignored (not a whole number from 1 to 1024) "
     "| Option: anisotropy = -4 ignored (not a whole number from 1 to 1024) "
     "| Option: anisotropy = 2.5 ignored (not a whole number from 1 to 1024) "},
    {"anisotropy at its limits", "anisotropy = 0001\nanisotropy = 1024\n", "anisotropy=1024 "},
    {"bad mode entries beside a good one",
     "modes = 0x0, 20000x10, 640x, x480, 16384x16385, abc, 99999999999999999999x1, 1280x720\n",
     "modes=1280x720 | Option: modes 0x0 ignored (sizes are 1 to 16384) "
     "| Option: modes 20000x10 ignored (sizes are 1 to 16384) "
     "| Option: modes 640x ignored (not WIDTHxHEIGHT or desktop) "
     "| Option: modes x480 ignored (not WIDTHxHEIGHT or desktop) "
     "| Option: modes 16384x16385 ignored (sizes are 1 to 16384) "
     "| Option: modes abc ignored (not WIDTHxHEIGHT or desktop) "
     "| Option: modes 99999999999999999999x1 ignored (sizes are 1 to 16384) "},
    {"largest sizes", "modes = 16384x16384 1x1\n", "modes=16384x16384 ,1x1 "},
    {"a list without a good entry keeps the earlier one", "modes = 1280x720\nmodes = 0x0\n",
     "modes=1280x720 | Option: modes 0x0 ignored (sizes are 1 to 16384) "},
    {"another section is skipped", "[video]\nvsync = on\nbogus\n[ Renderer ]\nanisotropy = 4\n",
     "anisotropy=4 | Option: section [video] ignored (only [renderer] is read) "},
    {"unclosed section", "[renderer\nvsync = on\n", "vsync=on | Option: line 1 ignored ('[' without ']') "},
    {"binary bytes and NULs",
     std::string(kBinary, sizeof kBinary - 1),
     "| Option: ??vsync? ignored (unknown key) | Option: line 2 ignored (no '=') "
     "| Option: modes 640x480? ignored (not WIDTHxHEIGHT or desktop) "},
    {"long key is cut in its line", std::string(60, 'k') + " = 1\n",
     "| Option: " + std::string(40, 'k') + "... ignored (unknown key) "},
};

// EXPECT lets the remaining cases run after a failure, and the case's label tells which one it
// was.
TEST(OptionFileParser, CasesOfLines) {
  for (const FileCase &test : kFileCases) EXPECT_EQ(Summary(Parse(test.text)), test.expected) << test.what;
}

// The players' display: every value each key takes, in any case, and the
// bounds of the numbers, each bad value with its own line and the option
// left as it was.
const FileCase kDisplayCases[] = {
    {"every key", "fullscreen = desktop\nscaling = integer\nscaling_filter = nearest\nrender_scale = 2\nmsaa = 4\nmax_fps = 60\n",
     "fullscreen=desktop scaling=1 filter=nearest render_scale=2 msaa=4 max_fps=60 "},
    {"the other words, any case", "FullScreen = SWITCH\nscaling = Stretch\nscaling_filter = LINEAR\nmsaa = Off\nmax_fps = off\n",
     "fullscreen=switch scaling=2 filter=linear msaa=-1 max_fps=-1 "},
    {"aspect, the bounds of the numbers", "scaling = aspect\nrender_scale = 1\nrender_scale = 4\nmsaa = 16\nmax_fps = 10\nmax_fps = 1000\n",
     "scaling=0 render_scale=4 msaa=16 max_fps=1000 "},
    {"bad words", "fullscreen = yes\nscaling = fit\nscaling_filter = cubic\n",
     "| Option: fullscreen = yes ignored (not desktop or switch) | Option: scaling = fit ignored (not aspect, integer or stretch) "
     "| Option: scaling_filter = cubic ignored (not linear or nearest) "},
    {"numbers out of bounds", "render_scale = 0\nrender_scale = 5\nmsaa = 3\nmsaa = 32\nmax_fps = 9\nmax_fps = 1001\nmax_fps = -60\n",
     "| Option: render_scale = 0 ignored (not a whole number from 1 to 4) "
     "| Option: render_scale = 5 ignored (not a whole number from 1 to 4) | Option: msaa = 3 ignored (not 2, 4, 8, 16 or off) "
     "| Option: msaa = 32 ignored (not 2, 4, 8, 16 or off) "
     "| Option: max_fps = 9 ignored (not a whole number from 10 to 1000 or off) "
     "| Option: max_fps = 1001 ignored (not a whole number from 10 to 1000 or off) "
     "| Option: max_fps = -60 ignored (not a whole number from 10 to 1000 or off) "},
    {"a bad value keeps the earlier one", "render_scale = 3\nrender_scale = 2x\nmsaa = 8\nmsaa =\n",
     "render_scale=3 msaa=8 | Option: render_scale = 2x ignored (not a whole number from 1 to 4) | Option: msaa ignored (no value) "},
};

TEST(OptionFileParser, PlayersDisplayValues) {
  for (const FileCase &test : kDisplayCases) EXPECT_EQ(Summary(Parse(test.text)), test.expected) << test.what;
  // Starts from file values so that the variables below have something to override; both go into
  // the same set.
  OptionSet set = Parse("fullscreen = desktop\nrender_scale = 2\nmax_fps = 60\n");
  EXPECT_TRUE(options::ParseEnvironmentValue("ORVANE_GL_FULLSCREEN", "switch", 6, set));
  // The length counts the blanks around the digit, which are trimmed before the number is read.
  EXPECT_TRUE(options::ParseEnvironmentValue("ORVANE_GL_RENDER_SCALE", " 4 ", 3, set));
  EXPECT_TRUE(options::ParseEnvironmentValue("ORVANE_GL_MAX_FPS", "off", 3, set));
  // The result tells whether the name is an option variable, not whether its value was good:
  // "sharp" gives true and a problem line.
  EXPECT_TRUE(options::ParseEnvironmentValue("ORVANE_GL_SCALING_FILTER", "sharp", 5, set));
  EXPECT_EQ(Summary(set), "fullscreen=switch render_scale=4 max_fps=-1 "
                          "| Option: ORVANE_GL_SCALING_FILTER = sharp ignored (not linear or nearest) ");
}

TEST(OptionFileParser, LinesUpToTheLimitAreReadLongerOnesIgnored) {
  std::string fits = "vsync = on";
  // Pads the 10 characters with blanks to exactly the limit of 1023.
  fits += std::string(options::kMaxLineLength - fits.size(), ' ');
  EXPECT_EQ(Summary(Parse(fits + "\r\n")), "vsync=on ") << "the CR is not counted";
  // One blank more makes 1024 characters and the whole line is dropped, although the extra
  // character carries nothing. Reading resumes at the next line.
  EXPECT_EQ(Summary(Parse(fits + " \nanisotropy = 2\n")),
            "anisotropy=2 | Option: line 1 ignored (longer than 1023 characters) ");
  // A mebibyte without a line end gives one line problem. The limit of 16384 bytes that the loaded
  // library puts on the file does not apply in the parser.
  EXPECT_EQ(Summary(Parse(std::string(1 << 20, 'a'))), "| Option: line 1 ignored (longer than 1023 characters) ");
}

TEST(OptionFileParser, AtMostThirtyTwoModesAndSixteenProblemLines) {
  std::string modes = "modes =";
  // Widths 1001 to 1034, about 310 characters in all, so the line length limit does not interfere.
  for (int i = 1; i <= 34; ++i) modes.append(" ").append(std::to_string(1000 + i)).append("x700");
  const OptionSet set = Parse(modes + "\n");
  EXPECT_EQ(set.modeCount, 32);
  // Index 31 holds the 32nd width, 1032. The two entries left over, 1033 and 1034, get a problem
  // line each, so the second line names 1034.
  EXPECT_EQ(set.modes[31].width, 1032);
  ASSERT_EQ(set.noteCount, 2);
  EXPECT_STREQ(set.notes[1], "Option: modes 1034x700 ignored (more than 32 modes)");

  std::string bad;
  for (int i = 0; i < 40; ++i) bad += "nonsense\n";
  const OptionSet many = Parse(bad);
  EXPECT_EQ(many.noteCount, options::kMaxNotes);
  EXPECT_EQ(many.droppedNotes, 40 - options::kMaxNotes);
  EXPECT_STREQ(many.notes[15], "Option: line 16 ignored (no '=')");
}

// Byte soups rich in the characters the parser looks for, and every prefix
// of a file with each kind of line: whatever the bytes, the result stays in
// its bounds and every problem line is a terminated "Option: " line.
TEST(OptionFileParser, AnyBytesGiveABoundedResult) {
  // Fixed, so that the 200 soups are the same in each run.
  std::uint32_t seed = 12345;
  // Contains a NUL in the middle, so its length must come from sizeof, less the terminator, and
  // not from strlen.
  const char alphabet[] = "modesvyncaitropx0123456789=[],;# \t\r\n\xEF\xBB\xBF\0\x7F\x80";
  std::vector<std::string> inputs;
  for (int round = 0; round < 200; ++round) {
    // Lengths start at 0 for the empty buffer and wrap below 5000: round 51 gives 4947 and round
    // 52 gives 44.
    std::string soup(static_cast<std::size_t>(round * 97 % 5000), '\0');
    for (char &c : soup) {
      seed = seed * 1664525u + 1013904223u;
      c = alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    inputs.push_back(soup);
  }
  // Cutting this at each length ends the buffer inside the byte-order mark, between CR and LF, in
  // an open section header, after a bare '=' and in the middle of a number. The bound of the loop
  // includes the full length, so the whole text is tried too.
  const std::string fixture = "\xEF\xBB\xBF[renderer]\r\nmodes = desktop, 1280x720 ; c\nvsync=on\n[x\n=\nanisotropy = 16";
  for (std::size_t length = 0; length <= fixture.size(); ++length) inputs.push_back(fixture.substr(0, length));
  for (const std::string &input : inputs) {
    const OptionSet set = Parse(input);
    ASSERT_GE(set.modeCount, 0);
    // These are ASSERTs because the count is the bound of the next loop: too large a value would
    // make the test itself read past the array.
    ASSERT_LE(set.modeCount, options::kMaxRequestedModes);
    for (int i = 0; i < set.modeCount; ++i) {
      const options::RequestedMode &mode = set.modes[i];
      // The size is checked for entries that are not the desktop, which need not carry one.
      ASSERT_TRUE(mode.desktop || (mode.width >= 1 && mode.width <= 16384 && mode.height >= 1 && mode.height <= 16384));
    }
    // Zero is allowed, as it means that no anisotropy was set.
    ASSERT_GE(set.anisotropy, 0);
    ASSERT_LE(set.anisotropy, options::kMaxAnisotropy);
    ASSERT_LE(set.noteCount, options::kMaxNotes);
    for (int i = 0; i < set.noteCount; ++i) {
      // Looks no further than the note's own array. Without a terminator the length comes out as
      // the full size, and the next check fails instead of the test reading on.
      const std::string note(set.notes[i], strnlen(set.notes[i], options::kNoteSize));
      ASSERT_LT(note.size(), static_cast<std::size_t>(options::kNoteSize));
      ASSERT_EQ(note.rfind("Option: ", 0), 0u) << note;
      // A byte from 0x80 up fails whether char is signed or not: it is then either negative or
      // above 0x7E.
      for (char c : note) ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "printable only: " << note;
    }
  }
}

TEST(OptionVariables, OverrideTheFileAndABadValueLeavesItsOption) {
  OptionSet set = Parse("modes = 1280x720\nvsync = on\nanisotropy = 4\n");
  // Six characters, blanks included; the value is trimmed and read in any case, like a value in
  // the file.
  EXPECT_TRUE(options::ParseEnvironmentValue("ORVANE_GL_VSYNC", "  OFF ", 6, set));
  EXPECT_TRUE(options::ParseEnvironmentValue("ORVANE_GL_MODES", "1920x1080,desktop", 17, set));
  EXPECT_TRUE(options::ParseEnvironmentValue("ORVANE_GL_ANISOTROPY", "lots", 4, set));
  // An unknown name gives false and, as the summary below shows, leaves no problem line, unlike an
  // unknown key in the file.
  EXPECT_FALSE(options::ParseEnvironmentValue("ORVANE_GL_RESOLUTION", "1", 1, set));
  // One character over the limit. The problem line then leaves the value out, while the short bad
  // value "lots" is quoted.
  const std::string longValue(1024, '1');
  EXPECT_TRUE(options::ParseEnvironmentValue("ORVANE_GL_ANISOTROPY", longValue.data(), longValue.size(), set));
  // The explicit length keeps the NUL and the letter after it in the value, so it is refused as
  // "o?n" and vsync stays off.
  EXPECT_TRUE(options::ParseEnvironmentValue("ORVANE_GL_VSYNC", "o\0n", 3, set));
  // Modes are replaced as a whole list, and anisotropy keeps the file's 4 after two bad values.
  // Problem lines stand in the order of the calls.
  EXPECT_EQ(Summary(set), "modes=1920x1080 ,desktop vsync=off anisotropy=4 "
                          "| Option: ORVANE_GL_ANISOTROPY = lots ignored (not a whole number from 1 to 1024) "
                          "| Option: ORVANE_GL_ANISOTROPY ignored (longer than 1023 characters) "
                          "| Option: ORVANE_GL_VSYNC = o?n ignored (not on or off) ");
}

}  // namespace
