// Player options: the parser of the option file and variables, their log
// lines, and what a mode list and a new context take from them.
#include "driver/options.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "capture/capture.h"
#include "platform/gl.h"

namespace options {
namespace {

using driver::LogMessage;

// ---- Text ---------------------------------------------------------------------------
struct Text {
  // A view into bytes owned elsewhere, such as the file buffer. It has no terminator and may hold
  // NULs, so code that reads it goes by the length and not by strlen.
  const char *data;
  std::size_t length;
};

// A line feed is left out because ParseOptionText splits lines on it. A stray carriage return does
// count, so Trim removes it at either end.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Moves the ends of the view inward without copying or writing. Text that is all blanks comes back
// with length 0, which callers test for.
Text Trim(Text text) {
  while (text.length > 0 && IsBlank(text.data[0])) {
    ++text.data;
    --text.length;
  }
  while (text.length > 0 && IsBlank(text.data[text.length - 1])) --text.length;
  return text;
}

// Lowers the text but not `word`, so `word` must be given in lower case: "ON" matches "on", but
// nothing would match "On". Comparing lengths first keeps the loop inside both strings and rejects
// prefixes.
bool EqualsNoCase(Text text, const char *word) {
  const std::size_t length = std::strlen(word);
  if (text.length != length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (Lower(text.data[i]) != word[i]) return false;
  return true;
}

// Values never hold '#' or ';', so either starts a comment after the value.
Text CutComment(Text text) {
  // Cuts at the first mark and trims again, since blanks before the comment now end the value: "on
  // ; note" gives "on". A value that starts with a mark becomes empty, which SetValue reports as
  // no value.
  for (std::size_t i = 0; i < text.length; ++i)
    if (text.data[i] == '#' || text.data[i] == ';') return Trim({text.data, i});
  return text;
}

// A piece of a player's file as a log line shows it: printable ASCII only,
// cut with "..." after kQuoteLength characters.
constexpr std::size_t kQuoteLength = 40;
struct Quoted {
  // Room for 40 characters, the three dots and the terminator.
  char text[kQuoteLength + 4];
};
Quoted Quote(Text text) {
  // Zero-filled, so text that is not cut is already terminated.
  Quoted quoted{};
  const std::size_t shown = text.length < kQuoteLength ? text.length : kQuoteLength;
  for (std::size_t i = 0; i < shown; ++i) {
    const char c = text.data[i];
    // Bytes above 0x7E fail this test whether plain char is signed or not: they are then either
    // negative or too large. A player's file therefore cannot put control characters into the log
    // through a quote.
    quoted.text[i] = c >= 0x20 && c <= 0x7E ? c : '?';
  }
  // Copies four bytes, the dots with their terminator. Text of exactly 40 characters is shown
  // whole, without dots.
  if (shown < text.length) std::memcpy(quoted.text + shown, "...", 4);
  return quoted;
}

// A decimal number without sign, saturated far above every limit so that no
// length of digits overflows; false when the text is not all digits.
constexpr int kSaturated = 1000000;
// `value` may hold a partial result after a false return, so callers test the result before using
// it. Leading zeros are accepted: "016" gives 16.
bool ParseNumber(Text text, int &value) {
  if (text.length == 0) return false;
  value = 0;
  for (std::size_t i = 0; i < text.length; ++i) {
    if (!IsDigit(text.data[i])) return false;
    value = value * 10 + (text.data[i] - '0');
    // Clamping after each digit keeps the next step at 10000009 or less, well inside an int.
    // "99999999999" ends as 1000000, which the callers' range checks then reject like any other
    // number that is too large.
    if (value > kSaturated) value = kSaturated;
  }
  return true;
}

constexpr char kTooLong[] = "longer than 1023 characters";
// The message spells the limit out in digits, so the two must change together. The range texts
// further down, such as "1 to 16384", also repeat constants and need the same care.
static_assert(kMaxLineLength == 1023, "the text above");

// ---- Problem lines --------------------------------------------------------------------
__attribute__((format(printf, 3, 4))) void Note(OptionSet &set, const char *why, const char *whatFormat, ...) {
  // Once the list is full noteCount stays put, which keeps the index below in bounds, and
  // droppedNotes grows instead. The sum of both therefore rises with each problem, and
  // ParseEnvironmentValue relies on that to detect one.
  if (set.noteCount == kMaxNotes) {
    ++set.droppedNotes;
    return;
  }
  char what[96];
  va_list args;
  va_start(args, whatFormat);
  std::vsnprintf(what, sizeof what, whatFormat, args);
  va_end(args);
  // Both formatting steps cut what does not fit, so a long name or reason shortens the line and
  // does not overrun its slot.
  std::snprintf(set.notes[set.noteCount++], kNoteSize, "Option: %s ignored (%s)", what, why);
}

// ---- Values -----------------------------------------------------------------------------
// `label` names the option as the player wrote it: the key, or the variable.
void ParseVsync(Text value, const char *label, OptionSet &set) {
  // A bad word leaves set.vsync alone, so an earlier good value, for instance the file's, stays in
  // force. The other parsers of single values keep to the same rule.
  if (EqualsNoCase(value, "on")) {
    set.vsync = Vsync::kOn;
  } else if (EqualsNoCase(value, "off")) {
    set.vsync = Vsync::kOff;
  } else {
    Note(set, "not on or off", "%s = %s", label, Quote(value).text);
  }
}

void ParseAnisotropy(Text value, const char *label, OptionSet &set) {
  int level = 0;
  if (ParseNumber(value, level) && level >= 1 && level <= kMaxAnisotropy) {
    set.anisotropy = level;
  } else {
    Note(set, "not a whole number from 1 to 1024", "%s = %s", label, Quote(value).text);
  }
}

// A word of a fixed set, in any case: its index in `words`, or -1 after
// the problem line `why`.
template <std::size_t kCount>
int WordIndex(Text value, const char *const (&words)[kCount], const char *label, const char *why, OptionSet &set) {
  // The index is also the enum value for scaling and filter, so the order of the words matters as
  // much as their spelling.
  for (std::size_t i = 0; i < kCount; ++i)
    if (EqualsNoCase(value, words[i])) return static_cast<int>(i);
  Note(set, why, "%s = %s", label, Quote(value).text);
  return -1;
}

// The words of each players' display option, in the order of their enum
// (Fullscreen's from kSwitch), as the log shows them.
constexpr const char *kFullscreenWords[] = {"switch", "desktop"};
constexpr const char *kScalingWords[] = {"aspect", "integer", "stretch"};
constexpr const char *kFilterWords[] = {"linear", "nearest"};
constexpr char kOffWord[] = "off";
// Kept apart from 0, which means not set: "off" is a choice of the player and gets its own log
// line, while 0 logs nothing.
constexpr int kOff = -1;  // msaa or max_fps set to "off"

void ParseFullscreen(Text value, const char *label, OptionSet &set) {
  const int index = WordIndex(value, kFullscreenWords, label, "not desktop or switch", set);
  // kUnset takes the value 0, so indices shift by one: "switch" is index 0 and becomes kSwitch
  // (1), "desktop" is index 1 and becomes kDesktop (2). LogDisplayOptions subtracts the one again.
  if (index >= 0) set.display.fullscreen = static_cast<Fullscreen>(index + 1);
}

void ParseScaling(Text value, const char *label, OptionSet &set) {
  const int index = WordIndex(value, kScalingWords, label, "not aspect, integer or stretch", set);
  if (index < 0) return;
  set.display.scaling = static_cast<Scaling>(index);
  // kAspect is also the default, so the value alone could not tell "scaling = aspect" from a key
  // that is absent. The flag records that the player chose it; filterSet does the same for the
  // filter.
  set.display.scalingSet = true;
}

void ParseScalingFilter(Text value, const char *label, OptionSet &set) {
  const int index = WordIndex(value, kFilterWords, label, "not linear or nearest", set);
  if (index < 0) return;
  set.display.filter = static_cast<ScalingFilter>(index);
  set.display.filterSet = true;
}

void ParseRenderScale(Text value, const char *label, OptionSet &set) {
  int scale = 0;
  if (ParseNumber(value, scale) && scale >= 1 && scale <= kMaxRenderScale) {
    set.display.renderScale = scale;
  } else {
    Note(set, "not a whole number from 1 to 4", "%s = %s", label, Quote(value).text);
  }
}

void ParseMsaa(Text value, const char *label, OptionSet &set) {
  int samples = 0;
  if (EqualsNoCase(value, kOffWord)) {
    set.display.msaa = kOff;
  } else if (ParseNumber(value, samples) && (samples == 2 || samples == 4 || samples == 8 || samples == 16)) {
    set.display.msaa = samples;
  } else {
    Note(set, "not 2, 4, 8, 16 or off", "%s = %s", label, Quote(value).text);
  }
}

void ParseMaxFps(Text value, const char *label, OptionSet &set) {
  int rate = 0;
  if (EqualsNoCase(value, kOffWord)) {
    set.display.maxFps = kOff;
  } else if (ParseNumber(value, rate) && rate >= kMinFrameRate && rate <= kMaxFrameRate) {
    set.display.maxFps = rate;
  } else {
    Note(set, "not a whole number from 10 to 1000 or off", "%s = %s", label, Quote(value).text);
  }
}

// One entry of a modes list: "desktop" or WIDTHxHEIGHT.
bool ParseModeEntry(Text entry, const char *label, OptionSet &set, RequestedMode &mode) {
  if (EqualsNoCase(entry, "desktop")) {
    // The size stays 0x0 here, because ResolveModes looks the desktop up later and fills it in.
    mode = {0, 0, true};
    return true;
  }
  // The first x in either case splits the entry. For "640x480" cross is 3, giving "640" and the 7
  // - 3 - 1 = 3 characters "480". In "640x480x2" the second part is "480x2", which is not a
  // number, so the entry is refused.
  std::size_t cross = 0;
  while (cross < entry.length && Lower(entry.data[cross]) != 'x') ++cross;
  int width = 0;
  int height = 0;
  if (cross == entry.length || !ParseNumber({entry.data, cross}, width) ||
      !ParseNumber({entry.data + cross + 1, entry.length - cross - 1}, height)) {
    Note(set, "not WIDTHxHEIGHT or desktop", "%s %s", label, Quote(entry).text);
    return false;
  }
  // Must come before the casts below: a saturated 1000000 would wrap in 16 bits and could pass as
  // a plausible size, while the 16384 allowed here fits.
  if (width < 1 || height < 1 || width > kMaxModeSize || height > kMaxModeSize) {
    Note(set, "sizes are 1 to 16384", "%s %s", label, Quote(entry).text);
    return false;
  }
  mode = {static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), false};
  return true;
}

// Entries are separated by commas and blanks. The good ones replace the
// modes set before; a list without one leaves them as they were.
void ParseModes(Text value, const char *label, OptionSet &set) {
  // Collected apart from `set`, so that a list without a usable entry does not disturb the modes
  // already there.
  RequestedMode modes[kMaxRequestedModes] = {};
  int count = 0;
  std::size_t at = 0;
  while (at < value.length) {
    if (value.data[at] == ',' || IsBlank(value.data[at])) {
      ++at;
      continue;
    }
    // data[at] is not a separator here, so the entry has at least one character and the outer loop
    // moves on. Blanks split too: "640 x 480" is read as three entries, each reported as bad.
    std::size_t end = at;
    while (end < value.length && value.data[end] != ',' && !IsBlank(value.data[end])) ++end;
    const Text entry{value.data + at, end - at};
    at = end;
    // Tested before modes[count] is used, which keeps the index in range. Each further entry gets
    // its own problem line, even one that is malformed.
    if (count == kMaxRequestedModes) {
      Note(set, "more than 32 modes", "%s %s", label, Quote(entry).text);
      continue;
    }
    // A refused entry does not advance count, so the next one reuses its slot and the good modes
    // stay contiguous and in order.
    if (ParseModeEntry(entry, label, set, modes[count])) ++count;
  }
  if (count == 0) return;
  std::memcpy(set.modes, modes, sizeof modes);
  set.modeCount = count;
}

// A file name, relative to the current directory; kept as written.
void ParseCapture(Text value, const char *, OptionSet &set) {
  // There is no length check here: both callers of SetValue refuse input above kMaxLineLength
  // first, and the buffer has one byte more for the terminator.
  std::memcpy(set.capture, value.data, value.length);
  set.capture[value.length] = '\0';
}

struct OptionKey {
  const char *key;
  const char *variable;
  void (*parse)(Text value, const char *label, OptionSet &set);
};
// A row's position is used in three more places: the index into kEnvironmentVariables, the bit in
// fromEnvironment, and the numbers passed to SourceOf and LogCount. Moving a row means changing
// all of them, and the assertion below compares the counts but not the order.
constexpr OptionKey kKeys[] = {
    {"modes", kEnvironmentVariables[0], ParseModes},
    {"vsync", kEnvironmentVariables[1], ParseVsync},
    {"anisotropy", kEnvironmentVariables[2], ParseAnisotropy},
    {"capture", kEnvironmentVariables[3], ParseCapture},
    {"fullscreen", kEnvironmentVariables[4], ParseFullscreen},
    {"scaling", kEnvironmentVariables[5], ParseScaling},
    {"scaling_filter", kEnvironmentVariables[6], ParseScalingFilter},
    {"render_scale", kEnvironmentVariables[7], ParseRenderScale},
    {"msaa", kEnvironmentVariables[8], ParseMsaa},
    {"max_fps", kEnvironmentVariables[9], ParseMaxFps},
};
static_assert(std::size(kKeys) == std::size(kEnvironmentVariables), "one variable per key");

void SetValue(const OptionKey &option, const char *label, Text value, OptionSet &set) {
  // Handled here for all keys, so the parsers can count on at least one character. "vsync =" is a
  // problem line and does not reset vsync.
  if (value.length == 0) {
    Note(set, "no value", "%s", label);
    return;
  }
  option.parse(value, label, set);
}

// ---- File lines -------------------------------------------------------------------------
struct FileCursor {
  unsigned long line = 0;
  // Starts false, so keys ahead of the first section header are read as well.
  bool inOtherSection = false;  // keys under a section other than [renderer] are skipped
};

void ParseSection(Text line, FileCursor &cursor, OptionSet &set) {
  // Also catches a line holding just "[", whose last character is the bracket itself. Past this
  // test the length is at least 2, so length - 2 below cannot wrap. A header refused here leaves
  // the current section as it was.
  if (line.data[line.length - 1] != ']') {
    Note(set, "'[' without ']'", "line %lu", cursor.line);
    return;
  }
  const Text name = Trim({line.data + 1, line.length - 2});
  cursor.inOtherSection = !EqualsNoCase(name, "renderer");
  if (cursor.inOtherSection) Note(set, "only [renderer] is read", "section [%s]", Quote(name).text);
}

void ParseLine(Text line, FileCursor &cursor, OptionSet &set) {
  // Measured before trimming, so blanks at the ends count towards the limit.
  if (line.length > kMaxLineLength) {
    Note(set, kTooLong, "line %lu", cursor.line);
    return;
  }
  line = Trim(line);
  if (line.length == 0 || line.data[0] == '#' || line.data[0] == ';') return;
  if (line.data[0] == '[') {
    ParseSection(line, cursor, set);
    return;
  }
  if (cursor.inOtherSection) return;
  // Splits at the first '=', so a value may contain more of them, as a capture file name might.
  const auto *equals = static_cast<const char *>(std::memchr(line.data, '=', line.length));
  if (equals == nullptr) {
    Note(set, "no '='", "line %lu", cursor.line);
    return;
  }
  const Text key = Trim({line.data, static_cast<std::size_t>(equals - line.data)});
  // For "vsync = on ; note" the '=' is at index 6, the key is "vsync" and the value "on". Comments
  // are cut from file values alone: an environment value reaches SetValue with its '#' and ';'
  // intact.
  const Text value = CutComment(Trim({equals + 1, line.length - static_cast<std::size_t>(equals - line.data) - 1}));
  for (const OptionKey &option : kKeys) {
    if (!EqualsNoCase(key, option.key)) continue;
    SetValue(option, option.key, value, set);
    return;
  }
  if (key.length == 0) {
    Note(set, "no key before '='", "line %lu", cursor.line);
  } else {
    Note(set, "unknown key", "%s", Quote(key).text);
  }
}

// ---- The library's options --------------------------------------------------------------
OptionSet gOptions;
char gFileBytes[kMaxFileBytes];
bool gLogged = false;
bool gSwapNoted = false;
bool gAnisotropyNoted = false;
bool gAnisotropyLowered = false;

// " (from VARIABLE)" for an option the environment set, else "".
struct Source {
  char text[40];
};
Source SourceOf(int option) {
  Source source{};
  // The longest name has 24 characters, so " (from ...)" takes 32 and fits. The result is returned
  // by value, and its text lasts until the log call that uses it is done.
  if (gOptions.fromEnvironment & (1u << option))
    std::snprintf(source.text, sizeof source.text, " (from %s)", kEnvironmentVariables[option]);
  return source;
}

constexpr int kExtraCapacity = driver::kModeListCapacity - driver::kModeCount;
driver::ModeSize gExtraModes[kExtraCapacity];
int gExtraCount = 0;

// Why a file that is there gives no options, by platform::FileRead.
constexpr const char *kFileProblems[] = {nullptr, nullptr, "not a regular file", "larger than 16384 bytes",
                                         "cannot be read"};
static_assert(static_cast<int>(platform::FileRead::kFailed) == 4, "one text per result");

void LoadFile() {
  std::size_t length = 0;
  const platform::FileRead result = platform::ReadWholeFile(kFileName, gFileBytes, sizeof gFileBytes, length);
  // Parses after a complete read only, so a buffer filled in part cannot supply options.
  if (result == platform::FileRead::kRead) ParseOptionText(gFileBytes, length, gOptions);
  const char *problem = kFileProblems[static_cast<int>(result)];
  if (problem != nullptr) Note(gOptions, problem, "%s", kFileName);
}

// An empty variable counts as unset, as shells make it easy to leave one so.
void LoadEnvironment() {
  for (const char *variable : kEnvironmentVariables) {
    char value[kMaxLineLength + 1];
    const long length = platform::ReadEnvironment(variable, value, sizeof value);
    // Skipping here also avoids the "no value" line that SetValue would write for an empty value.
    if (length <= 0) continue;
    ParseEnvironmentValue(variable, value, static_cast<std::size_t>(length), gOptions);
  }
}

// Looks through the built-in sizes and the extras added so far, so the second of two equal entries
// is refused, as is a desktop size that was already listed.
bool InModeList(driver::ModeSize size) {
  for (const driver::ModeSize &listed : driver::kModeSizes)
    if (listed.width == size.width && listed.height == size.height) return true;
  for (int i = 0; i < gExtraCount; ++i)
    if (gExtraModes[i].width == size.width && gExtraModes[i].height == size.height) return true;
  return false;
}

// The extra modes in the order given, each logged when it cannot be added;
// then the list in force on one line.
void ResolveModes() {
  driver::ModeSize desktop{0, 0};
  bool desktopLooked = false;
  bool desktopKnown = false;
  // An entry takes at most 13 characters, as in ", 16384x16384", so 14 for each leaves room for
  // the terminator.
  char inForce[kExtraCapacity * 14] = {};
  std::size_t used = 0;
  for (int i = 0; i < gOptions.modeCount; ++i) {
    const RequestedMode &requested = gOptions.modes[i];
    driver::ModeSize size{requested.width, requested.height};
    char name[32];
    if (requested.desktop) {
      // The desktop is asked for once, even when the list names it several times, and a failed
      // lookup is remembered as well.
      if (!desktopLooked) desktopKnown = platform::DesktopSize(desktop.width, desktop.height);
      desktopLooked = true;
      if (!desktopKnown) {
        LogMessage("Option: modes desktop ignored (the desktop size is unknown)\n");
        continue;
      }
      size = desktop;
      std::snprintf(name, sizeof name, "desktop (%dx%d)", size.width, size.height);
    } else {
      std::snprintf(name, sizeof name, "%dx%d", size.width, size.height);
    }
    const char *problem = nullptr;
    // Parsed sizes have passed this limit already; it matters for the desktop's size, which comes
    // from the platform. A duplicate is reported as such even when the list is full, because that
    // test comes first.
    if (size.width > kMaxModeSize || size.height > kMaxModeSize) problem = "sizes are 1 to 16384";
    else if (InModeList(size)) problem = "already in the mode list";
    else if (gExtraCount == kExtraCapacity) problem = "the mode list is full";
    if (problem != nullptr) {
      LogMessage("Option: modes %s ignored (%s)\n", name, problem);
      continue;
    }
    gExtraModes[gExtraCount++] = size;
    const int written = std::snprintf(inForce + used, sizeof inForce - used, "%s%dx%d", used == 0 ? "" : ", ", size.width,
                                      size.height);
    if (written > 0) used += static_cast<std::size_t>(written);
  }
  if (gExtraCount > 0) LogMessage("Option: modes = %s%s\n", inForce, SourceOf(0).text);
}

void ApplySwapInterval() {
  const int interval = gOptions.vsync == Vsync::kOn ? 1 : 0;
  // Runs for each new context, but the log line appears once. gSwapNoted mutes the message and
  // does not stop later attempts.
  if (platform::SetSwapInterval(driver::gState.deviceContext, interval) || gSwapNoted) return;
  gSwapNoted = true;
  LogMessage("Option: vsync ignored (the driver has no swap control)\n");
}

// The level this context's uploads set: the option's, up to the driver's
// largest; none without the extension.
constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF;
void FindAnisotropy() {
  // Cleared first, so a context without the extension does not keep the level of the one before
  // it.
  driver::gState.textureAnisotropy = 0.0f;
  const auto *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  if (!platform::ListsExtension(extensions, "GL_EXT_texture_filter_anisotropic") &&
      !platform::ListsExtension(extensions, "GL_ARB_texture_filter_anisotropic")) {
    if (!gAnisotropyNoted) LogMessage("Option: anisotropy ignored (the driver has no GL_EXT_texture_filter_anisotropic)\n");
    gAnisotropyNoted = true;
    return;
  }
  // A failed query leaves this at 0, and the level then becomes 0 as well, meaning none.
  GLfloat largest = 0.0f;
  glGetFloatv(kMaxTextureMaxAnisotropy, &largest);
  const auto level = static_cast<GLfloat>(gOptions.anisotropy);
  // With 1024 asked for and a driver limit of 16 this gives 16; with 8 asked for it stays 8.
  driver::gState.textureAnisotropy = level < largest ? level : largest;
  // The level the uploads really take, once, where the driver's is lower.
  if (level > largest && largest >= 1.0f && !gAnisotropyLowered) {
    gAnisotropyLowered = true;
    LogMessage("Option: anisotropy = %d (the driver's largest; %d was asked for)\n", static_cast<int>(largest),
               gOptions.anisotropy);
  }
}

// A count or "off".
void LogCount(const char *key, int value, int option) {
  // Zero matches neither branch, so an option that is not set leaves no line.
  if (value == kOff) {
    LogMessage("Option: %s = off%s\n", key, SourceOf(option).text);
  } else if (value > 0) {
    LogMessage("Option: %s = %d%s\n", key, value, SourceOf(option).text);
  }
}

void LogDisplayOptions(const DisplayOptions &display) {
  if (display.fullscreen != Fullscreen::kUnset)
    LogMessage("Option: fullscreen = %s%s\n", kFullscreenWords[static_cast<int>(display.fullscreen) - 1],
               SourceOf(4).text);
  if (display.scalingSet)
    LogMessage("Option: scaling = %s%s\n", kScalingWords[static_cast<int>(display.scaling)], SourceOf(5).text);
  if (display.filterSet)
    LogMessage("Option: scaling_filter = %s%s\n", kFilterWords[static_cast<int>(display.filter)], SourceOf(6).text);
  LogCount("render_scale", display.renderScale, 7);
  LogCount("msaa", display.msaa, 8);
  LogCount("max_fps", display.maxFps, 9);
}

}  // namespace

void ParseOptionText(const char *bytes, std::size_t length, OptionSet &result) {
  constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
  // Skips a UTF-8 byte order mark, which would otherwise become part of the first key and make it
  // unknown.
  std::size_t at = length >= 3 && std::memcmp(bytes, kByteOrderMark, 3) == 0 ? 3 : 0;
  FileCursor cursor;
  while (at < length) {
    ++cursor.line;
    const auto *newline = static_cast<const char *>(std::memchr(bytes + at, '\n', length - at));
    // The last line may lack a line feed and then ends at `length`. In that case `at` becomes
    // length + 1 below, which ends the loop without reading further.
    const std::size_t end = newline != nullptr ? static_cast<std::size_t>(newline - bytes) : length;
    Text line{bytes + at, end - at};
    // Dropped before ParseLine measures the line, so a Windows line end does not count towards the
    // limit.
    if (line.length > 0 && line.data[line.length - 1] == '\r') --line.length;
    ParseLine(line, cursor, result);
    at = end + 1;
  }
}

namespace {
// Whether the options in force differ from `before`: a value was taken.
bool Changed(const OptionSet &before, const OptionSet &after) {
  if (before.modeCount != after.modeCount || before.vsync != after.vsync || before.anisotropy != after.anisotropy)
    return true;
  for (int i = 0; i < after.modeCount; ++i) {
    const RequestedMode &a = before.modes[i];
    const RequestedMode &b = after.modes[i];
    if (a.width != b.width || a.height != b.height || a.desktop != b.desktop) return true;
  }
  return false;
}
}  // namespace

bool ParseEnvironmentValue(const char *variable, const char *value, std::size_t length, OptionSet &result) {
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    const OptionKey &option = kKeys[i];
    if (std::strcmp(variable, option.variable) != 0) continue;
    // Returns before reading `value`, so the bytes are not touched when the length is over the
    // limit. The result is still true, since it tells whether the name is known and not whether
    // the value was good.
    if (length > kMaxLineLength) {
      Note(result, kTooLong, "%s", variable);
      return true;
    }
    const int notes = result.noteCount + result.droppedNotes;
    // A modes list can both take effect and add problem lines: "800x600, bad" does. The note count
    // alone would then hide that the environment set it, so the old options are kept for
    // comparison. The other parsers either set their option or report a problem.
    const OptionSet before = result;
    SetValue(option, variable, Trim({value, length}), result);
    // A good value is in force whether or not it equals the file's.
    if (Changed(before, result) || result.noteCount + result.droppedNotes == notes) result.fromEnvironment |= 1u << i;
    return true;
  }
  return false;
}

void Load() {
  gOptions = OptionSet{};
  LoadFile();
  LoadEnvironment();
  // The capture starts after both sources are read, so a file name that the environment replaced
  // is not opened.
  if (gOptions.capture[0] == '\0') return;
  const char *problem = capture::Start(gOptions.capture);
  if (problem != nullptr) {
    Note(gOptions, problem, "capture = %s", Quote({gOptions.capture, std::strlen(gOptions.capture)}).text);
    // Emptied so that LogOnce does not list a capture that did not start.
    gOptions.capture[0] = '\0';
  }
}

void LogOnce() {
  if (gLogged) return;
  // Set before the work, because ResolveModes appends to gExtraModes and a second run would
  // process the same entries again.
  gLogged = true;
  // The note is passed as an argument and not as the format, since it can quote percent signs from
  // the player's text.
  for (int i = 0; i < gOptions.noteCount; ++i) LogMessage("%s\n", gOptions.notes[i]);
  if (gOptions.droppedNotes > 0)
    LogMessage("Option: %d more problems ignored (only the first %d are listed)\n", gOptions.droppedNotes, kMaxNotes);
  ResolveModes();
  if (gOptions.vsync != Vsync::kUnset)
    LogMessage("Option: vsync = %s%s\n", gOptions.vsync == Vsync::kOn ? "on" : "off", SourceOf(1).text);
  if (gOptions.anisotropy > 0) LogMessage("Option: anisotropy = %d%s\n", gOptions.anisotropy, SourceOf(2).text);
  if (gOptions.capture[0] != '\0') LogMessage("Option: capture = %s%s\n", gOptions.capture, SourceOf(3).text);
  LogDisplayOptions(gOptions.display);
}

// Refers to gOptions itself, so a reference kept by a caller sees what a later Load writes.
const DisplayOptions &Display() { return gOptions.display; }

int ExtraModeCount() { return gExtraCount; }
// The index is not checked: it must be at least 0 and below ExtraModeCount, which is 0 until
// LogOnce has resolved the list.
driver::ModeSize ExtraMode(int index) { return gExtraModes[index]; }

void ApplyToNewContext() {
  // Needs the new context to be current, as FindAnisotropy queries GL. An unset vsync leaves the
  // swap interval untouched, and a level of 1 means plain filtering, so no query is made for it.
  if (gOptions.vsync != Vsync::kUnset) ApplySwapInterval();
  if (gOptions.anisotropy > 1) FindAnisotropy();
}

}  // namespace options
