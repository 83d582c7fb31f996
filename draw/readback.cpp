// Frame-buffer reads: ReadRect's colour read as RGB565, top row first, and
// the occlusion fade's depth block. Both clip to the window in 64 bits before
// the GL sees a coordinate, lay their reads out whatever pixel-store state the
// host has set (and leave that state as it was), and give pixels that the GL
// does not hold for the window a defined value.
#include "platform/gl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ORV_X86_SIMD 1
#include <immintrin.h>
#endif

#include "draw/draw.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "present/present.h"

namespace draw {

namespace {
using driver::gState;

constexpr GLenum kBgra = 0x80E1;            // GL_BGRA_EXT
constexpr GLenum kPackInvertMesa = 0x8758;  // GL_PACK_INVERT_MESA
constexpr std::uint64_t kMaxRectangleBytes = 0xFFFFFFFFu;

// ---- What the context offers --------------------------------------------------
// GL_EXT_bgra lets the colour read come in the layout the driver keeps, which
// it delivers several times faster than GL_RGB; GL_MESA_pack_invert adds a
// pack parameter that a host could have set.
struct ReadCapabilities {
  platform::GlContext context;
  bool bgra;
  bool packInvert;
};

bool HasExtension(const char *list, const char *name) {
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char *p = std::strstr(list, name); p != nullptr; p = std::strstr(p + length, name))
    if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
  return false;
}

// Looked up once for each context the library makes.
const ReadCapabilities &Capabilities() {
  static ReadCapabilities capabilities{};
  if (capabilities.context != gState.glContext) {
    const auto *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    capabilities = {gState.glContext, HasExtension(extensions, "GL_EXT_bgra"),
                    HasExtension(extensions, "GL_MESA_pack_invert")};
  }
  return capabilities;
}

// ---- Pixel-store state ----------------------------------------------------------
// The pack parameters that change where or how a read's bytes land, with the
// value that lays a read out as the library's buffers expect: rows one after
// the other, bottom row first, nothing skipped, bytes in the GL's order.
// GL_PACK_LSB_FIRST applies to bitmaps only, which the library never reads.
struct PackParameter {
  GLenum name;
  GLint tight;
};
constexpr PackParameter kPackLayout[] = {{GL_PACK_SWAP_BYTES, GL_FALSE},
                                         {GL_PACK_ROW_LENGTH, 0},
                                         {GL_PACK_SKIP_ROWS, 0},
                                         {GL_PACK_SKIP_PIXELS, 0},
                                         {kPackInvertMesa, GL_FALSE}};  // last: only where the extension is
constexpr int kPackCount = static_cast<int>(std::size(kPackLayout));

struct PackState {
  GLint saved[kPackCount];
  GLint alignment;
  std::uint32_t changed;  // bit i: kPackLayout[i] was set; bit kPackCount: the alignment
};

// Sets the library's layout for a read of rows of `rowBytes` bytes and returns
// the host's values. Only values that differ are set, and the alignment is
// kept wherever it leaves no gap between such rows, so a host that never
// touches the pack state costs queries only.
PackState TightPacking(std::uint64_t rowBytes) {
  PackState state{};
  const int count = Capabilities().packInvert ? kPackCount : kPackCount - 1;
  for (int i = 0; i < count; ++i) {
    glGetIntegerv(kPackLayout[i].name, &state.saved[i]);
    if (state.saved[i] == kPackLayout[i].tight) continue;
    glPixelStorei(kPackLayout[i].name, kPackLayout[i].tight);
    state.changed |= 1u << i;
  }
  glGetIntegerv(GL_PACK_ALIGNMENT, &state.alignment);
  if (state.alignment <= 0 || rowBytes % static_cast<std::uint64_t>(state.alignment) != 0) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    state.changed |= 1u << kPackCount;
  }
  return state;
}

void RestorePacking(const PackState &state) {
  for (int i = 0; i < kPackCount; ++i)
    if (state.changed & (1u << i)) glPixelStorei(kPackLayout[i].name, state.saved[i]);
  if (state.changed & (1u << kPackCount)) glPixelStorei(GL_PACK_ALIGNMENT, state.alignment);
}

// ---- The window -------------------------------------------------------------------
// A rectangle of window pixels, [x0, x1) x [y0, y1).
struct Span {
  std::int64_t x0, y0, x1, y1;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  GLsizei Columns() const { return static_cast<GLsizei>(x1 - x0); }
  GLsizei Rows() const { return static_cast<GLsizei>(y1 - y0); }
};

// The window's pixels at the size the window system last reported; empty
// without a window.
Span WindowSpan() {
  int windowWidth = 0;
  int windowHeight = 0;
  if (!present::FrameSize(gState.deviceContext, windowWidth, windowHeight)) windowWidth = windowHeight = 0;
  return {0, 0, windowWidth, windowHeight};
}

// The part of a rectangle inside `window`. Formed in 64 bits, so no rectangle
// the host can name wraps, and what reaches the GL is at most the window.
Span Clip(const Span &window, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  return {std::max(x, window.x0), std::max(y, window.y0), std::min(x + width, window.x1),
          std::min(y + height, window.y1)};
}

// A read leaves the memory of pixels past the GL's buffers unwritten. The GL
// holds a window that grew lately at its former size until it takes the new
// size up (at the next swap, for instance), so a read can reach past its
// buffers inside the window. A float sample with every bit set is not a
// number, which no pixel reads as: probes of the span's bottom row and left
// column, filled with it, show how far the GL's buffers reach.
constexpr std::uint32_t kUnwritten = 0xFFFFFFFFu;

struct Extent {
  std::int64_t columns, rows;
};

std::int64_t WrittenRun(const GLfloat *probe, std::int64_t count) {
  std::int64_t n = 0;
  for (std::uint32_t bits = 0; n < count; ++n) {
    std::memcpy(&bits, probe + n, sizeof bits);
    if (bits == kUnwritten) break;
  }
  return n;
}

Extent HeldExtent(const Span &span, GLfloat *probe) {
  const GLsizei columns = span.Columns();
  const GLsizei rows = span.Rows();
  std::memset(probe, 0xFF, (static_cast<std::size_t>(columns) + static_cast<std::size_t>(rows)) * sizeof(GLfloat));
  const PackState pack = TightPacking(sizeof(GLfloat));
  present::ReadPixels(static_cast<GLint>(span.x0), static_cast<GLint>(span.y0), columns, 1, GL_RED, GL_FLOAT, probe);
  present::ReadPixels(static_cast<GLint>(span.x0), static_cast<GLint>(span.y0), 1, rows, GL_RED, GL_FLOAT, probe + columns);
  RestorePacking(pack);
  const Extent held{WrittenRun(probe, columns), WrittenRun(probe + columns, rows)};
  return held.columns == 0 || held.rows == 0 ? Extent{0, 0} : held;
}

// ---- Row conversions to RGB565 ------------------------------------------------------
inline std::uint16_t Rgb565(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>(((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | (b >> 3));
}

void ConvertRgbScalar(const std::uint8_t *source, std::uint16_t *out, std::int64_t width) {
  for (std::int64_t i = 0; i < width; ++i, source += 3) out[i] = Rgb565(source[0], source[1], source[2]);
}
void ConvertBgraScalar(const std::uint8_t *source, std::uint16_t *out, std::int64_t width) {
  for (std::int64_t i = 0; i < width; ++i, source += 4) out[i] = Rgb565(source[2], source[1], source[0]);
}

#if ORV_X86_SIMD
// Byte shuffles, which the baseline x86-64 instruction set lacks, take eight
// RGB pixels at a time: chosen at run time where the processor has them.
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

__attribute__((target("ssse3"))) void ConvertRgbShuffled(const std::uint8_t *source, std::uint16_t *out,
                                                         std::int64_t width) {
  __m128i low[3], high[3];
  for (int c = 0; c < 3; ++c) {
    low[c] = _mm_load_si128(reinterpret_cast<const __m128i *>(kShuffle.low[c]));
    high[c] = _mm_load_si128(reinterpret_cast<const __m128i *>(kShuffle.high[c]));
  }
  const __m128i redMask = _mm_set1_epi16(0xF8);
  const __m128i greenMask = _mm_set1_epi16(0xFC);
  std::int64_t i = 0;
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
  ConvertRgbScalar(source, out + i, width - i);
}

// BGRA pixels as 32-bit words (blue in the low byte): red's top bits are moved
// to bits 11-15 with the sign of bit 15 spread above them, so the signed
// narrowing to 16 bits keeps every result exactly.
__attribute__((target("sse2"))) inline __m128i Bgra565x4(__m128i p) {
  const __m128i red = _mm_and_si128(_mm_srai_epi32(_mm_slli_epi32(p, 8), 16), _mm_set1_epi32(static_cast<int>(0xFFFFF800u)));
  const __m128i green = _mm_and_si128(_mm_srli_epi32(p, 5), _mm_set1_epi32(0x07E0));
  const __m128i blue = _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x001F));
  return _mm_or_si128(_mm_or_si128(red, green), blue);
}
__attribute__((target("sse2"))) void ConvertBgraSse2(const std::uint8_t *source, std::uint16_t *out,
                                                     std::int64_t width) {
  std::int64_t i = 0;
  for (; i + 8 <= width; i += 8, source += 32) {
    const __m128i a = Bgra565x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source)));
    const __m128i b = Bgra565x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(a, b));
  }
  ConvertBgraScalar(source, out + i, width - i);
}

// With the channels' dropped bits cleared, two multiply-adds put every field
// in place at once (fewer steps than a shift per field): bytes B:1 G:64 give
// 8 x the low 11 bits, then words low:1 high:2048 add red on top, 8 x the
// result, which is exact in 32 bits.
constexpr std::uint32_t kKeptBits = 0x00F8FCF8u;
constexpr std::uint32_t kByteWeights = 0x00014001u;  // per pixel, bytes B, G, R, A
constexpr std::uint32_t kWordWeights = 0x08000001u;  // per pixel, words G:B, A:R

__attribute__((target("avx2"))) inline __m256i Bgra565x8(const std::uint8_t *source) {
  const __m256i p = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source)),
                                     _mm256_set1_epi32(static_cast<int>(kKeptBits)));
  const __m256i eight = _mm256_madd_epi16(_mm256_maddubs_epi16(p, _mm256_set1_epi32(static_cast<int>(kByteWeights))),
                                          _mm256_set1_epi32(static_cast<int>(kWordWeights)));
  return _mm256_srli_epi32(eight, 3);
}
__attribute__((target("avx2"))) void ConvertBgraAvx2(const std::uint8_t *source, std::uint16_t *out,
                                                     std::int64_t width) {
  std::int64_t i = 0;
  for (; i + 16 <= width; i += 16, source += 64) {
    // The narrowing works within 128-bit halves: put the four quarters back in order.
    const __m256i packed = _mm256_packus_epi32(Bgra565x8(source), Bgra565x8(source + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  ConvertBgraSse2(source, out + i, width - i);
}

// GCC 12 takes the intrinsics' deliberately undefined operands for uninitialised values.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f,avx512bw"))) inline __m256i Bgra565x16(const std::uint8_t *source) {
  const __m512i p = _mm512_and_si512(_mm512_loadu_si512(source), _mm512_set1_epi32(static_cast<int>(kKeptBits)));
  const __m512i eight = _mm512_madd_epi16(_mm512_maddubs_epi16(p, _mm512_set1_epi32(static_cast<int>(kByteWeights))),
                                          _mm512_set1_epi32(static_cast<int>(kWordWeights)));
  return _mm512_cvtepi32_epi16(_mm512_srli_epi32(eight, 3));
}
// 32 pixels a step; the rest goes to the narrower forms, so that rows of
// every width pass through each of them.
__attribute__((target("avx512f,avx512bw"))) void ConvertBgraAvx512(const std::uint8_t *source, std::uint16_t *out,
                                                                  std::int64_t width) {
  std::int64_t i = 0;
  for (; i + 32 <= width; i += 32, source += 128) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), Bgra565x16(source));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 16), Bgra565x16(source + 64));
  }
  ConvertBgraAvx2(source, out + i, width - i);
}
#pragma GCC diagnostic pop
#endif

using RowConverter = void (*)(const std::uint8_t *, std::uint16_t *, std::int64_t);
struct RowConverters {
  RowConverter rgb;
  RowConverter bgra;
};
// The widest form the processor runs, chosen once.
RowConverters PickRowConverters() {
#if ORV_X86_SIMD
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  const RowConverter bgra = avx512                            ? ConvertBgraAvx512
                            : __builtin_cpu_supports("avx2") ? ConvertBgraAvx2
                            : __builtin_cpu_supports("sse2") ? ConvertBgraSse2
                                                             : ConvertBgraScalar;
  return {__builtin_cpu_supports("ssse3") ? ConvertRgbShuffled : ConvertRgbScalar, bgra};
#else
  return {ConvertRgbScalar, ConvertBgraScalar};
#endif
}
const RowConverters &Converters() {
  static const RowConverters converters = PickRowConverters();
  return converters;
}

// ---- ReadRect's buffer ----------------------------------------------------------------
// The span is read a strip of rows at a time into a buffer small enough to stay
// in the processor's cache, and each strip converted while it is there: the
// pixels then cross memory once, as in a bare read. The buffer is kept from
// call to call and grown when a wider rectangle comes, so that a host reading
// the same rectangle every frame makes no heap call.
constexpr std::uint64_t kStripBytes = 128 * 1024;

// Cache-line aligned, so that the GL's copies and the conversion's loads
// never straddle two lines (about 2 % of a 640x480 read).
constexpr std::uintptr_t kReadAlignment = 64;

void *gReadStorage = nullptr;  // as the heap gave it
std::uint8_t *gReadBuffer = nullptr;
std::size_t gReadCapacity = 0;

std::uint8_t *ReadBuffer(std::uint64_t bytes) {
  if (bytes > SIZE_MAX - kReadAlignment) return nullptr;
  if (bytes <= gReadCapacity) return gReadBuffer;
  std::free(gReadStorage);
  gReadStorage = std::malloc(static_cast<std::size_t>(bytes + kReadAlignment - 1));
  const auto address = reinterpret_cast<std::uintptr_t>(gReadStorage);
  gReadBuffer = gReadStorage != nullptr ? static_cast<std::uint8_t *>(gReadStorage) +
                                              ((kReadAlignment - address % kReadAlignment) % kReadAlignment)
                                        : nullptr;
  gReadCapacity = gReadBuffer != nullptr ? static_cast<std::size_t>(bytes) : 0;
  return gReadBuffer;
}

// The host's rectangle at (x, y) and its pixels, top row first.
struct Destination {
  std::uint16_t *pixels;
  std::int64_t x, y, width, height;
  std::uint16_t *Row(std::int64_t windowRow) const {
    return pixels + static_cast<std::size_t>(y + height - 1 - windowRow) * static_cast<std::size_t>(width);
  }
};

// Sets every destination pixel outside `inside` (window pixels, maybe none) to 0.
void ZeroOutside(const Destination &out, const Span &inside) {
  if (inside.x0 == out.x && inside.y0 == out.y && inside.x1 == out.x + out.width && inside.y1 == out.y + out.height)
    return;
  const auto width = static_cast<std::size_t>(out.width);
  for (std::int64_t row = out.y; row < out.y + out.height; ++row) {
    std::uint16_t *pixels = out.Row(row);
    if (inside.Empty() || row < inside.y0 || row >= inside.y1) {
      std::memset(pixels, 0, width * sizeof *pixels);
      continue;
    }
    const auto left = static_cast<std::size_t>(inside.x0 - out.x);
    const auto right = static_cast<std::size_t>(inside.x1 - out.x);
    std::memset(pixels, 0, left * sizeof *pixels);
    std::memset(pixels + right, 0, (width - right) * sizeof *pixels);
  }
}

struct ReadFormat {
  GLenum format;
  std::uint64_t bytesPerPixel;
  RowConverter convert;
};

// Reads the span strip by strip and converts it into the destination. False
// when some strip reached past the GL's buffers: a BGRA read of a window
// without alpha bits gives alpha 255, so a strip's last pixel still at alpha
// 0 afterwards was left unwritten (or has alpha 0); a GL_RGB read cannot tell.
bool ReadStrips(const Destination &out, const Span &span, const ReadFormat &read, std::uint8_t *strip,
                std::int64_t stripRows) {
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(span.Columns()) * read.bytesPerPixel;
  const std::int64_t left = span.x0 - out.x;
  const bool marked = read.format == kBgra;
  bool held = true;
  const PackState pack = TightPacking(rowBytes);
  for (std::int64_t y0 = span.y0; y0 < span.y1; y0 += stripRows) {
    const std::int64_t rows = std::min(stripRows, span.y1 - y0);
    std::uint8_t *last = strip + static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(rows) - 4;
    if (marked) std::memset(last, 0, 4);
    present::ReadPixels(static_cast<GLint>(span.x0), static_cast<GLint>(y0), span.Columns(), static_cast<GLsizei>(rows),
                        read.format, GL_UNSIGNED_BYTE, strip);
    held = held && marked && last[3] != 0;
    for (std::int64_t j = 0; j < rows; ++j)
      read.convert(strip + static_cast<std::size_t>(j) * rowBytes, out.Row(y0 + j) + left, span.Columns());
  }
  RestorePacking(pack);
  return held;
}
}  // namespace

// The depth reads of one batch share one look at the window's size, made at
// the batch's first block (a batch whose polygons were all rejected looks at
// nothing), and one pixel-store setting, made at its first block inside the
// window.
namespace {
struct DepthReads {
  bool open;
  bool looked;
  bool packed;
  Span window;
  PackState pack;
};
DepthReads gDepthReads{};
}  // namespace

void BeginDepthReads() {
  if (!gDepthReads.open) gDepthReads = DepthReads{true, false, false, {}, {}};
}

void EndDepthReads() {
  if (gDepthReads.packed) RestorePacking(gDepthReads.pack);
  gDepthReads = DepthReads{};
}

void ReadDepthBlock(std::int64_t x, std::int64_t y, GLfloat depth[kDepthBlockSamples]) {
  constexpr GLfloat kPasses = std::numeric_limits<GLfloat>::infinity();
  std::fill(depth, depth + kDepthBlockSamples, kPasses);
  const bool alone = !gDepthReads.open;
  if (alone) BeginDepthReads();
  if (!gDepthReads.looked) {
    gDepthReads.window = WindowSpan();
    gDepthReads.looked = true;
  }
  const Span span = Clip(gDepthReads.window, x, y, kDepthBlock, kDepthBlock);
  if (!span.Empty()) {
    if (!gDepthReads.packed) {
      gDepthReads.pack = TightPacking(sizeof(GLfloat));  // rows of any number of samples
      gDepthReads.packed = true;
    }
    const GLsizei columns = span.Columns();
    const GLsizei rows = span.Rows();
    // Samples past the GL's buffers are left unwritten and keep their value.
    GLfloat read[kDepthBlockSamples];
    std::fill(std::begin(read), std::end(read), kPasses);
    present::ReadPixels(static_cast<GLint>(span.x0), static_cast<GLint>(span.y0), columns, rows, GL_DEPTH_COMPONENT,
                        GL_FLOAT, read);
    for (GLsizei r = 0; r < rows; ++r)
      std::copy_n(read + r * columns, columns, depth + (span.y0 - y + r) * kDepthBlock + (span.x0 - x));
  }
  if (alone) EndDepthReads();
}

void ReleaseReadBuffer() {
  std::free(gReadStorage);
  gReadStorage = nullptr;
  gReadBuffer = nullptr;
  gReadCapacity = 0;
}

}  // namespace draw

// The part of the rectangle inside the window is read; every other pixel
// reads 0. An empty rectangle, a missing destination or one of more than 2^32
// bytes at 3 bytes a pixel reads and writes nothing.
extern "C" void ORV_CALL ReadRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t,
                                  std::uint16_t *destination) {
  using namespace draw;
  FlushFades();
  driver::DebugCall("ReadRect", destination != nullptr || width <= 0 || height <= 0, "destination");
  if (width <= 0 || height <= 0 || destination == nullptr) return;
  if (std::uint64_t(width) * std::uint64_t(height) * 3u > kMaxRectangleBytes) return;
  const Destination out{destination, x, y, width, height};
  const Span span = Clip(WindowSpan(), x, y, width, height);
  if (span.Empty()) {
    ZeroOutside(out, span);
    return;
  }
  const ReadFormat read = Capabilities().bgra ? ReadFormat{kBgra, 4, Converters().bgra}
                                              : ReadFormat{GL_RGB, 3, Converters().rgb};
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(span.Columns()) * read.bytesPerPixel;
  const std::int64_t stripRows = std::clamp<std::int64_t>(static_cast<std::int64_t>(kStripBytes / rowBytes), 1, span.Rows());
  const std::uint64_t probeOffset = (rowBytes * static_cast<std::uint64_t>(stripRows) + 3) / 4 * 4;
  const std::uint64_t probeBytes = (static_cast<std::uint64_t>(span.Columns()) + span.Rows()) * sizeof(GLfloat);
  std::uint8_t *buffer = ReadBuffer(probeOffset + probeBytes);
  if (buffer == nullptr) return;
  ZeroOutside(out, span);
  if (ReadStrips(out, span, read, buffer, stripRows)) return;
  const Extent held = HeldExtent(span, reinterpret_cast<GLfloat *>(buffer + probeOffset));
  ZeroOutside(out, Span{span.x0, span.y0, span.x0 + held.columns, span.y0 + held.rows});
}
