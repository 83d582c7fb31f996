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
    {DebugKind::kNoWindow, "Debug: %s() for a window that does not exist\n"},
    {DebugKind::kNoPalette, "Debug: %s() of a paletted texture before any SetPalette()\n"},
    {DebugKind::kNullTexels, "Debug: %s() of a texture record with null data\n"},
    {DebugKind::kZeroSize, "Debug: %s() of a %dx%d texture: a side is 0\n"},
    {DebugKind::kNotPowerOfTwo, "Debug: %s() of a %dx%d texture: a side is not a power of two\n"},
    {DebugKind::kStaleName, "Debug: %s() of a record whose textureName %u is not in the cache (zero it before first use)\n"},
    {DebugKind::kUnknownSpecial, "Debug: %s() with the unknown id %u\n"},
    {DebugKind::kUnknownFilter, "Debug: %s() with the unknown filter mode %d\n"},
}};
constexpr bool LinesInKindOrder() {
  for (std::size_t i = 0; i < kDebugLines.size(); ++i)
    if (static_cast<std::size_t>(kDebugLines[i].kind) != i) return false;
  return true;
}
static_assert(LinesInKindOrder(), "kDebugLines follows DebugKind");

constexpr std::uint32_t Bit(DebugKind kind) { return 1u << static_cast<unsigned>(kind); }

bool OnOtherThread() { return gState.debug.phase == ContextPhase::kReady && !OnContextThread(); }
}  // namespace

void DebugReadEnvironment() {
  char value[2];
  gState.debug.enabled = platform::ReadEnvironment("ORVANE_GL_DEBUG", value, sizeof value) == 1 && value[0] == '1';
}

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
  LogMessage("%s", line);
}

__attribute__((noinline, cold)) void DebugCheckThread(const char *call, bool present, const char *argument) {
  if (OnOtherThread()) DebugReport(DebugKind::kOtherThread, call);
  if (!present) DebugReport(DebugKind::kNullPointer, call, argument);
}

__attribute__((noinline, cold)) void DebugCheckCall(const char *call, bool present, const char *argument) {
  if (gState.debug.phase == ContextPhase::kNone) DebugReport(DebugKind::kBeforeModeSet, call);
  if (gState.debug.phase == ContextPhase::kShutDown) DebugReport(DebugKind::kAfterShutdown, call);
  DebugCheckThread(call, present, argument);
}

__attribute__((noinline, cold)) void DebugModeSetStart(const HostVideoRecord *video) {
  gState.debug.reported = 0;
  DebugCheckThread("SetMode", video != nullptr, "video record");
}

// Past the refusals that leave the earlier mode working (no record, a size
// the window system cannot hold): from here on the old context is gone.
__attribute__((noinline, cold)) void DebugModeSetProceeds(const HostVideoRecord &video) {
  gState.debug.phase = ContextPhase::kNone;
  if (!platform::WindowExists(video.window)) DebugReport(DebugKind::kNoWindow, "SetMode");
}

__attribute__((noinline, cold)) void DebugModeSetDone() { gState.debug.phase = ContextPhase::kReady; }

__attribute__((noinline, cold)) void DebugShutdown() {
  DebugCheckThread("Shutdown");
  gState.debug.phase = ContextPhase::kShutDown;
}

}  // namespace driver
