// The debug mode: log lines for host mistakes that the library otherwise
// survives silently. Off unless ORVANE_GL_DEBUG is 1 when the library loads.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"

namespace driver {
namespace {

// Turns a host mistake into a log line, at most once per kind between two mode sets. The checks
// compare the phase, the calling thread, the window and pointer arguments with what a call needs,
// then pass a kind and the call's name to DebugReport, which takes the format from a table indexed
// by kind and marks the kind in a bit mask. SetMode moves the shared phase to kNone, then to
// kReady once it succeeds, so a set that fails in between leaves kNone behind. These functions
// don't test whether the mode is on; callers do that first.
struct DebugLine {
  DebugKind kind;
  const char *format;  // the call name first, then the kind's own values
};

// One line per kind, in the order of DebugKind.
constexpr std::array<DebugLine, static_cast<std::size_t>(DebugKind::kCount)> kDebugLines = {{
    {DebugKind::kBeforeModeSet, "Debug: %s() before a successful SetMode()\n"},
    {DebugKind::kAfterShutdown, "Debug: %s() after Shutdown()\n"},
    {DebugKind::kOtherThread, "Debug: %s() on another thread than the one that set the mode\n"},
    {DebugKind::kNullPointer, "Debug: %s() with a null %s\n"},
    {DebugKind::kNoWindow, "Debug: %s() for a window that %s\n"},
    {DebugKind::kNoPalette, "Debug: %s() of a paletted texture before any SetPalette()\n"},
    {DebugKind::kNullTexels, "Debug: %s() of a texture record with null data\n"},
    {DebugKind::kZeroSize, "Debug: %s() of a %dx%d texture: a side is 0\n"},
    {DebugKind::kNotPowerOfTwo, "Debug: %s() of a %dx%d texture: a side is not a power of two\n"},
    {DebugKind::kStaleName, "Debug: %s() of a record whose textureName %u is not in the cache (zero it before first use)\n"},
    {DebugKind::kCopiedRecord, "Debug: %s() of a record that is not the one cached under textureName %u (a copy of a cached record)\n"},
    {DebugKind::kChangedRecord, "Debug: %s() found the textureName or cacheNext of the record cached under %u written by the host (leave both alone until a flush)\n"},
    {DebugKind::kUnknownSpecial, "Debug: %s() with the unknown id %u\n"},
    {DebugKind::kUnknownFilter, "Debug: %s() with the unknown filter mode %d\n"},
    {DebugKind::kFewVertices, "Debug: %s() with %u vertices: a fan needs at least 3\n"},
    {DebugKind::kFadeUncoloured,
     "Debug: %s() of a faded polygon without DRAW_MODULATE or a surface: it is dropped when hidden, never faded\n"},
    {DebugKind::kBadVertexIndex,
     "Debug: %s() with the vertex index %d in command %d, outside the frame's readable vertices: the model is not drawn\n"},
    {DebugKind::kNoEndMarker,
     "Debug: %s() with a command list that runs into unreadable memory at command %d, before its end (a count of 0): "
     "the model is not drawn\n"},
    {DebugKind::kOtherDepth, "Debug: %s() with bytesPerPixel %d where the desktop has %d\n"},
    {DebugKind::kSecondShutdown, "Debug: %s() a second time\n"},
    {DebugKind::kWindowGone, "Debug: %s() after the window was destroyed\n"},
}};
// Guards the lookup by index in DebugReport. A 22nd kind added without a line would leave entry 21
// zero-initialised: its kind 0 differs from 21, and the build stops.
constexpr bool LinesInKindOrder() {
  for (std::size_t i = 0; i < kDebugLines.size(); ++i)
    if (static_cast<std::size_t>(kDebugLines[i].kind) != i) return false;
  return true;
}
static_assert(LinesInKindOrder(), "kDebugLines follows DebugKind");

// kOtherThread is 2, so its bit is 1 << 2 = 4.
constexpr std::uint32_t Bit(DebugKind kind) { return 1u << static_cast<unsigned>(kind); }

// Without the phase test, a call made while there is no context would count as one from another
// thread, since OnContextThread() is false then.
bool OnOtherThread() { return gState.debug.phase == ContextPhase::kReady && !OnContextThread(); }
}  // namespace

void DebugReadEnvironment() {
  // The buffer is uninitialised, so value[0] is read only after the result has proved to be 1.
  char value[2];
  gState.debug.enabled = platform::ReadEnvironment("ORVANE_GL_DEBUG", value, sizeof value) == 1 && value[0] == '1';
}

// The compiler can't match the arguments to a format taken from the table: a caller must pass
// exactly the types its kind's placeholders name.
__attribute__((noinline, cold)) void DebugReport(DebugKind kind, ...) {
  if (gState.debug.reported & Bit(kind)) return;
  gState.debug.reported |= Bit(kind);
  // The format is the table's: the line is formatted here and goes to the
  // log as one ready text.
  char line[kLogBufferSize];
  va_list args;
  va_start(args, kind);
  std::vsnprintf(line, sizeof line, kDebugLines[static_cast<std::size_t>(kind)].format, args);
  va_end(args);
  // Passed as an argument, so a percent sign within the finished line isn't read as a placeholder.
  LogMessage("%s", line);
}

__attribute__((noinline, cold)) void DebugCheckThread(const char *call, bool present, const char *argument) {
  if (OnOtherThread()) DebugReport(DebugKind::kOtherThread, call);
  if (!present) DebugReport(DebugKind::kNullPointer, call, argument);
}

// The phase and thread reports exclude each other, because the thread check needs kReady; a null
// argument is reported in any phase.
__attribute__((noinline, cold)) void DebugCheckCall(const char *call, bool present, const char *argument) {
  if (gState.debug.phase == ContextPhase::kNone) DebugReport(DebugKind::kBeforeModeSet, call);
  if (gState.debug.phase == ContextPhase::kShutDown) DebugReport(DebugKind::kAfterShutdown, call);
  DebugCheckThread(call, present, argument);
}

bool DebugReported(DebugKind kind) { return (gState.debug.reported & Bit(kind)) != 0; }

__attribute__((noinline, cold)) void DebugCheckWindow(const char *call) {
  // Shutdown relies on the phase test: a second call finds kShutDown and asks nothing about the
  // window.
  if (gState.debug.phase != ContextPhase::kReady || DebugReported(DebugKind::kWindowGone)) return;
  if (!platform::WindowExists(gState.window)) DebugReport(DebugKind::kWindowGone, call);
}

__attribute__((noinline, cold)) void DebugModeSetStart(const HostVideoRecord *video) {
  // Cleared before the checks, so this call's own mistakes are logged afresh, even when SetMode
  // then refuses the record.
  gState.debug.reported = 0;
  DebugCheckThread("SetMode", video != nullptr, "video record");
}

// Past the refusals that leave the earlier mode working (no record, a size
// the window system cannot hold): from here on the old context is gone.
__attribute__((noinline, cold)) void DebugModeSetProceeds(const HostVideoRecord &video) {
  gState.debug.phase = ContextPhase::kNone;
  if (!platform::WindowExists(video.window)) DebugReport(DebugKind::kNoWindow, "SetMode", platform::kMissingWindow);
  // A failed query gives no desktop depth to compare with.
  const int desktop = platform::DesktopBitsPerPixel() / 8;
  // A 32-bit desktop gives 4, so a record with 2 is reported with both numbers.
  if (desktop > 0 && video.bytesPerPixel != desktop)
    DebugReport(DebugKind::kOtherDepth, "SetMode", static_cast<int>(video.bytesPerPixel), desktop);
}

// SetMode stores contextThread before this call; the thread check compares against it as soon as
// the phase is kReady.
__attribute__((noinline, cold)) void DebugModeSetDone() { gState.debug.phase = ContextPhase::kReady; }

__attribute__((noinline, cold)) void DebugShutdown() {
  DebugCheckThread("Shutdown");
  if (gState.debug.phase == ContextPhase::kShutDown) DebugReport(DebugKind::kSecondShutdown, "Shutdown");
  DebugCheckWindow("Shutdown");
  // Set last, since the checks above need the phase as the host's call found it.
  gState.debug.phase = ContextPhase::kShutDown;
}

}  // namespace driver
