// The gamma-scaled palette.
#include "platform/gl.h"

#include "draw/draw.h"
#include "driver/driver.h"
#include "texture/texture.h"

namespace texture {
namespace {
// A scale of 127 leaves a channel as it is; the clamp comes after the division.
std::uint8_t ScaleChannel(std::uint8_t channel, std::uint8_t scale) {
  const unsigned scaled = unsigned{channel} * unsigned{scale} / 127u;
  return static_cast<std::uint8_t>(scaled > 255u ? 255u : scaled);
}
}  // namespace
}  // namespace texture

// No palette changes nothing, not even the cache; no gamma record leaves the
// colours as they are (scales of 127).
void texture::SetPalette(const PaletteEntry *palette, const GammaRecord *gamma) {
  draw::FlushFades();
  using driver::gState;
  if (driver::DebugOn()) [[unlikely]] {
    driver::DebugCheckThread("SetPalette", palette != nullptr, "palette");
    gState.debug.paletteSet |= palette != nullptr;
  }
  if (palette == nullptr) return;
  const GammaRecord scales = gamma != nullptr ? *gamma : GammaRecord{127, 127, 127};
  for (int index = 0; index < 256; ++index) {
    const PaletteEntry &entry = palette[index];
    PaletteEntry &scaled = gState.gammaPalette[index];
    scaled.red = texture::ScaleChannel(entry.red, scales.red);
    scaled.green = texture::ScaleChannel(entry.green, scales.green);
    scaled.blue = texture::ScaleChannel(entry.blue, scales.blue);
    scaled.alpha = entry.alpha;
  }
  ClearMipMapCache();
}
