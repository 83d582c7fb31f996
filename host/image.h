// Host-side images before upload: paletted (one index per texel, with the
// transparent index where nothing is drawn) or RGBA, rows top first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The palette index that the library turns into a clear texel when a texture
// carries TEX_TRANSPARENT_INDEX.
inline constexpr uint8_t kTransparentIndex = 247;

struct IndexedImage {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> texels;  // width * height palette indices
  uint8_t &At(int x, int y) { return texels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  uint8_t At(int x, int y) const {
    return texels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

struct RgbaImage {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> texels;  // width * height * 4 bytes R, G, B, A
};

bool IsPowerOfTwo(int value);
int NextPowerOfTwo(int value);

// Pads to power-of-two sizes with the transparent index, the image in the
// top-left corner: texture coordinates then address the original texels as
// x / paddedWidth, y / paddedHeight.
IndexedImage PadToPowerOfTwo(const IndexedImage &image);

// Resamples (nearest texel) to the given size; for skins whose texture
// coordinates are fractions of the image.
RgbaImage Resample(const RgbaImage &image, int width, int height);

}  // namespace host
