// What a host does with the library after it destroyed its window: every
// export once, for the lost-window tests of both libraries.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "library.h"
#include "orvane_gl.h"

namespace orvtest {

// The first export called after the window is gone.
enum class First { kClearAfterSwap, kFadedPolygon, kReadRect, kSwap };

inline std::array<PolyVertex, 4> Square(float half, float z) {
  return {{{-half, -half, 0, z, 0, 0}, {half, -half, 0, z, 1, 0}, {half, half, 0, z, 1, 1}, {-half, half, 0, z, 0, 1}}};
}

class Host {
 public:
  explicit Host(orvtest::Library &lib) : lib_(lib) {}
  void Clear() {
    const ClearColorRecord color{1.0f, 0.0f, 0.0f, 1.0f};
    lib_.ClearBuffer(1, 1, &color);
  }
  void Wall() {
    const SurfaceRecord surface{0, 0, 255, 0, 255};
    lib_.DrawPolygon(&surface, Square(1.0f, 2.0f).data(), 4, DRAW_DEPTH_WRITE | DRAW_MODULATE | DRAW_NO_TEXTURE);
  }
  void FadedSprite() {
    const SurfaceRecord surface{0, 0, 0, 255, 255};
    lib_.DrawPolygon(&surface, Square(0.5f, 1.0f).data(), 4, BLEND_TRANSLUCENT | DRAW_MODULATE | DRAW_OCCLUSION_FADE);
  }
  // Reads a block through the library into a buffer that starts dirty.
  std::vector<std::uint16_t> Read(int width, int height) {
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width * height), 0xA5A5);
    lib_.ReadRect(0, 0, width, height, 0, pixels.data());
    return pixels;
  }

 private:
  orvtest::Library &lib_;
};

// Every export once, in an order that starts with `first`. Where the library
// promises it (`readsZeros`), every ReadRect after the loss reads zeros.
inline void CallEveryExport(orvtest::Library &lib, First first, bool readsZeros) {
  Host host(lib);
  switch (first) {
    case First::kClearAfterSwap: host.Clear(); break;
    case First::kFadedPolygon: host.FadedSprite(); break;
    case First::kReadRect: {
      const std::vector<std::uint16_t> pixels = host.Read(16, 16);
      if (readsZeros) {
        EXPECT_EQ(pixels, std::vector<std::uint16_t>(16 * 16, 0));
      }
      break;
    }
    case First::kSwap: lib.FinishUpdate(0); break;
  }
  host.FadedSprite();
  host.Wall();
  host.Clear();
  const std::vector<std::uint16_t> pixels = host.Read(64, 48);
  if (readsZeros) {
    EXPECT_EQ(pixels, std::vector<std::uint16_t>(64 * 48, 0)) << "ReadRect after the window is gone reads zeros";
  }
  std::array<std::uint8_t, 16 * 16 * 4> texels{};
  texels.fill(0x80);
  TextureRecord texture{};
  texture.format = TEX_RGBA;
  texture.data = texels.data();
  texture.width = 16;
  texture.height = 16;
  lib.SetTexture(&texture);
  lib.SetTexture(&texture);
  const PolyVertex from{0, 0, 0, 1, 0, 0};
  const PolyVertex to{1, 1, 0, 1, 0, 0};
  lib.Draw2DLine(&from, &to, 0xFFFFFFFFu);
  const TransformRecord camera{1, 2, 3, 10, 20};
  lib.SetTransform(&camera);
  lib.ClipRect(0, 0, 320, 240, 0.9f);
  lib.SetSpecialState(SPECIAL_FOG_ENABLE, 1);
  lib.SetSpecialState(SPECIAL_FILTER_MODE, FILTER_TRILINEAR);
  lib.SetSpecialState(SPECIAL_DEPTH_CLEAR, 0);
  PaletteEntry palette[256] = {};
  const GammaRecord gamma{127, 127, 127};
  lib.SetPalette(palette, &gamma);
  lib.SetBlend(BLEND_ADDITIVE);
  const std::int32_t commands[] = {-3, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0};
  const ModelVertex vertices[3] = {{0, 0, 10, {}}, {1, 0, 10, {}}, {0, 1, 10, {}}};
  const ModelFrameRecord frame{{}, vertices};
  lib.DrawMD2(commands, &frame, &camera);
  lib.GetTextureUsed();
  lib.ClearMipMapCache();
  host.FadedSprite();
  lib.FinishUpdate(0);
  lib.FinishUpdate(0);
  const std::vector<std::uint16_t> last = host.Read(8, 8);
  if (readsZeros) {
    EXPECT_EQ(last, std::vector<std::uint16_t>(64, 0));
  }
}

}  // namespace orvtest
