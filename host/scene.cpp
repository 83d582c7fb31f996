#include "scene.h"

#include <cmath>
#include <numbers>

#include "scene_layout.h"

namespace host {

namespace L = layout;

namespace {

std::unique_ptr<Texture> PalettedTexture(const IndexedImage &image, bool wrap, bool transparent) {
  auto texture = std::make_unique<Texture>();
  IndexedImage padded = PadToPowerOfTwo(image);
  if (static_cast<long>(padded.width) * padded.height > 65536) {
    Fail(image.name, "picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                         " is too large for a paletted texture");
  }
  texture->texels = padded.texels;
  texture->usedWidth = image.width;
  texture->usedHeight = image.height;
  texture->s1 = static_cast<float>(image.width) / static_cast<float>(padded.width);
  texture->t1 = static_cast<float>(image.height) / static_cast<float>(padded.height);
  TextureRecord &record = texture->record;
  record.format = TEX_PALETTED;
  record.data = texture->texels.data();
  record.flags = static_cast<uint8_t>((wrap ? TEX_WRAP_S | TEX_WRAP_T : 0u) | (transparent ? TEX_TRANSPARENT_INDEX : 0u));
  record.width = static_cast<uint16_t>(padded.width);
  record.height = static_cast<uint16_t>(padded.height);
  return texture;
}

std::unique_ptr<Texture> WallTexture(const Wad &wad, const char *name) {
  IndexedImage image = wad.ReadWallTexture(name);
  // Walls repeat, which only a texture of its own power-of-two size does.
  if (!IsPowerOfTwo(image.width) || !IsPowerOfTwo(image.height)) {
    Fail(wad.path(), std::string("wall texture ") + name + " is not a power of two in size");
  }
  return PalettedTexture(image, true, false);
}

std::unique_ptr<Texture> SkinTexture(const RgbaImage &skin) {
  auto texture = std::make_unique<Texture>();
  // Model texture coordinates are fractions of the skin, so a resampled skin
  // keeps them; 256 x 256 is the largest texture the library takes from any
  // format without surprises.
  RgbaImage sized = Resample(skin, std::min(256, NextPowerOfTwo(skin.width)), std::min(256, NextPowerOfTwo(skin.height)));
  texture->texels = sized.texels;
  texture->usedWidth = sized.width;
  texture->usedHeight = sized.height;
  TextureRecord &record = texture->record;
  record.format = TEX_RGBA;
  record.data = texture->texels.data();
  record.flags = TEX_WRAP_S | TEX_WRAP_T;
  record.width = static_cast<uint16_t>(sized.width);
  record.height = static_cast<uint16_t>(sized.height);
  return texture;
}

constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;

struct Vec3 {
  float x, y, z;
};

// A world point in the model's frame of DrawMD2: the camera's translation and
// yaw applied, z mirrored as the camera's matrix mirrors it; the library adds
// the pitch and the height scale itself.
Vec3 ToModelSpace(const TransformRecord &camera, Vec3 world) {
  float theta = (camera.angleY + 270.0f) * kDegrees;
  float dx = world.x - camera.x, dy = world.y - camera.z, dz = world.z - camera.y;
  float rx = dx * std::cos(theta) + dz * std::sin(theta);
  float rz = -dx * std::sin(theta) + dz * std::cos(theta);
  return {rx, dy, -rz};
}

PolyVertex V(float x, float y, float z, float s, float t) { return PolyVertex{x, y, 0.0f, z, s, t}; }

}  // namespace

void LoadSceneData(const std::string &wadPath, const std::string &modelPath, const std::string &skinPath,
                   SceneData &data) {
  Wad wad(wadPath);
  data.palette = wad.ReadPalette();
  data.frontWall = WallTexture(wad, L::kFrontWall);
  data.sideWall = WallTexture(wad, L::kSideWall);
  data.backWall = WallTexture(wad, L::kBackWall);
  data.pillar = WallTexture(wad, L::kPillar);
  data.sky = WallTexture(wad, L::kSky);
  data.floor = PalettedTexture(wad.ReadFlat(L::kFloorFlat), true, false);
  data.ceiling = PalettedTexture(wad.ReadFlat(L::kCeilingFlat), true, false);
  for (const L::SpritePlace &place : L::kSprites) {
    data.sprites.push_back(PalettedTexture(wad.ReadSprite(place.lump), false, true));
  }
  data.model = ReadMd2(modelPath);
  data.skin = SkinTexture(ReadBmp(skinPath));
  data.modelFrames.resize(data.model.frames.size());
  for (size_t f = 0; f < data.model.frames.size(); ++f) data.modelFrames[f].vertices = data.model.frames[f].data();
}

Scene::Scene(const Renderer &renderer, SceneData &data, int width, int height)
    : r_(renderer), data_(data), width_(width), height_(height) {}

void Scene::Start() {
  r_.SetSpecialState(SPECIAL_FOG_COLOR, L::kFogColor);
  r_.SetSpecialState(SPECIAL_FOG_DENSITY, L::kFogDensity);
  r_.SetSpecialState(SPECIAL_FOG_ENABLE, applied_.fog ? 1 : 0);
  PaletteEntry entries[256];
  for (size_t i = 0; i < 256; ++i) entries[i] = {data_.palette[i].r, data_.palette[i].g, data_.palette[i].b, 255};
  r_.SetPalette(entries, &applied_.gamma);
  started_ = true;
}

void Scene::Apply(const FrameSettings &settings) {
  if (settings.fog != applied_.fog) r_.SetSpecialState(SPECIAL_FOG_ENABLE, settings.fog ? 1 : 0);
  if (settings.gamma.red != applied_.gamma.red || settings.gamma.green != applied_.gamma.green ||
      settings.gamma.blue != applied_.gamma.blue) {
    PaletteEntry entries[256];
    for (size_t i = 0; i < 256; ++i) entries[i] = {data_.palette[i].r, data_.palette[i].g, data_.palette[i].b, 255};
    r_.SetPalette(entries, &settings.gamma);
  }
  if (settings.filter != applied_.filter) r_.SetSpecialState(SPECIAL_FILTER_MODE, settings.filter);
  if (settings.tint != applied_.tint) r_.SetSpecialState(SPECIAL_TINT, settings.tint);
  applied_ = settings;
}

void Scene::DrawFrame(const FrameSettings &settings, const ViewContent &view, const ViewContent &secondView) {
  Apply(settings);
  static const ClearColorRecord kClear = {0.0f, 0.0f, 0.0f, 1.0f};
  r_.ClearBuffer(1, 1, &kClear);
  if (settings.split) {
    r_.ClipRect(0, 0, width_, height_ / 2, 0.9f);
    DrawView(view);
    r_.ClipRect(0, height_ / 2, width_, height_, 0.9f);
    DrawView(secondView);
  }
  r_.ClipRect(0, 0, width_, height_, 0.9f);
  if (!settings.split) DrawView(view);
  if (settings.overlay) DrawOverlay();
}

void Scene::Quad(Texture &texture, const PolyVertex (&vertices)[4], uint8_t light, DrawFlags flags) {
  SurfaceRecord surface{0, light, light, light, 255};
  r_.SetTexture(&texture.record);
  r_.DrawPolygon(&surface, vertices, 4, flags);
}

void Scene::DrawView(const ViewContent &view) {
  DrawSky(view.camera);
  r_.SetTransform(&view.camera);
  DrawRoom();
  if (view.sprites) DrawSprites(view);
  if (view.model) DrawModel(view);
  if (view.sprites) {
    // The fading sprites come last: the fade samples what is drawn so far.
    for (size_t i = 0; i < data_.sprites.size(); ++i) {
      const L::SpritePlace &place = L::kSprites[i];
      if (!place.fade) continue;
      Texture &texture = *data_.sprites[i];
      float x = static_cast<int>(i) == L::kHiddenSprite ? view.fadeSpriteX : place.x;
      float half = static_cast<float>(texture.usedWidth) * 0.5f;
      float top = place.bottom + static_cast<float>(texture.usedHeight);
      // Turned to face the camera, whose yaw makes the right-hand direction.
      float yaw = view.camera.angleY * kDegrees;
      float rx = std::sin(yaw) * half, rz = -std::cos(yaw) * half;
      PolyVertex quad[4] = {V(x - rx, place.bottom, place.z - rz, 0.0f, texture.t1),
                            V(x + rx, place.bottom, place.z + rz, texture.s1, texture.t1),
                            V(x + rx, top, place.z + rz, texture.s1, 0.0f),
                            V(x - rx, top, place.z - rz, 0.0f, 0.0f)};
      Quad(texture, quad, L::kFullLight,
           BLEND_TRANSLUCENT | DRAW_NO_DEPTH_TEST | DRAW_MODULATE | DRAW_OCCLUSION_FADE);
    }
  }
}

void Scene::DrawSky(const TransformRecord &camera) {
  // In the plain matrix (z mirrored) a quad at z = D spanning +-D fills the
  // normal projection's view.
  r_.SetTransform(nullptr);
  const float d = L::kSkyDistance;
  float s0 = -camera.angleY / 90.0f;
  PolyVertex quad[4] = {V(-d, -d, d, s0, 1.0f), V(d, -d, d, s0 + 1.0f, 1.0f), V(d, d, d, s0 + 1.0f, 0.0f),
                        V(-d, d, d, s0, 0.0f)};
  Quad(*data_.sky, quad, L::kFullLight, BLEND_OPAQUE | DRAW_NO_DEPTH_TEST | DRAW_MODULATE);
}

void Scene::DrawRoom() {
  const DrawFlags solid = BLEND_OPAQUE | DRAW_DEPTH_WRITE | DRAW_MODULATE;
  const float top = L::kWallTop;
  // An upright wall from the floor to the wall top between (ax, az) and
  // (bx, bz), its texture repeated once per texture width along it;
  // `reversed` runs s from b back to a.
  auto wall = [&](Texture &t, float ax, float az, float bx, float bz, bool reversed, uint8_t light) {
    const float s = (std::fabs(bx - ax) + std::fabs(bz - az)) / static_cast<float>(t.record.width);
    const float wallT = top / static_cast<float>(t.record.height);
    const float sa = reversed ? s : 0.0f;
    const float sb = reversed ? 0.0f : s;
    PolyVertex q[4] = {V(ax, 0, az, sa, wallT), V(bx, 0, bz, sb, wallT), V(bx, top, bz, sb, 0), V(ax, top, az, sa, 0)};
    Quad(t, q, light, solid);
  };
  wall(*data_.frontWall, L::kMinX, L::kMaxZ, L::kMaxX, L::kMaxZ, false, L::kFullLight);
  wall(*data_.sideWall, L::kMinX, L::kMinZ, L::kMinX, L::kMaxZ, true, L::kSideLight);
  wall(*data_.sideWall, L::kMaxX, L::kMinZ, L::kMaxX, L::kMaxZ, false, L::kSideLight);
  wall(*data_.backWall, L::kMaxX, L::kMinZ, L::kMinX, L::kMinZ, false, L::kSideLight);
  wall(*data_.pillar, L::kPillarMinX, L::kPillarZ, L::kPillarMaxX, L::kPillarZ, false, L::kFullLight);
  const float f = L::kFlatSize;
  {
    PolyVertex q[4] = {V(L::kMinX, 0, L::kMinZ, L::kMinX / f, L::kMinZ / f), V(L::kMaxX, 0, L::kMinZ, L::kMaxX / f, L::kMinZ / f),
                       V(L::kMaxX, 0, L::kMaxZ, L::kMaxX / f, L::kMaxZ / f), V(L::kMinX, 0, L::kMaxZ, L::kMinX / f, L::kMaxZ / f)};
    Quad(*data_.floor, q, L::kFullLight, solid);
  }
  {
    const float z1 = L::kCeilingEndZ;
    PolyVertex q[4] = {V(L::kMinX, top, L::kMinZ, L::kMinX / f, L::kMinZ / f), V(L::kMaxX, top, L::kMinZ, L::kMaxX / f, L::kMinZ / f),
                       V(L::kMaxX, top, z1, L::kMaxX / f, z1 / f), V(L::kMinX, top, z1, L::kMinX / f, z1 / f)};
    Quad(*data_.ceiling, q, L::kFullLight, solid);
  }
}

void Scene::DrawSprites(const ViewContent &view) {
  float yaw = view.camera.angleY * kDegrees;
  for (size_t i = 0; i < data_.sprites.size(); ++i) {
    const L::SpritePlace &place = L::kSprites[i];
    if (place.fade) continue;
    Texture &texture = *data_.sprites[i];
    float half = static_cast<float>(texture.usedWidth) * 0.5f;
    float top = place.bottom + static_cast<float>(texture.usedHeight);
    float rx = std::sin(yaw) * half, rz = -std::cos(yaw) * half;
    PolyVertex quad[4] = {V(place.x - rx, place.bottom, place.z - rz, 0.0f, texture.t1),
                          V(place.x + rx, place.bottom, place.z + rz, texture.s1, texture.t1),
                          V(place.x + rx, top, place.z + rz, texture.s1, 0.0f),
                          V(place.x - rx, top, place.z - rz, 0.0f, 0.0f)};
    Quad(texture, quad, L::kFullLight, BLEND_MASKED | DRAW_DEPTH_WRITE | DRAW_MODULATE);
  }
}

void Scene::DrawModel(const ViewContent &view) {
  const Md2Model &model = data_.model;
  // The feet on the floor: vertices are halved by the library.
  Vec3 place = ToModelSpace(view.camera, {L::kModelX, -model.minY * 0.5f, L::kModelZ});
  // MD2 models look along their +x; -90 degrees about y turns that towards a
  // camera with yaw 90, and the camera's own yaw is taken off.
  TransformRecord placement{place.x, place.y, place.z, 0.0f, -90.0f + (view.camera.angleY - 90.0f) + view.modelTurn};
  // DrawMD2 modulates the skin with the current colour; a surface-only call
  // sets it (with the tint, when one is active).
  SurfaceRecord white{0, 255, 255, 255, 255};
  r_.DrawPolygon(&white, nullptr, 0, BLEND_MASKED | DRAW_DEPTH_WRITE | DRAW_MODULATE);
  r_.SetTexture(&data_.skin->record);
  size_t frame = static_cast<size_t>(view.modelFrame) % data_.modelFrames.size();
  r_.DrawMD2(model.commands.data(), &data_.modelFrames[frame], &placement);
}

void Scene::DrawOverlay() {
  // Under the plain matrix and the normal projection a point at distance 1
  // maps x and y from -1 to 1 across the view; the library negates y, so the
  // host's y grows downwards like window rows.
  r_.SetTransform(nullptr);
  r_.SetBlend(BLEND_OPAQUE | DRAW_NO_DEPTH_TEST);
  auto at = [&](float px, float py) {
    return PolyVertex{px / static_cast<float>(width_) * 2.0f - 1.0f, py / static_cast<float>(height_) * 2.0f - 1.0f,
                      0.0f, 1.0f, 0.0f, 0.0f};
  };
  float cx = static_cast<float>(width_ / 2) + 0.5f, cy = static_cast<float>(height_ / 2) + 0.5f;
  PolyVertex a = at(cx - 12.0f, cy), b = at(cx + 13.0f, cy);
  r_.Draw2DLine(&a, &b, L::kCrosshairColor);
  a = at(cx, cy - 12.0f);
  b = at(cx, cy + 13.0f);
  r_.Draw2DLine(&a, &b, L::kCrosshairColor);
  // A frame inside the window's edge.
  float x0 = 3.5f, y0 = 3.5f, x1 = static_cast<float>(width_) - 3.5f, y1 = static_cast<float>(height_) - 3.5f;
  PolyVertex corners[4] = {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
  for (int i = 0; i < 4; ++i) r_.Draw2DLine(&corners[i], &corners[(i + 1) % 4], 0xFFC0C0C0);
}

}  // namespace host
