// Driver frame: the renderer state record, the colour-byte table, the log and
// the internal steps of mode setting that other folders may call.
#pragma once

#include <array>
#include <cstdint>

#include "orvane_gl.h"
#include "platform/platform.h"

namespace driver {

inline constexpr int kModeListCapacity = 32;
inline constexpr int kModeCount = 8;
struct ModeSize {
  int width;
  int height;
};
// The eight modes of the list, in list order.
inline constexpr ModeSize kModeSizes[kModeCount] = {{320, 200}, {320, 240}, {400, 300}, {512, 384},
                                                    {640, 400}, {640, 480}, {800, 600}, {1024, 768}};
inline constexpr int kScratchTexels = 256 * 256;
inline constexpr std::uint32_t kGlLinear = 0x2601;

// ---- Debug mode (ORVANE_GL_DEBUG=1) ---------------------------------------------
// The host mistakes the debug mode reports, one log line each, at most once
// per kind between two mode sets. The texts are in driver/debug.cpp.
enum class DebugKind : std::uint8_t {
  kBeforeModeSet,   // a call that needs the GL context before a successful SetMode
  kAfterShutdown,   // the same after Shutdown
  kOtherThread,     // a call on another thread than the one that set the mode
  kNullPointer,     // a pointer argument that must not be null
  kNoWindow,        // SetMode for a window that does not exist
  kNoPalette,       // a paletted texture converted before any SetPalette
  kNullTexels,      // a texture record with null data
  kZeroSize,        // a texture record with a side of 0
  kNotPowerOfTwo,   // a texture record with a side that is not a power of two
  kStaleName,       // a nonzero textureName that the cache does not hold
  kCopiedRecord,    // a record other than the one the cache holds under its textureName
  kChangedRecord,   // a cached record whose textureName or cacheNext the host wrote
  kUnknownSpecial,  // a SetSpecialState id outside the table
  kUnknownFilter,   // a filter mode outside the table
  kFewVertices,     // a DrawPolygon fan of 1 or 2 vertices
  kFadeUncoloured,  // a faded polygon without DRAW_MODULATE or a surface: it cannot fade
  kBadVertexIndex,  // a DrawMD2 vertex index outside the frame's readable vertices
  kNoEndMarker,     // a DrawMD2 command list that runs into unreadable memory
  kOtherDepth,      // a SetMode record whose bytesPerPixel is not the desktop's
  kSecondShutdown,  // Shutdown after Shutdown
  kWindowGone,      // FinishUpdate or Shutdown after the window was destroyed
  kCount
};
static_assert(static_cast<int>(DebugKind::kCount) <= 32, "one bit per kind");

enum class ContextPhase : std::uint8_t { kNone, kReady, kShutDown };

struct DebugState {
  bool enabled = false;        // ORVANE_GL_DEBUG=1 at load; never changes
  ContextPhase phase = ContextPhase::kNone;
  bool paletteSet = false;     // a palette has been given since load
  std::uint32_t reported = 0;  // one bit per DebugKind reported since the last mode set
};

// The one module-wide state record. Everything is zero at load except the
// defaults given below; nothing re-initialises it while the library is loaded.
struct RendererState {
  // Log
  platform::FileHandle logFile = platform::kInvalidFile;
  bool loadRefused = false;  // the log could not be created: modes are refused

  // Display and GL context
  platform::WindowHandle window = 0;
  platform::DeviceContext deviceContext = nullptr;
  platform::GlContext glContext = nullptr;
  // The thread on which glContext is current: set by a successful mode set,
  // 0 once the context is released (see CurrentThread).
  std::uintptr_t contextThread = 0;
  // The window the device context was obtained for, and the window whose
  // pixel format lastPixelFormatKey describes: a host may replace its window.
  platform::WindowHandle deviceWindow = 0;
  platform::WindowHandle pixelFormatWindow = 0;
  std::int32_t fullscreen = 0;
  std::uint32_t lastPixelFormatKey = 0;
  std::uint32_t oglflags = 0;
  ModeEntry modeList[kModeListCapacity] = {};

  // Frame statistics
  std::uint32_t frameCount = 0;
  std::int32_t frameStartClock = 0;

  // View and projection
  float nearClip = 0.9f;
  float fieldOfView = 90.0f;
  std::int32_t screenHeight = 0;
  std::int32_t viewport[4] = {};
  double projectionMatrix[16] = {};
  double modelviewMatrix[16] = {};
  TransformRecord savedTransform = {};

  // Draw state
  DrawFlags drawFlags = 0;
  std::uint32_t boundTexture = 0;

  // Special states
  float tintRed = 0.0f;
  float tintGreen = 0.0f;
  float tintBlue = 0.0f;
  std::int32_t tintActive = 0;

  // Textures
  std::int32_t nextTextureName = FIRST_TEXTURE_NAME;
  std::uint32_t minFilter = kGlLinear;
  std::uint32_t magFilter = kGlLinear;
  TextureRecord *cacheHead = nullptr;
  TextureRecord *cacheTail = nullptr;
  std::uint32_t textureInternalFormat = 0;
  std::int8_t textureBitsPerTexel = 0;
  std::int32_t maxTextureSide = 0;  // GL_MAX_TEXTURE_SIZE, asked at each mode set; 0: unknown
  PaletteEntry gammaPalette[256] = {};
  alignas(16) std::uint8_t textureScratch[kScratchTexels * 4] = {};
  float textureAnisotropy = 0.0f;  // above 1: every upload sets this level (player option)

  // Debug mode
  DebugState debug;
};

extern RendererState gState;

// ByteUnitTable[b] is b/255 given to six decimals (with the table's eight
// entries one millionth higher), as the nearest single-precision value. Every
// colour byte of the library is turned into a float through it.
namespace detail {
constexpr bool IsRoundedUpEntry(int b) {
  return b == 80 || b == 131 || b == 138 || b == 182 || b == 189 || b == 233 || b == 240 || b == 247;
}
// b/255 in millionths, rounded half up, in exact integer arithmetic.
constexpr std::int64_t Millionths(int b) {
  return (static_cast<std::int64_t>(b) * 2000000 + 255) / 510 + (IsRoundedUpEntry(b) ? 1 : 0);
}
constexpr std::array<float, 256> MakeByteUnitTable() {
  std::array<float, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<float>(static_cast<double>(Millionths(b)) / 1e6);
  return table;
}
}  // namespace detail
inline constexpr std::array<float, 256> ByteUnitTable = detail::MakeByteUnitTable();

// ---- Threads ------------------------------------------------------------------
// The address of a thread-local object names the calling thread while it runs.
inline std::uintptr_t CurrentThread() {
  thread_local char marker;
  return reinterpret_cast<std::uintptr_t>(&marker);
}
// Whether the calling thread is the one the GL context is current on; false
// while there is no context.
inline bool OnContextThread() { return gState.contextThread != 0 && CurrentThread() == gState.contextThread; }

// ---- Log ----------------------------------------------------------------------
inline constexpr int kLogBufferSize = 1024;
// printf-style, one write per message; a message is at most 1023 characters.
void LogMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Load and unload hooks (called by the platform's loader glue).
// `processEnding`: the process is ending and its other threads are gone.
bool ProcessAttach();
void ProcessDetach(bool processEnding = false);

// ---- Debug mode -----------------------------------------------------------------
// Every check sits behind one test of gState.debug.enabled, and no check
// changes what the library does: with the mode off the log and the GL calls
// are exactly those of a library without it.
inline bool DebugOn() { return gState.debug.enabled; }
// Reads ORVANE_GL_DEBUG; called once, at load.
void DebugReadEnvironment();
// Logs the line of `kind` unless it was logged since the last mode set; the
// arguments fill the line's placeholders: the call's name (a const char *)
// first, then the kind's own values.
void DebugReport(DebugKind kind, ...);
// The checks of every export that needs the GL context: a mode set before,
// no Shutdown since, the mode set's thread; and a pointer argument the call
// needs (`present` false reports the null `argument`).
void DebugCheckCall(const char *call, bool present = true, const char *argument = nullptr);
// The thread check alone, for exports that may run without a context.
void DebugCheckThread(const char *call, bool present = true, const char *argument = nullptr);
inline void DebugCall(const char *call, bool present = true, const char *argument = nullptr) {
  if (gState.debug.enabled) [[unlikely]] DebugCheckCall(call, present, argument);
}
inline void DebugThread(const char *call, bool present = true, const char *argument = nullptr) {
  if (gState.debug.enabled) [[unlikely]] DebugCheckThread(call, present, argument);
}
// Whether `kind` was logged since the last mode set: checks that cost a
// round trip to the window system are skipped once it was.
bool DebugReported(DebugKind kind);
// FinishUpdate's and Shutdown's check that the window still exists.
void DebugCheckWindow(const char *call);
// A mode set starts (the once-per-kind bits start again) and ends well.
void DebugModeSetStart(const HostVideoRecord *video);
void DebugModeSetProceeds(const HostVideoRecord &video);
void DebugModeSetDone();
void DebugShutdown();

// ---- Exports --------------------------------------------------------------------
// The exports of this folder, as the export boundary (capture/) and the
// library's own calls reach them; SetMode below is the mode-set callback.
std::int32_t Init(std::int32_t unused);
void GetModeList(ModeEntry **firstMode, std::int32_t *modeCount);
void FinishUpdate(std::int32_t unused);
void Shutdown();

// ---- Mode setting ---------------------------------------------------------------
std::int32_t ORV_CDECL SetMode(HostVideoRecord *video);
std::int32_t SetupPixelFormat(int colorBits, int stencilBits, int depthBits);
void UnSetRes();
// ReleaseDC for the window the device context belongs to; no device context afterwards.
void ReleaseDeviceContext();
void SetModelView(int width, int height);
void SetStates();

}  // namespace driver
