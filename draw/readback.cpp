// Frame-buffer readback as RGB565, top row first.
#include "platform/gl.h"

#include <cstdint>
#include <cstdlib>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

void ConvertRowScalar(const std::uint8_t *source, std::uint16_t *out, std::int32_t width) {
  for (std::int32_t i = 0; i < width; ++i) out[i] = Rgb565(source + 3 * static_cast<std::size_t>(i));
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight pixels at a time with byte shuffles, which the baseline x86-64
// instruction set lacks: chosen at run time where the processor has them.
// The whole frame goes through here, so this is what keeps ReadRect close to
// the cost of the read itself.
struct ShuffleMasks {
  alignas(16) std::int8_t low[3][16];   // red, green, blue from bytes 0-15 of the group
  alignas(16) std::int8_t high[3][16];  // ... and from bytes 16-23
};
constexpr ShuffleMasks MakeShuffleMasks() {
  ShuffleMasks m{};
  for (int channel = 0; channel < 3; ++channel)
    for (int k = 0; k < 8; ++k) {
      const int byte = 3 * k + channel;
      m.low[channel][2 * k] = static_cast<std::int8_t>(byte < 16 ? byte : -128);
      m.high[channel][2 * k] = static_cast<std::int8_t>(byte >= 16 ? byte - 16 : -128);
      m.low[channel][2 * k + 1] = -128;
      m.high[channel][2 * k + 1] = -128;
    }
  return m;
}
constexpr ShuffleMasks kShuffle = MakeShuffleMasks();

__attribute__((target("ssse3"))) void ConvertRowShuffled(const std::uint8_t *source, std::uint16_t *out,
                                                         std::int32_t width) {
  __m128i low[3], high[3];
  for (int c = 0; c < 3; ++c) {
    low[c] = _mm_load_si128(reinterpret_cast<const __m128i *>(kShuffle.low[c]));
    high[c] = _mm_load_si128(reinterpret_cast<const __m128i *>(kShuffle.high[c]));
  }
  const __m128i redMask = _mm_set1_epi16(0xF8);
  const __m128i greenMask = _mm_set1_epi16(0xFC);
  std::int32_t i = 0;
  for (; i + 8 <= width; i += 8, source += 24) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(source + 16));
    const __m128i r = _mm_or_si128(_mm_shuffle_epi8(a, low[0]), _mm_shuffle_epi8(b, high[0]));
    const __m128i g = _mm_or_si128(_mm_shuffle_epi8(a, low[1]), _mm_shuffle_epi8(b, high[1]));
    const __m128i bl = _mm_or_si128(_mm_shuffle_epi8(a, low[2]), _mm_shuffle_epi8(b, high[2]));
    const __m128i pixels = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, redMask), 8),
                                                     _mm_slli_epi16(_mm_and_si128(g, greenMask), 3)),
                                        _mm_srli_epi16(bl, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), pixels);
  }
  ConvertRowScalar(source, out + i, width - i);
}

using RowConverter = void (*)(const std::uint8_t *, std::uint16_t *, std::int32_t);
RowConverter PickRowConverter() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") ? ConvertRowShuffled : ConvertRowScalar;
}
void ConvertRow(const std::uint8_t *source, std::uint16_t *out, std::int32_t width) {
  static const RowConverter convert = PickRowConverter();
  convert(source, out, width);
}
#else
void ConvertRow(const std::uint8_t *source, std::uint16_t *out, std::int32_t width) {
  ConvertRowScalar(source, out, width);
}
#endif

void ConvertRows(const std::uint8_t *scratch, std::uint64_t rowBytes, std::int32_t width, std::int32_t height,
                 std::uint16_t *destination) {
  // Scratch row j (window row y + j) is destination row height - 1 - j; the
  // scratch is walked in memory order, which the hardware prefetches best.
  for (std::int32_t j = 0; j < height; ++j) {
    const std::uint8_t *source = scratch + static_cast<std::size_t>(j) * rowBytes;
    std::uint16_t *out = destination + static_cast<std::size_t>(height - 1 - j) * static_cast<std::size_t>(width);
    ConvertRow(source, out, width);
  }
}
}  // namespace

}  // namespace draw

// An empty rectangle, a missing destination, a size past 32 bits or a failed
// allocation reads and writes nothing.
extern "C" void ORV_CALL ReadRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t,
                                  std::uint16_t *destination) {
  driver::DebugCall("ReadRect", destination != nullptr || width <= 0 || height <= 0, "destination");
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
