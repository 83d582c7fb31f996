// Frame-buffer readback as RGB565, top row first.
#include "platform/gl.h"

#include <cstdint>
#include <cstdlib>

#include "draw/draw.h"
#include "driver/driver.h"

namespace draw {

namespace {
constexpr std::uint64_t kMaxScratchBytes = 0xFFFFFFFFu;

inline std::uint16_t Rgb565(const std::uint8_t *rgb) {
  return static_cast<std::uint16_t>(((rgb[0] & 0xF8u) << 8) | ((rgb[1] & 0xFCu) << 3) | (rgb[2] >> 3));
}

// Bytes per scratch row as GL packs it: 3 per pixel, rounded up to the pack
// alignment, so that the read fits the buffer for every width without
// changing the GL pixel-store state.
std::uint64_t PackedRowBytes(std::int32_t width) {
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  const std::uint64_t align = (alignment == 1 || alignment == 2 || alignment == 8) ? std::uint64_t(alignment) : 4u;
  const std::uint64_t tight = std::uint64_t(width) * 3u;
  return (tight + align - 1) / align * align;
}

// GL leaves pixels outside the window undefined and Mesa does not write them:
// such a rectangle gets a zeroed scratch, so that those pixels read as black.
bool ReachesOutsideWindow(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  GLint windowWidth = 0;
  GLint windowHeight = 0;
  WindowSize(windowWidth, windowHeight);
  return x < 0 || y < 0 || std::int64_t{x} + width > windowWidth || std::int64_t{y} + height > windowHeight;
}

void ConvertRows(const std::uint8_t *scratch, std::uint64_t rowBytes, std::int32_t width, std::int32_t height,
                 std::uint16_t *destination) {
  for (std::int32_t r = 0; r < height; ++r) {
    const std::uint8_t *source = scratch + static_cast<std::size_t>(height - 1 - r) * rowBytes;
    std::uint16_t *out = destination + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
    for (std::int32_t i = 0; i < width; ++i) out[i] = Rgb565(source + 3 * static_cast<std::size_t>(i));
  }
}
}  // namespace

}  // namespace draw

// An empty rectangle, a missing destination, a size past 32 bits or a failed
// allocation reads and writes nothing.
extern "C" void ORV_CALL ReadRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t,
                                  std::uint16_t *destination) {
  if (width <= 0 || height <= 0 || destination == nullptr) return;
  const std::uint64_t tightBytes = std::uint64_t(width) * std::uint64_t(height) * 3u;
  const std::uint64_t rowBytes = draw::PackedRowBytes(width);
  const std::uint64_t scratchBytes = rowBytes * std::uint64_t(height);
  if (tightBytes > draw::kMaxScratchBytes || scratchBytes > draw::kMaxScratchBytes || scratchBytes > SIZE_MAX) return;
  const auto size = static_cast<std::size_t>(scratchBytes);
  auto *scratch = static_cast<std::uint8_t *>(draw::ReachesOutsideWindow(x, y, width, height) ? std::calloc(size, 1)
                                                                                                : std::malloc(size));
  if (scratch == nullptr) return;
  glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, scratch);
  draw::ConvertRows(scratch, rowBytes, width, height, destination);
  std::free(scratch);
}
