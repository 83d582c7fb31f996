// The texture cache threaded through the host's texture records.
#include "platform/gl.h"

#include "draw/draw.h"
#include "driver/driver.h"
#include "texture/texture.h"

namespace texture {

void AppendToCache(TextureRecord *record) {
  using driver::gState;
  record->cacheNext = nullptr;
  if (gState.cacheTail != nullptr) {
    gState.cacheTail->cacheNext = record;
  } else {
    gState.cacheHead = record;
  }
  gState.cacheTail = record;
}

}  // namespace texture

// The GL reads each name straight from its record; cacheNext is left as it is,
// since the record leaves the list anyway.
void texture::ClearMipMapCache() {
  draw::FlushFades();
  using driver::gState;
  driver::DebugThread("ClearMipMapCache");
  for (TextureRecord *record = gState.cacheHead; record != nullptr; record = record->cacheNext) {
    glDeleteTextures(1, &record->textureName);
    record->textureName = 0;
  }
  gState.cacheHead = nullptr;
  gState.cacheTail = nullptr;
  gState.boundTexture = 0;
  gState.nextTextureName = FIRST_TEXTURE_NAME;
}

// Sums in unsigned 32-bit arithmetic so that a cache beyond 2 GiB wraps as a
// 32-bit count does instead of overflowing a signed one.
std::int32_t texture::GetTextureUsed() {
  using driver::gState;
  if (gState.cacheHead == nullptr) return 0;
  const auto bytesPerTexel = static_cast<std::uint32_t>(gState.textureBitsPerTexel / 8);
  std::uint32_t total = 0;
  for (const TextureRecord *record = gState.cacheHead; record != nullptr; record = record->cacheNext) {
    total += std::uint32_t{record->width} * std::uint32_t{record->height} * bytesPerTexel;
  }
  return static_cast<std::int32_t>(total);
}
