// Player options: extra display modes, the swap interval, anisotropic
// texture filtering and the players' display (full screen on the desktop,
// its scaling, supersampling, multisampling, a frame cap), set outside the
// host in "orvane_gl.ini" (beside the log) and in ORVANE_GL_* environment
// variables, which win over the file.
//
// Nothing here is in force unless a player sets it: with no option the mode
// list, the log and the GL calls are those of the library without options.
//
// Timing: the file and the environment are read once, at load, right after
// the log was created. Their log lines (problems first, then one line per
// option in force, naming the variable that gave a value) are written at the
// first Init, right after its version line, or at the first GetModeList when
// no Init came before it. The size named by `desktop` is looked up then too.
// An anisotropy level above the driver's is logged at the first mode set
// with the level the uploads take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/driver.h"

namespace options {

inline constexpr char kFileName[] = "orvane_gl.ini";
// A larger file is ignored whole (one log line): a cut file could end in the
// middle of a value and put a wrong one in force.
inline constexpr std::size_t kMaxFileBytes = 16384;
// Longer lines (not counting the line end) are ignored, one log line each;
// room for a list of every extra mode the list can take.
inline constexpr std::size_t kMaxLineLength = 1023;
// Widths and heights of extra modes are 1 to this.
inline constexpr int kMaxModeSize = 16384;
// Entries a `modes` value may name; the mode list takes at most
// driver::kModeListCapacity - driver::kModeCount of them.
inline constexpr int kMaxRequestedModes = driver::kModeListCapacity;
inline constexpr int kMaxAnisotropy = 1024;
inline constexpr int kMaxRenderScale = 4;
inline constexpr int kMinFrameRate = 10;
inline constexpr int kMaxFrameRate = 1000;
// Problem lines kept for the log; further ones are counted in one last line.
inline constexpr int kMaxNotes = 16;
inline constexpr int kNoteSize = 192;

enum class Vsync : std::int8_t { kUnset, kOff, kOn };
// A full-screen mode set switches the display (as without options) or covers
// the desktop at its own resolution.
enum class Fullscreen : std::int8_t { kUnset, kSwitch, kDesktop };
// How the frame fills a covered desktop: the largest rectangle of its
// aspect, the largest whole multiple, or all of it.
enum class Scaling : std::int8_t { kAspect, kInteger, kStretch };
enum class ScalingFilter : std::int8_t { kLinear, kNearest };

// The players' display as the options set it, with the defaults of unset keys.
struct DisplayOptions {
  Fullscreen fullscreen = Fullscreen::kUnset;
  bool scalingSet = false;
  Scaling scaling = Scaling::kAspect;
  bool filterSet = false;
  ScalingFilter filter = ScalingFilter::kLinear;
  int renderScale = 0;  // 0: not set (1)
  int msaa = 0;         // samples asked for; 0: not set, -1: off
  int maxFps = 0;       // frames per second; 0: not set, -1: off
};

// One entry of `modes`: a size, or the desktop's size (looked up later).
struct RequestedMode {
  std::uint16_t width;
  std::uint16_t height;
  bool desktop;
};

// What the option sources said: the options in force and the problem lines
// for the log, in the order they were found.
struct OptionSet {
  int modeCount = 0;  // 0: `modes` not set
  RequestedMode modes[kMaxRequestedModes] = {};
  Vsync vsync = Vsync::kUnset;
  int anisotropy = 0;  // 0: not set
  char capture[kMaxLineLength + 1] = {};  // the capture file; empty: not set
  DisplayOptions display;
  std::uint32_t fromEnvironment = 0;  // bit i: kEnvironmentVariables[i] set the option in force
  int noteCount = 0;
  int droppedNotes = 0;  // problems beyond kMaxNotes
  char notes[kMaxNotes][kNoteSize] = {};
};

// Parses the bytes of an option file into `result`, over the options it
// holds already. Pure: reads only bytes[0, length) (any bytes, NULs
// included, need not be terminated), writes only *result, allocates nothing,
// never fails. The entry point of the option file's fuzz target.
void ParseOptionText(const char *bytes, std::size_t length, OptionSet &result);

// Sets one option from an environment variable's value (length bytes, NULs
// included) over what `result` holds; `variable` is the variable's name, as
// the problem line names it. A bad value leaves the option as it was.
// False when `variable` is not one of the option variables.
bool ParseEnvironmentValue(const char *variable, const char *value, std::size_t length, OptionSet &result);

// The environment variable of each option, in the order they override.
inline constexpr const char *kEnvironmentVariables[] = {
    "ORVANE_GL_MODES",          "ORVANE_GL_VSYNC",        "ORVANE_GL_ANISOTROPY", "ORVANE_GL_CAPTURE",
    "ORVANE_GL_FULLSCREEN",     "ORVANE_GL_SCALING",      "ORVANE_GL_SCALING_FILTER", "ORVANE_GL_RENDER_SCALE",
    "ORVANE_GL_MSAA",           "ORVANE_GL_MAX_FPS"};

// ---- The library's use ---------------------------------------------------------
// Reads the file and the environment (at load, once the log exists), and
// starts the capture when one is asked for.
void Load();
// Writes the option lines to the log the first time it is called, after
// resolving `desktop`; later calls do nothing.
void LogOnce();

// The extra modes in force, after the eight listed ones; valid after LogOnce.
int ExtraModeCount();
driver::ModeSize ExtraMode(int index);

// End of a successful mode set: the swap interval, and the anisotropy level
// the driver allows for the uploads of this context.
void ApplyToNewContext();

// The players' display in force (read at load; the defaults without options).
const DisplayOptions &Display();
// Whether a full-screen mode set covers the desktop instead of switching.
inline bool FullscreenOnDesktop() { return Display().fullscreen == Fullscreen::kDesktop; }

}  // namespace options
