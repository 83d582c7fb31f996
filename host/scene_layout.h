// Where everything of the scene stands, and the fixed views of the test
// script. Shared with the host's tests, which project the same geometry to
// know what each screenshot pixel must show.
//
// World coordinates are the library's GL axes: x to the right, y up, z away
// from a camera with yaw 90. A camera TransformRecord gives x, then the GL z
// position as its y, then the eye height as its z.
#pragma once

#include <cstdint>

#include "orvane_gl.h"

namespace host::layout {

// The room: walls from the floor (y 0) to kWallTop, a ceiling over the near
// part and the sky above the far part.
inline constexpr float kMinX = -160.0f, kMaxX = 160.0f;
inline constexpr float kMinZ = 0.0f, kMaxZ = 640.0f;
inline constexpr float kWallTop = 128.0f;
inline constexpr float kCeilingEndZ = 320.0f;
// A free-standing panel facing the camera, for sprites to pass behind.
inline constexpr float kPillarZ = 400.0f, kPillarMinX = -48.0f, kPillarMaxX = 48.0f;

// Game data names.
inline constexpr const char *kFrontWall = "STARTAN3";  // 128 x 128, at z = kMaxZ
inline constexpr const char *kSideWall = "BROWN1";     // 128 x 128
inline constexpr const char *kBackWall = "BRICK1";     // 64 x 128
inline constexpr const char *kPillar = "BIGDOOR2";     // 128 x 128
inline constexpr const char *kFloorFlat = "FLOOR4_8";
inline constexpr const char *kCeilingFlat = "CEIL3_5";
inline constexpr const char *kSky = "SKY1";  // 256 x 128

// Light levels of the surfaces (the surface colour of modulated polygons).
inline constexpr uint8_t kFullLight = 255, kSideLight = 192;

// Texture coordinates: one texel per world unit on walls and flats; walls
// start their texture at the left edge (seen from inside) and the top.
inline constexpr float kFlatSize = 64.0f;

struct SpritePlace {
  const char *lump;
  float x, z;     // centre of the bottom edge on the floor plan
  float bottom;   // height of the bottom edge
  bool fade;      // drawn over everything, faded by what hides it
};
inline constexpr SpritePlace kSprites[] = {
    {"POSSA1", -90.0f, 300.0f, 0.0f, false},
    {"BAR1A0", 100.0f, 220.0f, 0.0f, false},
    {"TLMPA0", -130.0f, 560.0f, 0.0f, false},
    {"SOULA0", 0.0f, 470.0f, 48.0f, true},   // behind the panel from the test view
    {"SOULA0", 110.0f, 520.0f, 56.0f, true},  // in the open
};
inline constexpr int kHiddenSprite = 3, kOpenSprite = 4, kMaskedSprite = 0;

// The model on the floor plan, turned to face a camera with yaw 90.
inline constexpr float kModelX = 30.0f, kModelZ = 170.0f;
// The model's frame in the test views.
inline constexpr int kTestModelFrame = 0;

// Sky: a screen-filling quad behind everything, its texture shifted with the
// camera's yaw (one texture width per 90 degrees).
inline constexpr float kSkyDistance = 1000.0f;

// Fog of the fog views: colour 0x00RRGGBB and density in millionths.
inline constexpr int32_t kFogColor = 0x203040;
inline constexpr int32_t kFogDensity = 2000;
// Tint of the tint view, 0x00BBGGRR.
inline constexpr int32_t kTint = 0x0000FF;
// Gamma of the gamma view.
inline constexpr GammaRecord kGamma = {190, 127, 90};
inline constexpr GammaRecord kNeutralGamma = {127, 127, 127};

// The 2D overlay: a crosshair at the centre of the full view.
inline constexpr uint32_t kCrosshairColor = 0xFF00FF00;  // green, opaque

inline constexpr TransformRecord kTestCamera = {0.0f, 40.0f, 48.0f, 0.0f, 90.0f};
inline constexpr TransformRecord kSplitCamera = {-120.0f, 120.0f, 64.0f, 0.0f, 60.0f};

// The fixed views of the test script, one frame and one screenshot each.
struct Shot {
  const char *name;
  bool sprites;
  bool model;
  bool fog;
  bool split;
  bool gamma;
  bool tint;
};
inline constexpr Shot kShots[] = {
    {"full", true, true, false, false, false, false},
    {"bare", false, false, false, false, false, false},
    {"fog", false, false, true, false, false, false},
    {"split", false, false, false, true, false, false},
    {"gamma", false, false, false, false, true, false},
    {"tint", false, false, false, false, false, true},
};
inline constexpr int kShotCount = static_cast<int>(sizeof kShots / sizeof kShots[0]);

}  // namespace host::layout
