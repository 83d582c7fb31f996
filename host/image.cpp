/*
 * Fits host images to the sizes a texture needs: indexed images keep their texels and grow by
 * padding, while RGBA images are scaled by copying nearest texels.
 */
#include "image.h"

namespace host {

bool IsPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

// Doubles from 1, so 0 and negative values give 1, 64 stays 64 and 65 gives 128.
int NextPowerOfTwo(int value) {
  int result = 1;
  while (result < value) result *= 2;
  return result;
}

IndexedImage PadToPowerOfTwo(const IndexedImage &image) {
  IndexedImage padded;
  padded.name = image.name;
  padded.width = NextPowerOfTwo(image.width);
  padded.height = NextPowerOfTwo(image.height);
  padded.texels.assign(static_cast<size_t>(padded.width) * static_cast<size_t>(padded.height), kTransparentIndex);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) padded.At(x, y) = image.At(x, y);
  }
  return padded;
}

RgbaImage Resample(const RgbaImage &image, int width, int height) {
  RgbaImage out;
  out.name = image.name;
  out.width = width;
  out.height = height;
  out.texels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    // Scales in 64 bits so that the product cannot overflow, and rounds down, which keeps sy below
    // image.height. Going from 2 rows to 4, rows 0 to 3 read source rows 0, 0, 1, 1.
    int sy = static_cast<int>(static_cast<long long>(y) * image.height / height);
    for (int x = 0; x < width; ++x) {
      int sx = static_cast<int>(static_cast<long long>(x) * image.width / width);
      const uint8_t *from = &image.texels[(static_cast<size_t>(sy) * static_cast<size_t>(image.width) +
                                           static_cast<size_t>(sx)) * 4];
      uint8_t *to = &out.texels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
      for (int c = 0; c < 4; ++c) to[c] = from[c];
    }
  }
  return out;
}

}  // namespace host
