// The numbered special states: fog, field of view, smoothing, tint, texture
// filters and the depth clear.
#include "platform/gl.h"

#include <array>
#include <cstdint>

#include "draw/draw.h"
#include "driver/driver.h"
#include "state/state.h"
#include "texture/texture.h"

namespace state {

namespace {
using driver::ByteUnitTable;
using driver::gState;

struct FilterMode {
  std::uint32_t magFilter;
  std::uint32_t minFilter;
};

// Indexed by FILTER_*; values past the end leave the filters as they are.
constexpr std::array<FilterMode, 5> kFilterModes = {{
    {GL_NEAREST, GL_NEAREST},              // FILTER_NEAREST
    {GL_LINEAR, GL_LINEAR},                // FILTER_BILINEAR
    {GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},  // FILTER_TRILINEAR
    {GL_LINEAR, GL_NEAREST},               // FILTER_MAG_LINEAR_MIN_NEAREST
    {GL_NEAREST, GL_LINEAR},               // FILTER_MAG_NEAREST_MIN_LINEAR
}};
static_assert(kFilterModes[FILTER_TRILINEAR].minFilter == 0x2703);

constexpr unsigned Byte(std::int32_t value, int index) {
  return (static_cast<std::uint32_t>(value) >> (8 * index)) & 0xFFu;
}

// The fog colour is 0x00RRGGBB, unlike the tint.
void SetFogColor(std::int32_t value) {
  const GLfloat color[4] = {ByteUnitTable[Byte(value, 2)], ByteUnitTable[Byte(value, 1)], ByteUnitTable[Byte(value, 0)],
                            0.0f};
  glFogfv(GL_FOG_COLOR, color);
}

// The GL refuses a negative density and keeps the one it has: it is not
// handed on, so that no GL_INVALID_VALUE is left in the host's context.
void SetFogDensity(std::int32_t millionths) {
  if (millionths < 0) return;
  glFogf(GL_FOG_DENSITY, static_cast<float>(static_cast<double>(millionths) * 0.000001));
}

// Always the normal projection, also over a wide clip rectangle.
void SetFieldOfView(std::int32_t degrees) {
  gState.fieldOfView = static_cast<float>(degrees);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  LoadNormalProjection();
  glGetDoublev(GL_PROJECTION_MATRIX, gState.projectionMatrix);
  glMatrixMode(GL_MODELVIEW);
}

// The tint is 0x00BBGGRR; byte 3 only counts toward switching it on.
void SetTint(std::int32_t value) {
  gState.tintActive = value;
  gState.tintRed = ByteUnitTable[Byte(value, 0)];
  gState.tintGreen = ByteUnitTable[Byte(value, 1)];
  gState.tintBlue = ByteUnitTable[Byte(value, 2)];
}

// The ids that the switch below acts on; every other id does nothing.
constexpr std::array<std::uint32_t, 8> kKnownIds = {SPECIAL_FOG_ENABLE,     SPECIAL_FOG_COLOR, SPECIAL_FOG_DENSITY,
                                                    SPECIAL_FIELD_OF_VIEW,  SPECIAL_POLYGON_SMOOTH, SPECIAL_TINT,
                                                    SPECIAL_FILTER_MODE,    SPECIAL_DEPTH_CLEAR};

__attribute__((noinline, cold)) void DebugCheckSpecial(std::uint32_t id, std::int32_t value) {
  driver::DebugCheckCall("SetSpecialState");
  bool known = false;
  for (std::uint32_t knownId : kKnownIds) known |= knownId == id;
  if (!known) driver::DebugReport(driver::DebugKind::kUnknownSpecial, "SetSpecialState", static_cast<unsigned>(id));
  if (id == SPECIAL_FILTER_MODE && static_cast<std::uint32_t>(value) >= kFilterModes.size())
    driver::DebugReport(driver::DebugKind::kUnknownFilter, "SetSpecialState", static_cast<int>(value));
}

// New filters reach textures only at upload, so every texture is dropped,
// also when the mode is not one of the table's.
void SetFilterMode(std::int32_t value) {
  const auto mode = static_cast<std::uint32_t>(value);
  if (mode < kFilterModes.size()) {
    gState.magFilter = kFilterModes[mode].magFilter;
    gState.minFilter = kFilterModes[mode].minFilter;
  }
  texture::ClearMipMapCache();
}
}  // namespace

}  // namespace state

void state::SetSpecialState(std::uint32_t id, std::int32_t value) {
  draw::FlushFades();
  if (driver::DebugOn()) [[unlikely]] state::DebugCheckSpecial(id, value);
  switch (id) {
    case SPECIAL_FOG_ENABLE:
      state::Switch(GL_FOG, value != 0);
      break;
    case SPECIAL_FOG_COLOR:
      state::SetFogColor(value);
      break;
    case SPECIAL_FOG_DENSITY:
      state::SetFogDensity(value);
      break;
    case SPECIAL_FIELD_OF_VIEW:
      state::SetFieldOfView(value);
      break;
    case SPECIAL_POLYGON_SMOOTH:
      state::Switch(GL_POLYGON_SMOOTH, value != 0);
      break;
    case SPECIAL_TINT:
      state::SetTint(value);
      break;
    case SPECIAL_FILTER_MODE:
      state::SetFilterMode(value);
      break;
    case SPECIAL_DEPTH_CLEAR:
      if (value == 0) ClearBuffer(0, 1, nullptr);
      break;
    default:
      break;
  }
}
