// The scene: game data turned into the library's records, and the drawing of
// one frame's views through the exports.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bmp.h"
#include "md2.h"
#include "renderer.h"
#include "wad.h"

namespace host {

// A texture as the library caches it: the record must stay where it is
// while cached, so each one lives on the heap and is never moved.
struct Texture {
  TextureRecord record{};
  std::vector<uint8_t> texels;
  int usedWidth = 0;   // the picture inside the padded texture
  int usedHeight = 0;
  float s1 = 1.0f, t1 = 1.0f;  // texture coordinates of its right and bottom edge
};

struct SceneData {
  Palette palette{};
  std::unique_ptr<Texture> frontWall, sideWall, backWall, pillar, floor, ceiling, sky, skin;
  std::vector<std::unique_ptr<Texture>> sprites;  // one per layout::kSprites entry
  Md2Model model;
  std::vector<ModelFrameRecord> modelFrames;
};

// Reads and converts everything; throws DataError naming the file and fault.
void LoadSceneData(const std::string &wadPath, const std::string &modelPath, const std::string &skinPath,
                   SceneData &data);

// What one view shows.
struct ViewContent {
  TransformRecord camera{};
  bool sprites = true;
  bool model = true;
  int modelFrame = 0;
  float modelTurn = 0.0f;   // degrees added to the facing of the camera
  float fadeSpriteX = 0.0f; // x of the hidden fading sprite (it moves in the tour)
};

// The frame-wide settings; the scene sends a state only when it changes.
struct FrameSettings {
  bool fog = false;
  bool split = false;
  GammaRecord gamma = {127, 127, 127};
  int32_t filter = FILTER_BILINEAR;
  int32_t tint = 0;
  bool overlay = true;
};

class Scene {
 public:
  Scene(const Renderer &renderer, SceneData &data, int width, int height);
  // States that live in the GL context: call after every mode set.
  void Start();
  // Clears, draws the views (two when split) and the overlay. The caller
  // reads back and presents.
  void DrawFrame(const FrameSettings &settings, const ViewContent &view, const ViewContent &secondView);

 private:
  void Apply(const FrameSettings &settings);
  void DrawView(const ViewContent &view);
  void DrawSky(const TransformRecord &camera);
  void DrawRoom();
  void DrawSprites(const ViewContent &view);
  void DrawModel(const ViewContent &view);
  void DrawOverlay();
  void Quad(Texture &texture, const PolyVertex (&vertices)[4], uint8_t light, DrawFlags flags);

  const Renderer &r_;
  SceneData &data_;
  int width_, height_;
  FrameSettings applied_{};
  bool started_ = false;
};

}  // namespace host
