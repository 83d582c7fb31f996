// Screenshots: the RGB565 pixels that ReadRect hands back, widened to 8 bits
// a channel and written as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Each channel's top bits repeated into the low bits, so that 0x1F becomes
// 255 and 0 stays 0.
struct Rgb888 {
  uint8_t r, g, b;
};
constexpr Rgb888 Rgb565ToRgb888(uint16_t pixel) {
  unsigned r = (pixel >> 11) & 0x1F, g = (pixel >> 5) & 0x3F, b = pixel & 0x1F;
  return {static_cast<uint8_t>((r << 3) | (r >> 2)), static_cast<uint8_t>((g << 2) | (g >> 4)),
          static_cast<uint8_t>((b << 3) | (b >> 2))};
}
constexpr uint16_t Rgb888ToRgb565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// pixels: width * height RGB565 values, top row first (as ReadRect gives).
bool WritePng(const std::string &path, int width, int height, const std::vector<uint16_t> &pixels,
              std::string &error);

}  // namespace host
