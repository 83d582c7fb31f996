// The host's test views, rendered by the host through the built library
// (the ctest fixture host_views runs `orvane_host --script test`), checked
// pixel by pixel against the scene's own geometry: each pixel's ray is cast
// through the room to find the surface and texel it must show, and that
// texel's palette colour (through RGB565, as ReadRect gives it) is what the
// screenshot must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "defaults.h"
#include "md2.h"
#include "png_read.h"
#include "scene_layout.h"
#include "screenshot.h"
#include "wad.h"

namespace {

namespace L = host::layout;
using host::Rgb888;

// Derives from the reader's Picture so that ReadPng can fill it directly.
struct Picture : hosttest::Picture {
  // Row 0 is the top of the picture, and neither coordinate is checked. In a 640 wide picture,
  // pixel (2, 1) starts at byte (640 + 2) * 3 = 1926.
  Rgb888 At(int x, int y) const {
    const uint8_t *p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
    return {p[0], p[1], p[2]};
  }
};

// The folder of the test views: the fixture's, or ORV_HOST_VIEWS_DIR (to
// check views rendered elsewhere, e.g. by the Windows build).
std::string ViewsDir() {
  const char *dir = std::getenv("ORV_HOST_VIEWS_DIR");
  // An empty variable counts as unset.
  return dir != nullptr && *dir != 0 ? dir : ORV_HOST_TEST_VIEWS;
}

Picture LoadShot(const std::string &name) {
  std::string path = ViewsDir() + "/test-" + name + ".png";
  Picture picture;
  std::string error;
  if (!hosttest::ReadPng(path, picture, error)) {
    // ADD_FAILURE marks the test failed without leaving it, and an empty picture replaces whatever
    // was read so far.
    ADD_FAILURE() << "cannot read " << path << ": " << error;
    return Picture{};
  }
  return picture;
}

// What ReadRect makes of a colour.
Rgb888 Through565(uint8_t r, uint8_t g, uint8_t b) { return host::Rgb565ToRgb888(host::Rgb888ToRgb565(r, g, b)); }

// The limit holds for each channel on its own, not for their sum: with tolerance 9, 100 matches
// 109 but not 110.
bool Same(Rgb888 a, Rgb888 b, int tolerance = 0) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The images hold palette indices, not colours. sprites has one entry for each of L::kSprites, in
// the same order, so one index serves both.
struct Data {
  host::Palette palette;
  host::IndexedImage front, pillar, floor, ceiling, sky;
  std::vector<host::IndexedImage> sprites;
  host::Md2Model model;
};

const Data &GameData() {
  // Loaded at the first call and shared by the tests that follow. The object is never deleted, so
  // nothing can use it after its destruction at exit.
  static Data *data = [] {
    auto *d = new Data;
    host::Wad wad(ORV_HOST_DEFAULT_WAD);
    d->palette = wad.ReadPalette();
    d->front = wad.ReadWallTexture(L::kFrontWall);
    d->pillar = wad.ReadWallTexture(L::kPillar);
    d->sky = wad.ReadWallTexture(L::kSky);
    d->floor = wad.ReadFlat(L::kFloorFlat);
    d->ceiling = wad.ReadFlat(L::kCeilingFlat);
    for (const L::SpritePlace &s : L::kSprites) d->sprites.push_back(wad.ReadSprite(s.lump));
    d->model = host::ReadMd2(ORV_HOST_DEFAULT_MODEL);
    return d;
  }();
  return *data;
}

// Room coordinates, with y pointing up.
struct Vec {
  double x, y, z;
};

// One view: its viewport (GL window coordinates), projection and camera.
struct View {
  // vy counts from the bottom of the window, as OpenGL does, while picture rows count from the
  // top. windowHeight is what converts between the two.
  int vx, vy, vw, vh;
  double fovy, aspect;
  TransformRecord camera;
  int windowHeight;

  // The camera record has its height in z, the room has it in y, hence the swap.
  Vec Origin() const { return {camera.x, camera.z, camera.y}; }
  // Angle 90 gives 360 degrees, no rotation at all, and the view looks along +z. Angle 0 gives 270
  // and looks along +x.
  double Theta() const { return (camera.angleY + 270.0) * std::numbers::pi / 180.0; }
  // Normalised device coordinates of the centre of a picture pixel.
  void Ndc(int px, int py, double &nx, double &ny) const {
    // In a window 480 high, picture row 0 is window row 479. The 0.5 below aims at the middle of
    // the pixel.
    int row = windowHeight - 1 - py;
    nx = ((px + 0.5) - vx) / vw * 2.0 - 1.0;
    ny = ((row + 0.5) - vy) / vh * 2.0 - 1.0;
  }
  // The world direction through a pixel (pitch 0 in every test view): the
  // camera matrix scale(1, 1.6, -1) * rotate(theta about y) undone.
  Vec Ray(int px, int py) const {
    double nx, ny;
    Ndc(px, py, nx, ny);
    // pi / 360 turns degrees into half the angle in radians: a fovy of 90 gives tan(45 degrees) =
    // 1.
    double t = std::tan(fovy * std::numbers::pi / 360.0);
    // The direction is not normalised. Its depth is 1, so a ray parameter t is also the depth
    // along the view direction. Height is divided by the 1.6 that the camera matrix stretches it
    // by.
    Vec eye = {nx * t * aspect, ny * t / 1.6, 1.0};
    double a = -Theta();
    return {eye.x * std::cos(a) + eye.z * std::sin(a), eye.y, -eye.x * std::sin(a) + eye.z * std::cos(a)};
  }
  // Window pixel (picture row) of a world point.
  bool Project(Vec p, double &px, double &py) const {
    // The reverse of Ray and Ndc: turn by +Theta, divide by depth, map to the viewport. Results
    // are continuous, so the centre of pixel 10 comes out as 10.5.
    Vec o = Origin();
    double dx = p.x - o.x, dy = p.y - o.y, dz = p.z - o.z, a = Theta();
    double rx = dx * std::cos(a) + dz * std::sin(a), rz = -dx * std::sin(a) + dz * std::cos(a);
    // Points beside or behind the camera have no place on screen. px and py are then left as they
    // were.
    if (rz <= 0.0) return false;
    double t = std::tan(fovy * std::numbers::pi / 360.0);
    double nx = rx / (rz * t * aspect), ny = dy * 1.6 / (rz * t);
    px = vx + (nx + 1.0) * 0.5 * vw;
    py = windowHeight - (vy + (ny + 1.0) * 0.5 * vh);
    return true;
  }
};

constexpr int kW = 640, kH = 480;
const View kFullView = {0, 0, kW, kH, 90.0, 1.0, L::kTestCamera, kH};
// The upper half starts at vy = 240, counted from below. tan(53.13 / 2 degrees) is 0.5, and times
// the aspect of 2 that gives 1, so each half spans the same width of the room as the full view.
const View kTopView = {0, kH / 2, kW, kH / 2, 53.13, 2.0, L::kTestCamera, kH};
const View kBottomView = {0, 0, kW, kH / 2, 53.13, 2.0, L::kSplitCamera, kH};

// The values index the tallies of CheckView, whose size of 7 must grow with this list.
enum class Surface { kNone, kFront, kPillar, kFloor, kCeiling, kSky, kSide };

struct Hit {
  Surface surface = Surface::kNone;
  // Not yet wrapped: it may be negative or exceed the texture, and IndexOf brings it into range.
  int u = 0, v = 0;        // texel
  double distance = 0.0;   // along the view direction, as fog measures it
};

// The % of a negative number is negative or zero in C++, so size is added before a second %: for
// -1 and 64, -1 + 64 = 63.
int Wrap(int value, int size) { return ((value % size) + size) % size; }

// Texel coordinates away from texel edges, where nearest filtering cannot
// tip over to a neighbour.
bool Inside(double u, double v) {
  // floor rather than a cast keeps the fraction positive: -0.25 gives 0.75. A u of 12.5 passes,
  // 12.95 does not.
  double fu = u - std::floor(u), fv = v - std::floor(v);
  return fu > 0.15 && fu < 0.85 && fv > 0.15 && fv < 0.85;
}

// Intersects the pixel's ray with each plane of the room and keeps the nearest hit within the
// plane's bounds. nullopt means the hit is too near a texel edge to judge; a ray that leaves the
// room is not a miss but a sky hit.
std::optional<Hit> Cast(const View &view, int px, int py) {
  Vec o = view.Origin(), d = view.Ray(px, py);
  double best = 1e30;
  Hit hit;
  double hu = 0, hv = 0;
  auto consider = [&](double t, Surface s, double u, double v) {
    // t <= 0 lies at or behind the camera. Keeping the smallest t is what lets the panel hide the
    // wall behind it, whatever order the planes come in.
    if (t > 0.0 && t < best) {
      best = t;
      hit.surface = s;
      hu = u;
      hv = v;
    }
  };
  auto at = [&](double t) { return Vec{o.x + d.x * t, o.y + d.y * t, o.z + d.z * t}; };
  // A ray parallel to a plane never meets it, and the division below would be by zero.
  if (d.z != 0.0) {
    double t = (L::kMaxZ - o.z) / d.z;
    Vec p = at(t);
    // One texel per unit: u runs from the left edge of the wall, v downwards from its top.
    if (p.x >= L::kMinX && p.x <= L::kMaxX && p.y >= 0 && p.y <= L::kWallTop) consider(t, Surface::kFront, p.x - L::kMinX, L::kWallTop - p.y);
    t = (L::kPillarZ - o.z) / d.z;
    p = at(t);
    if (p.x >= L::kPillarMinX && p.x <= L::kPillarMaxX && p.y >= 0 && p.y <= L::kWallTop)
      consider(t, Surface::kPillar, p.x - L::kPillarMinX, L::kWallTop - p.y);
  }
  if (d.x != 0.0) {
    for (double wx : {static_cast<double>(L::kMinX), static_cast<double>(L::kMaxX)}) {
      double t = (wx - o.x) / d.x;
      Vec p = at(t);
      // Side walls are considered so that they hide what lies beyond them. Their texel 0, 0 fails
      // Inside, so a pixel that shows one is skipped instead of compared.
      if (p.z >= L::kMinZ && p.z <= L::kMaxZ && p.y >= 0 && p.y <= L::kWallTop) consider(t, Surface::kSide, 0, 0);
    }
  }
  if (d.y != 0.0) {
    double t = (0.0 - o.y) / d.y;
    Vec p = at(t);
    // Floor and ceiling textures are laid out from the world origin, so x and z serve directly as
    // texel coordinates.
    if (p.x >= L::kMinX && p.x <= L::kMaxX && p.z >= L::kMinZ && p.z <= L::kMaxZ) consider(t, Surface::kFloor, p.x, p.z);
    t = (L::kWallTop - o.y) / d.y;
    p = at(t);
    // The ceiling ends at kCeilingEndZ, not at the front wall, which leaves an opening for the
    // sky.
    if (p.x >= L::kMinX && p.x <= L::kMaxX && p.z >= L::kMinZ && p.z <= L::kCeilingEndZ)
      consider(t, Surface::kCeiling, p.x, p.z);
  }
  if (hit.surface == Surface::kNone) {
    // Nothing of the room: the sky quad, one texture width across the view.
    double nx, ny;
    view.Ndc(px, py, nx, ny);
    double t = std::tan(view.fovy * std::numbers::pi / 360.0);
    // A turn of 90 degrees shifts the sky by one texture width. At angle 90 the middle of the view
    // gives s = -1 + 0.5 = -0.5, so u = -128, which wraps to 128 in an image 256 wide.
    double s = -view.camera.angleY / 90.0 + (1.0 + nx * t * view.aspect) * 0.5;
    double tt = (1.0 - ny * t) * 0.5;
    hu = s * 256.0;
    hv = tt * 128.0;
    hit.surface = Surface::kSky;
    best = L::kSkyDistance;
  }
  // Tested only after the nearest surface is known, so a doubtful texel in front cannot give way
  // to a surface behind it.
  if (!Inside(hu, hv)) return std::nullopt;
  hit.u = static_cast<int>(std::floor(hu));
  hit.v = static_cast<int>(std::floor(hv));
  Vec p = at(best);
  double a = view.Theta();
  // Depth along the view direction, not the length of the ray: pixels at the picture's edge get no
  // extra fog for their slanted ray.
  hit.distance = hit.surface == Surface::kSky ? L::kSkyDistance
                                              : -(p.x - o.x) * std::sin(a) + (p.z - o.z) * std::cos(a);
  return hit;
}

// The palette index a hit must show; -1 for surfaces drawn with a light level.
int IndexOf(const Hit &hit) {
  const Data &d = GameData();
  switch (hit.surface) {
    case Surface::kFront: return d.front.At(Wrap(hit.u, d.front.width), Wrap(hit.v, d.front.height));
    case Surface::kPillar: return d.pillar.At(Wrap(hit.u, d.pillar.width), Wrap(hit.v, d.pillar.height));
    // Flats are 64 by 64, whereas wall textures bring their own size.
    case Surface::kFloor: return d.floor.At(Wrap(hit.u, 64), Wrap(hit.v, 64));
    case Surface::kCeiling: return d.ceiling.At(Wrap(hit.u, 64), Wrap(hit.v, 64));
    case Surface::kSky: return d.sky.At(Wrap(hit.u, d.sky.width), Wrap(hit.v, d.sky.height));
    default: return -1;
  }
}

// A gamma of 127 leaves a channel unchanged. With 254, a value of 100 becomes 200, and 200 would
// become 400 and is held at 255. The reduction to RGB565 comes last, as it does in a screenshot.
Rgb888 PaletteColor(int index, GammaRecord gamma = L::kNeutralGamma) {
  const host::Rgb &c = GameData().palette[static_cast<size_t>(index)];
  auto scale = [](int v, int s) { return static_cast<uint8_t>(std::min(255, v * s / 127)); };
  return Through565(scale(c.r, gamma.red), scale(c.g, gamma.green), scale(c.b, gamma.blue));
}

struct Tally {
  int checked = 0, matched = 0;
  void Add(bool ok) {
    ++checked;
    matched += ok;
  }
  // No pixels checked counts as a rate of 0, so an empty tally fails its threshold instead of
  // dividing by zero.
  double Rate() const { return checked == 0 ? 0.0 : static_cast<double>(matched) / checked; }
};

const char *Name(Surface s) {
  switch (s) {
    case Surface::kFront: return "front wall";
    case Surface::kPillar: return "panel";
    case Surface::kFloor: return "floor";
    case Surface::kCeiling: return "ceiling";
    case Surface::kSky: return "sky";
    default: return "other";
  }
}

// Every 3rd pixel of a view's rows lo..hi whose ray hits a surface of known
// colour, compared with `expected(hit, index)`.
template <typename Expect>
std::vector<Tally> CheckView(const Picture &shot, const View &view, int top, int bottom, Expect expected,
                             int tolerance = 0) {
  std::vector<Tally> tallies(7);
  // The margin of 6 keeps clear of the overlay frame, which is looked for in rows 2 to 5, and of
  // the seam between split views.
  for (int py = top + 6; py < bottom - 6; py += 3) {
    for (int px = 6; px < kW - 6; px += 3) {
      // The crosshair in the middle of the window.
      if (std::abs(px - kW / 2) < 16 && std::abs(py - kH / 2) < 16) continue;
      std::optional<Hit> hit = Cast(view, px, py);
      if (!hit) continue;
      int index = IndexOf(*hit);
      // No known palette index, nothing to compare.
      if (index < 0) continue;
      tallies[static_cast<size_t>(hit->surface)].Add(Same(shot.At(px, py), expected(*hit, index), tolerance));
    }
  }
  return tallies;
}

// The minimum count keeps a high rate over a handful of pixels from passing. With the defaults and
// 150 pixels checked, 146 must match. EXPECT lets the remaining surfaces be reported after one
// fails.
void ExpectSurfaces(const std::vector<Tally> &tallies, std::initializer_list<Surface> surfaces, const char *shot,
                    int minimum = 150, double rate = 0.97) {
  for (Surface s : surfaces) {
    const Tally &t = tallies[static_cast<size_t>(s)];
    EXPECT_GE(t.checked, minimum) << shot << ": too few pixels of the " << Name(s) << " checked";
    EXPECT_GE(t.Rate(), rate) << shot << ": " << Name(s) << ": " << t.matched << " of " << t.checked
                              << " pixels show the texel's palette colour";
  }
}

TEST(HostViews, WallsFloorCeilingAndSkyShowTheirPaletteColours) {
  Picture bare = LoadShot("bare");
  ASSERT_EQ(bare.width, kW);
  ASSERT_EQ(bare.height, kH);
  auto tallies = CheckView(bare, kFullView, 0, kH, [](const Hit &, int index) { return PaletteColor(index); });
  ExpectSurfaces(tallies, {Surface::kFront, Surface::kPillar, Surface::kFloor, Surface::kCeiling, Surface::kSky}, "bare");
  // The overlay: the crosshair in the middle, the frame along the top.
  bool green = false, frame = false;
  // One green pixel within two of the centre is enough, so the exact placing of the lines does not
  // matter.
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) green |= Same(bare.At(kW / 2 + dx, kH / 2 + dy), Through565(0, 255, 0));
  for (int y = 2; y <= 5; ++y) frame |= Same(bare.At(kW / 3, y), Through565(0xC0, 0xC0, 0xC0));
  EXPECT_TRUE(green) << "no crosshair at the centre";
  EXPECT_TRUE(frame) << "no overlay frame at the top edge";
}

TEST(HostViews, BothSplitScreenHalvesShowTheirOwnCamera) {
  Picture split = LoadShot("split");
  ASSERT_EQ(split.width, kW);
  // The halves differ in camera and vy only, so a half drawn with the other's camera is compared
  // with the wrong texels.
  auto top = CheckView(split, kTopView, 0, kH / 2, [](const Hit &, int index) { return PaletteColor(index); });
  ExpectSurfaces(top, {Surface::kFront, Surface::kPillar, Surface::kFloor}, "split, top half");
  auto bottom = CheckView(split, kBottomView, kH / 2, kH, [](const Hit &, int index) { return PaletteColor(index); });
  ExpectSurfaces(bottom, {Surface::kFront, Surface::kPillar, Surface::kFloor}, "split, bottom half");
}

TEST(HostViews, GammaScalesEachChannelAndTintHalvesTheOthers) {
  Picture gamma = LoadShot("gamma");
  // The same texels as in the bare view are expected, but with their palette colours scaled by
  // kGamma.
  auto scaled = CheckView(gamma, kFullView, 0, kH, [](const Hit &, int index) { return PaletteColor(index, L::kGamma); });
  ExpectSurfaces(scaled, {Surface::kFront, Surface::kFloor, Surface::kCeiling}, "gamma");

  // Tint red (1, 0, 0) averaged with the white surface: (1, 0.5, 0.5).
  Picture tint = LoadShot("tint");
  auto tinted = CheckView(
      tint, kFullView, 0, kH,
      [](const Hit &, int index) {
        const host::Rgb &c = GameData().palette[static_cast<size_t>(index)];
        // Red stays whole: a palette colour of (200, 100, 50) is expected as (200, 50, 25).
        return Through565(c.r, static_cast<uint8_t>(c.g / 2), static_cast<uint8_t>(c.b / 2));
      },
      // One RGB565 step either way (8 or 9 after widening) for the rounding of the halves.
      9);
  ExpectSurfaces(tinted, {Surface::kFront, Surface::kFloor, Surface::kCeiling}, "tint", 150, 0.95);
}

TEST(HostViews, FogDrawsDistantSurfacesTowardsTheFogColour) {
  Picture bare = LoadShot("bare");
  Picture fog = LoadShot("fog");
  ASSERT_EQ(fog.width, kW);
  // The setting counts in millionths: 2000 would mean 0.002 per unit.
  const double density = L::kFogDensity * 1e-6;
  const double fr = (L::kFogColor >> 16) & 0xFF, fg = (L::kFogColor >> 8) & 0xFF, fb = L::kFogColor & 0xFF;
  int checked = 0, matched = 0;
  double nearShift = 0, farShift = 0;
  int nearCount = 0, farCount = 0;
  for (int py = 10; py < kH - 10; py += 4) {
    for (int px = 10; px < kW - 10; px += 4) {
      if (std::abs(px - kW / 2) < 16 && std::abs(py - kH / 2) < 16) continue;
      std::optional<Hit> hit = Cast(kFullView, px, py);
      if (!hit || (hit->surface != Surface::kFront && hit->surface != Surface::kFloor)) continue;
      // The bare view supplies the colour without fog, so texture lookup plays no part in the
      // comparison.
      Rgb888 clear = bare.At(px, py), fogged = fog.At(px, py);
      // The share of its own colour a surface keeps. At a density of 0.002 and a distance of 500
      // it is exp(-1), about 0.37, and the fog colour makes up the rest.
      double f = std::exp(-density * hit->distance);
      Rgb888 expected = {static_cast<uint8_t>(f * clear.r + (1 - f) * fr), static_cast<uint8_t>(f * clear.g + (1 - f) * fg),
                         static_cast<uint8_t>(f * clear.b + (1 - f) * fb)};
      ++checked;
      matched += Same(fogged, expected, 12);
      double shift = std::abs(fogged.r - clear.r) + std::abs(fogged.g - clear.g) + std::abs(fogged.b - clear.b);
      // How far each pixel moved, against how far it could move (to the fog colour).
      double room = std::abs(fr - clear.r) + std::abs(fg - clear.g) + std::abs(fb - clear.b);
      // A pixel already close to the fog colour can hardly move, and dividing by so small a range
      // would swamp the averages.
      if (room < 60) continue;
      // Distances from 150 to 500 enter neither average, which keeps the two groups well apart.
      if (hit->distance < 150) nearShift += shift / room, ++nearCount;
      if (hit->distance > 500) farShift += shift / room, ++farCount;
    }
  }
  ASSERT_GT(checked, 500);
  EXPECT_GE(static_cast<double>(matched) / checked, 0.95) << matched << " of " << checked << " fogged pixels as expected";
  ASSERT_GT(nearCount, 50);
  ASSERT_GT(farCount, 50);
  EXPECT_GT(farShift / farCount, 0.55) << "distant walls barely fogged";
  EXPECT_LT(nearShift / nearCount, 0.35) << "near floor fogged like a distant one";
}

// The screen rectangle (picture rows) of a sprite of the full view.
struct Rect {
  double left, top, right, bottom;
  // Edges count as inside, and a positive margin widens the rectangle on all four sides.
  bool Contains(double x, double y, double margin = 0) const {
    return x >= left - margin && x <= right + margin && y >= top - margin && y <= bottom + margin;
  }
};

Rect SpriteRect(int which) {
  const L::SpritePlace &s = L::kSprites[which];
  const host::IndexedImage &image = GameData().sprites[static_cast<size_t>(which)];
  double half = image.width * 0.5, x = s.x;
  double l = 0, t = 0, r = 0, b = 0;
  // The sprite stands on s.bottom, centred on s.x, at one unit per texel, so its upper left and
  // lower right corners give the rectangle. It must lie in front of the camera: otherwise Project
  // writes nothing and the zeros stay.
  kFullView.Project({x - half, static_cast<double>(s.bottom) + image.height, s.z}, l, t);
  kFullView.Project({x + half, s.bottom, s.z}, r, b);
  return {l, t, r, b};
}

TEST(HostViews, MaskedSpriteShowsTheRoomThroughItsClearTexels) {
  Picture full = LoadShot("full");
  Picture bare = LoadShot("bare");
  const host::IndexedImage &image = GameData().sprites[L::kMaskedSprite];
  const L::SpritePlace &s = L::kSprites[L::kMaskedSprite];
  Rect rect = SpriteRect(L::kMaskedSprite);
  Tally clear, solid;
  for (int py = static_cast<int>(rect.top); py <= static_cast<int>(rect.bottom); ++py) {
    for (int px = static_cast<int>(rect.left); px <= static_cast<int>(rect.right); ++px) {
      // Where the pixel's ray meets the sprite's plane, in texels.
      Vec o = kFullView.Origin(), d = kFullView.Ray(px, py);
      double t = (s.z - o.z) / d.z;
      // u counts from the sprite's left edge, v down from its top. With a width of 40 and s.x =
      // 100 the left edge is at 80, and a ray passing x = 90.5 gives u = 10.5.
      double u = o.x + d.x * t - (s.x - image.width * 0.5), v = static_cast<double>(s.bottom) + image.height - (o.y + d.y * t);
      if (u < 0 || v < 0 || u >= image.width || v >= image.height || !Inside(u, v)) continue;
      uint8_t index = image.At(static_cast<int>(u), static_cast<int>(v));
      if (index == host::kTransparentIndex) {
        // A clear texel must leave the pixel exactly as in the view without sprites; a solid one
        // must show its own colour.
        clear.Add(Same(full.At(px, py), bare.At(px, py)));
      } else {
        solid.Add(Same(full.At(px, py), PaletteColor(index)));
      }
    }
  }
  EXPECT_GT(clear.checked, 100);
  EXPECT_GT(solid.checked, 200);
  EXPECT_GE(clear.Rate(), 0.97) << "clear texels hide the room: " << clear.matched << " of " << clear.checked;
  EXPECT_GE(solid.Rate(), 0.95) << "sprite texels wrong: " << solid.matched << " of " << solid.checked;
}

TEST(HostViews, FadingSpriteBehindThePanelIsAbsentAndTheOneInViewPresent) {
  Picture full = LoadShot("full");
  Picture bare = LoadShot("bare");
  Rect hidden = SpriteRect(L::kHiddenSprite);
  int differing = 0, pixels = 0;
  // Two pixels more on each side, to catch a border that spills out of the rectangle.
  for (int py = static_cast<int>(hidden.top) - 2; py <= static_cast<int>(hidden.bottom) + 2; ++py)
    for (int px = static_cast<int>(hidden.left) - 2; px <= static_cast<int>(hidden.right) + 2; ++px, ++pixels)
      differing += !Same(full.At(px, py), bare.At(px, py));
  // Without this, an empty rectangle would pass the zero check below.
  EXPECT_GT(pixels, 100);
  EXPECT_EQ(differing, 0) << "the sprite behind the panel shows through it";

  const host::IndexedImage &image = GameData().sprites[L::kOpenSprite];
  const L::SpritePlace &s = L::kSprites[L::kOpenSprite];
  Rect open = SpriteRect(L::kOpenSprite);
  Tally solid;
  for (int py = static_cast<int>(open.top); py <= static_cast<int>(open.bottom); ++py) {
    for (int px = static_cast<int>(open.left); px <= static_cast<int>(open.right); ++px) {
      Vec o = kFullView.Origin(), d = kFullView.Ray(px, py);
      double t = (s.z - o.z) / d.z;
      double u = o.x + d.x * t - (s.x - image.width * 0.5), v = static_cast<double>(s.bottom) + image.height - (o.y + d.y * t);
      if (u < 0 || v < 0 || u >= image.width || v >= image.height || !Inside(u, v)) continue;
      uint8_t index = image.At(static_cast<int>(u), static_cast<int>(v));
      // Clear texels say nothing about fading and are left out. The tolerance of 9 allows one
      // RGB565 step per channel.
      if (index != host::kTransparentIndex) solid.Add(Same(full.At(px, py), PaletteColor(index), 9));
    }
  }
  EXPECT_GT(solid.checked, 40);
  EXPECT_GE(solid.Rate(), 0.9) << "the sprite in view is missing or faded: " << solid.matched << " of " << solid.checked;
}

TEST(HostViews, ModelPixelsLieInItsScreenBox) {
  Picture full = LoadShot("full");
  Picture bare = LoadShot("bare");
  const host::Md2Model &model = GameData().model;
  // The model's extent around its place, as the library draws it: halved.
  double radius = 0;
  // The farthest reach in x or z from the model's origin, taken from the one frame the test view
  // shows.
  for (const ModelVertex &v : model.frames[L::kTestModelFrame]) radius = std::max({radius, std::fabs(v.x * 0.5), std::fabs(v.z * 0.5)});
  double height = (model.maxY - model.minY) * 0.5;
  // Starts inside out, so the first corner projected sets all four sides.
  Rect box{1e9, 1e9, -1e9, -1e9};
  for (double dx : {-radius, radius})
    for (double dz : {-radius, radius})
      for (double y : {0.0, height}) {
        double px, py;
        // A corner behind the camera would leave px and py unset, so the test stops here.
        ASSERT_TRUE(kFullView.Project({L::kModelX + dx, y, L::kModelZ + dz}, px, py));
        box = {std::min(box.left, px), std::min(box.top, py), std::max(box.right, px), std::max(box.bottom, py)};
      }
  std::vector<Rect> sprites;
  for (int i = 0; i < static_cast<int>(std::size(L::kSprites)); ++i) sprites.push_back(SpriteRect(i));
  int inside = 0, outside = 0;
  for (int py = 0; py < kH; ++py) {
    for (int px = 0; px < kW; ++px) {
      if (Same(full.At(px, py), bare.At(px, py))) continue;
      bool sprite = std::any_of(sprites.begin(), sprites.end(), [&](const Rect &r) { return r.Contains(px, py, 2); });
      // The box is tried first: a sprite pixel that overlaps it counts as inside, and only a
      // change in neither the box nor a sprite counts as outside.
      if (box.Contains(px, py, 2)) {
        ++inside;
      } else if (!sprite) {
        ++outside;
      }
    }
  }
  double area = (box.right - box.left) * (box.bottom - box.top);
  // A model fills only part of its box, so 15 percent of the area is enough to show that it was
  // drawn.
  EXPECT_GT(inside, area * 0.15) << "too few model pixels in its box (" << area << " pixels)";
  EXPECT_EQ(outside, 0) << "pixels changed outside the model's box and the sprites";
}

}  // namespace
