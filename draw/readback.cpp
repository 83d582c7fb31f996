// Frame-buffer reads: ReadRect's colour read as RGB565, top row first, and
// the occlusion fade's depth block. Both clip to the window in 64 bits before
// the GL sees a coordinate, lay their reads out whatever pixel-store state the
// host has set (and leave that state as it was), and give pixels that the GL
// does not hold for the window a defined value.
#include "platform/gl.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ORV_X86_SIMD 1
#include <cpuid.h>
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
// Each vector form converts whole groups of pixels and says how many it did;
// its row function leaves the rest to the next narrower form, so that rows
// of every width pass through each of them. `kStream`: the stores go past
// the cache (non-temporal), `out` then on a 64-byte line.
template <bool kStream>
__attribute__((target("sse2"))) inline void Store8(std::uint16_t *out, __m128i pixels) {
  if constexpr (kStream) {
    _mm_stream_si128(reinterpret_cast<__m128i *>(out), pixels);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), pixels);
  }
}
template <bool kStream>
__attribute__((target("avx"))) inline void Store16(std::uint16_t *out, __m256i pixels) {
  if constexpr (kStream) {
    _mm256_stream_si256(reinterpret_cast<__m256i *>(out), pixels);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), pixels);
  }
}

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

template <bool kStream>
__attribute__((target("ssse3"))) std::int64_t RgbShuffledGroups(const std::uint8_t *source, std::uint16_t *out,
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
    Store8<kStream>(out + i, pixels);
  }
  return i;
}
void ConvertRgbShuffled(const std::uint8_t *source, std::uint16_t *out, std::int64_t width) {
  const std::int64_t done = RgbShuffledGroups<false>(source, out, width);
  ConvertRgbScalar(source + 3 * done, out + done, width - done);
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
template <bool kStream>
__attribute__((target("sse2"))) std::int64_t BgraSse2Groups(const std::uint8_t *source, std::uint16_t *out,
                                                            std::int64_t width) {
  std::int64_t i = 0;
  for (; i + 8 <= width; i += 8, source += 32) {
    const __m128i a = Bgra565x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source)));
    const __m128i b = Bgra565x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 16)));
    Store8<kStream>(out + i, _mm_packs_epi32(a, b));
  }
  return i;
}
void ConvertBgraSse2(const std::uint8_t *source, std::uint16_t *out, std::int64_t width) {
  const std::int64_t done = BgraSse2Groups<false>(source, out, width);
  ConvertBgraScalar(source + 4 * done, out + done, width - done);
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
template <bool kStream>
__attribute__((target("avx2"))) std::int64_t BgraAvx2Groups(const std::uint8_t *source, std::uint16_t *out,
                                                            std::int64_t width) {
  std::int64_t i = 0;
  for (; i + 16 <= width; i += 16, source += 64) {
    // The narrowing works within 128-bit halves: put the four quarters back in order.
    const __m256i packed = _mm256_packus_epi32(Bgra565x8(source), Bgra565x8(source + 32));
    Store16<kStream>(out + i, _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return i;
}
void ConvertBgraAvx2(const std::uint8_t *source, std::uint16_t *out, std::int64_t width) {
  const std::int64_t done = BgraAvx2Groups<false>(source, out, width);
  ConvertBgraSse2(source + 4 * done, out + done, width - done);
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
// 32 pixels a step.
template <bool kStream>
__attribute__((target("avx512f,avx512bw"))) std::int64_t BgraAvx512Groups(const std::uint8_t *source,
                                                                          std::uint16_t *out, std::int64_t width) {
  std::int64_t i = 0;
  for (; i + 32 <= width; i += 32, source += 128) {
    Store16<kStream>(out + i, Bgra565x16(source));
    Store16<kStream>(out + i + 16, Bgra565x16(source + 64));
  }
  return i;
}
#pragma GCC diagnostic pop
void ConvertBgraAvx512(const std::uint8_t *source, std::uint16_t *out, std::int64_t width) {
  const std::int64_t done = BgraAvx512Groups<false>(source, out, width);
  ConvertBgraAvx2(source + 4 * done, out + done, width - done);
}

// ---- Non-temporal stores ------------------------------------------------------------
// A destination larger than the second-level cache would push the strip
// being converted (and the GL's own lines) out of it, and each of its lines
// would be read in before it is overwritten: there the conversion writes
// whole lines past the cache instead. A smaller destination is better kept:
// the host reads it next. A streamed row is written with plain stores up to
// its first 64-byte line, streamed from there in whole groups, and finished
// by the plain form; a row whose pixels start on an odd address never
// reaches a line start and goes to the plain form whole.
constexpr std::uintptr_t kLineBytes = 64;
constexpr std::int64_t kLinePixels = 32;

// Pixels before `out` reaches a line start; -1 when it never does.
std::int64_t PixelsBeforeLine(const std::uint16_t *out) {
  const auto address = reinterpret_cast<std::uintptr_t>(out);
  if (address % sizeof *out != 0) return -1;
  return static_cast<std::int64_t>((kLineBytes - address % kLineBytes) % kLineBytes / sizeof *out);
}

using GroupConverter = std::int64_t (*)(const std::uint8_t *, std::uint16_t *, std::int64_t);
template <GroupConverter kStreamedGroups, void (*kPlain)(const std::uint8_t *, std::uint16_t *, std::int64_t),
          std::int64_t kBytesPerPixel>
void Streamed(const std::uint8_t *source, std::uint16_t *out, std::int64_t width) {
  const std::int64_t head = PixelsBeforeLine(out);
  if (head < 0 || head + kLinePixels > width) return kPlain(source, out, width);
  kPlain(source, out, head);
  const std::int64_t done = head + kStreamedGroups(source + kBytesPerPixel * head, out + head, width - head);
  kPlain(source + kBytesPerPixel * done, out + done, width - done);
}
constexpr auto StreamRgbShuffled = Streamed<RgbShuffledGroups<true>, ConvertRgbShuffled, 3>;
constexpr auto StreamBgraSse2 = Streamed<BgraSse2Groups<true>, ConvertBgraSse2, 4>;
constexpr auto StreamBgraAvx2 = Streamed<BgraAvx2Groups<true>, ConvertBgraAvx2, 4>;
constexpr auto StreamBgraAvx512 = Streamed<BgraAvx512Groups<true>, ConvertBgraAvx512, 4>;

// Streamed lines are ordered after the host's next reads and writes only
// behind a fence.
__attribute__((target("sse"))) void FenceStreamedLines() { _mm_sfence(); }

// The size of one core's second-level cache as the processor reports it
// (AMD and Intel both answer the extended leaf); 0 when it does not say.
std::uint64_t SecondLevelCacheBytes() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) == 0 || eax < 0x80000006u) return 0;
  if (__get_cpuid(0x80000006u, &eax, &ebx, &ecx, &edx) == 0) return 0;
  return std::uint64_t{ecx >> 16} * 1024u;
}
#endif

using RowConverter = void (*)(const std::uint8_t *, std::uint16_t *, std::int64_t);
// One form per read format and store kind; a form without non-temporal
// stores has the plain one in both places.
struct RowConverters {
  RowConverter rgb[2];   // [stream]
  RowConverter bgra[2];
  std::uint64_t streamAbove;  // destination bytes past which the stores stream; 0: never
  RowForms forms;             // in force
};

struct RowFormConverters {
  RowForm form;
  RowConverter plain, streamed;
};
// Widest first; the last runs everywhere.
#if ORV_X86_SIMD
constexpr RowFormConverters kBgraForms[] = {{RowForm::kAvx512, ConvertBgraAvx512, StreamBgraAvx512},
                                            {RowForm::kAvx2, ConvertBgraAvx2, StreamBgraAvx2},
                                            {RowForm::kSse2, ConvertBgraSse2, StreamBgraSse2},
                                            {RowForm::kScalar, ConvertBgraScalar, ConvertBgraScalar}};
constexpr RowFormConverters kRgbForms[] = {{RowForm::kSsse3, ConvertRgbShuffled, StreamRgbShuffled},
                                           {RowForm::kScalar, ConvertRgbScalar, ConvertRgbScalar}};

bool ProcessorRuns(RowForm form) {
  __builtin_cpu_init();
  switch (form) {
    case RowForm::kAvx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    case RowForm::kAvx2: return __builtin_cpu_supports("avx2");
    case RowForm::kSsse3: return __builtin_cpu_supports("ssse3");
    case RowForm::kSse2: return __builtin_cpu_supports("sse2");
    case RowForm::kScalar: break;
  }
  return true;
}
#else
constexpr RowFormConverters kBgraForms[] = {{RowForm::kScalar, ConvertBgraScalar, ConvertBgraScalar}};
constexpr RowFormConverters kRgbForms[] = {{RowForm::kScalar, ConvertRgbScalar, ConvertRgbScalar}};
bool ProcessorRuns(RowForm) { return true; }
#endif

template <std::size_t kCount>
const RowFormConverters &WidestRun(const RowFormConverters (&forms)[kCount], RowForm widest) {
  for (const RowFormConverters &form : forms)
    if (form.form <= widest && ProcessorRuns(form.form)) return form;
  return forms[kCount - 1];
}

RowConverters PickRowConverters(RowForm widest) {
  const RowFormConverters &bgra = WidestRun(kBgraForms, widest);
  const RowFormConverters &rgb = WidestRun(kRgbForms, widest);
#if ORV_X86_SIMD
  const std::uint64_t streamAbove = ProcessorRuns(RowForm::kSse2) ? SecondLevelCacheBytes() : 0;
#else
  const std::uint64_t streamAbove = 0;
#endif
  return {{rgb.plain, rgb.streamed}, {bgra.plain, bgra.streamed}, streamAbove, {rgb.form, bgra.form}};
}
// The widest forms the processor runs, chosen at the first read.
RowConverters &Converters() {
  static RowConverters converters = PickRowConverters(RowForm::kAvx512);
  return converters;
}

// ---- ReadRect's strips ---------------------------------------------------------------
// The span is read a strip of rows at a time into a buffer small enough to stay
// in the processor's cache, and each strip converted while it is there: the
// pixels then cross memory once, as in a bare read.
constexpr std::uint64_t kStripBytes = 128 * 1024;
}  // namespace

StripPlan PlanStrips(bool bgra, std::int64_t columns, std::int64_t rows, std::uint64_t destinationBytes) {
  StripPlan plan{bgra ? kBgra : GL_RGB, bgra ? 4u : 3u, 1, false};
  if (columns <= 0 || rows <= 0) return plan;
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(columns) * plan.bytesPerPixel;
  plan.stripRows = std::clamp<std::int64_t>(static_cast<std::int64_t>(kStripBytes / rowBytes), 1, rows);
  const std::uint64_t streamAbove = Converters().streamAbove;
  plan.stream = streamAbove != 0 && destinationBytes > streamAbove;
  return plan;
}

void ConvertStrip(const StripPlan &plan, const std::uint8_t *strip, std::int64_t columns, std::int64_t rows,
                  std::uint16_t *bottom, std::int64_t stride) {
  const RowConverters &converters = Converters();
  const RowConverter convert = plan.format == kBgra ? converters.bgra[plan.stream] : converters.rgb[plan.stream];
  const auto rowBytes = static_cast<std::size_t>(columns) * plan.bytesPerPixel;
  for (std::int64_t j = 0; j < rows; ++j) convert(strip + static_cast<std::size_t>(j) * rowBytes, bottom - j * stride, columns);
}

RowForms LimitRowForms(RowForm widest) {
  Converters() = PickRowConverters(widest);
  return Converters().forms;
}

void EndStrips(const StripPlan &plan) {
#if ORV_X86_SIMD
  if (plan.stream) FenceStreamedLines();
#else
  (void)plan;
#endif
}

namespace {
// ---- ReadRect's buffer ----------------------------------------------------------------
// The strip buffer is kept from call to call and grown when a wider rectangle
// comes, so that a host reading the same rectangle every frame makes no heap
// call.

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

// Reads the span strip by strip and converts it into the destination. False
// when some strip reached past the GL's buffers: a BGRA read of a window
// without alpha bits gives alpha 255, so a strip's last pixel still at alpha
// 0 afterwards was left unwritten (or has alpha 0); a GL_RGB read cannot tell.
bool ReadStrips(const Destination &out, const Span &span, const StripPlan &plan, std::uint8_t *strip) {
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(span.Columns()) * plan.bytesPerPixel;
  const std::int64_t left = span.x0 - out.x;
  const bool marked = plan.format == kBgra;
  bool held = true;
  const PackState pack = TightPacking(rowBytes);
  for (std::int64_t y0 = span.y0; y0 < span.y1; y0 += plan.stripRows) {
    const std::int64_t rows = std::min(plan.stripRows, span.y1 - y0);
    std::uint8_t *last = strip + static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(rows) - 4;
    if (marked) std::memset(last, 0, 4);
    present::ReadPixels(static_cast<GLint>(span.x0), static_cast<GLint>(y0), span.Columns(), static_cast<GLsizei>(rows),
                        plan.format, GL_UNSIGNED_BYTE, strip);
    held = held && marked && last[3] != 0;
    ConvertStrip(plan, strip, span.Columns(), rows, out.Row(y0) + left, out.width);
  }
  RestorePacking(pack);
  EndStrips(plan);
  return held;
}
}  // namespace

// ---- The depth block's read format ---------------------------------------------------
// Read as GL_FLOAT, a depth block costs Mesa a conversion through a heap
// buffer of its own; read as GL_UNSIGNED_INT it is a copy (about 0.7x the
// time). The fade reads integers and scales them back to floats only where
// that gives the GL_FLOAT read's very floats: the mode set finds, on a
// pattern of known depths, the one way of scaling that gives them bit for
// bit, and that holds for that context and a depth buffer of that many bits.
namespace {
struct DepthFormat;
// Converts the integer read of a block's rows into their floats; samples
// still holding the unwritten marker keep the float they had.
using DepthRowsScaler = void (*)(const GLuint *read, GLsizei columns, GLsizei rows, GLfloat *corner,
                                 const DepthFormat &format);
struct DepthFormat {
  platform::GlContext context;
  GLint bits;            // depth bits of the buffer the check passed on; 0: read floats
  int shift;             // 32 - bits: an integer read holds the depth in its top bits
  double scale;          // 1 / (2^bits - 1)
  float singleScale;     // the same in single precision, rounded once
  DepthRowsScaler rows;  // the way of scaling the check found
};
DepthFormat gDepthFormat{};

// A depth of 24 bits or fewer reads as 0 or as 256 and above (its bits
// repeated or shifted into the top of 32), never as 1: so a sample the GL
// left unwritten is told from any depth.
constexpr GLuint kUnwrittenInteger = 1;
constexpr int kMaxIntegerDepthBits = 24;

// The ways GLs form a stored depth's float, as seen on Mesa: a multiply by
// 1 / (2^bits - 1) in double precision (its 24-bit buffers) or in single
// precision (its 16-bit buffers, and every buffer on zink). At some depths
// the two give floats one step apart.
GLfloat ScaledInDouble(std::uint32_t depth, const DepthFormat &format) {
  return static_cast<GLfloat>(static_cast<double>(depth) * format.scale);
}
GLfloat ScaledInSingle(std::uint32_t depth, const DepthFormat &format) {
  return static_cast<GLfloat>(depth) * format.singleScale;
}
using DepthScaler = GLfloat (*)(std::uint32_t, const DepthFormat &);

template <DepthScaler kScale>
void ScaleDepthRows(const GLuint *read, GLsizei columns, GLsizei rows, GLfloat *corner, const DepthFormat &format) {
  for (GLsizei r = 0; r < rows; ++r)
    for (GLsizei c = 0; c < columns; ++c) {
      const GLuint value = read[r * columns + c];
      if (value != kUnwrittenInteger) corner[r * kDepthBlock + c] = kScale(value >> format.shift, format);
    }
}

struct DepthScaling {
  DepthScaler sample;
  DepthRowsScaler rows;
};
constexpr DepthScaling kDepthScalings[] = {{ScaledInDouble, ScaleDepthRows<ScaledInDouble>},
                                           {ScaledInSingle, ScaleDepthRows<ScaledInSingle>}};
constexpr int kScalingCount = static_cast<int>(std::size(kDepthScalings));
constexpr std::uint32_t kAllScalings = (1u << kScalingCount) - 1u;

// The depths painted, as clear values. For every buffer: both ends, single
// bits, halves and near-halves, the run close to 1 where a perspective view
// puts most of a scene (in 24-bit steps) and values off every fixed-point
// grid, which a buffer that stores floats keeps and no scaled integer gives.
// Then, for the buffer's own bits, depths where the ways of scaling give
// different floats (so that one of them alone can match), and a spread over
// the rest. 64 samples, one block.
constexpr int kPatternSamples = kDepthBlockSamples;
constexpr int kWitnesses = 8;
struct DepthPattern {
  double depth[kPatternSamples];
  int count;
};
constexpr DepthPattern MakeFixedDepths() {
  constexpr double kStep = 1.0 / double{0xFFFFFF};
  constexpr std::uint32_t kChosen[] = {0,        1,        2,        0xFF,     0x100,    0x7FFF,   0x8000,   0xFFFF,
                                       0x10000,  0x555555, 0x7FFFFF, 0x800000, 0x800001, 0xAAAAAA, 0xFFFFFE, 0xFFFFFF};
  constexpr double kOffGrid[] = {0.1, 0.3, 1.0 / 3.0, 0.7, 0.9};
  DepthPattern p{};
  for (const std::uint32_t depth : kChosen) p.depth[p.count++] = depth * kStep;
  for (int k = 1; k <= 24; ++k) p.depth[p.count++] = (0xFFFFFFu - (0xFFFFFFu >> k)) * kStep;  // 1 - 2^-k
  for (const double depth : kOffGrid) p.depth[p.count++] = depth;
  return p;
}
constexpr DepthPattern kFixedDepths = MakeFixedDepths();
static_assert(kFixedDepths.count + kWitnesses < kPatternSamples, "room for the spread");

// A clear value that lands on `depth` of a `bits`-bit buffer whether the GL
// rounds or truncates.
double ClearValueOf(std::uint32_t depth, const DepthFormat &format) {
  return (depth + 0.25) * format.scale;
}

bool ScalingsDiffer(std::uint32_t depth, const DepthFormat &format) {
  const GLfloat first = kDepthScalings[0].sample(depth, format);
  for (int i = 1; i < kScalingCount; ++i) {
    const GLfloat other = kDepthScalings[i].sample(depth, format);
    if (std::memcmp(&first, &other, sizeof first) != 0) return true;
  }
  return false;
}

// The fixed depths, a depth where the scalings differ from each eighth of
// the range (its first, searched for at most 2^16 depths), and a spread.
// `agree`: no depth of the buffer's bits tells the scalings apart (no
// witness, and the whole range searched).
DepthPattern MakeDepthPattern(const DepthFormat &format, bool &agree) {
  DepthPattern p = kFixedDepths;
  const std::uint32_t top = (1u << format.bits) - 1u;
  constexpr std::uint32_t kSearched = 1u << 16;  // per eighth at most
  bool whole = true;
  int witnesses = 0;
  for (std::uint32_t eighth = 0; eighth < kWitnesses; ++eighth) {
    const auto from = static_cast<std::uint32_t>(std::uint64_t{top} * eighth / kWitnesses);
    const auto end = static_cast<std::uint32_t>(std::uint64_t{top} * (eighth + 1) / kWitnesses + (eighth + 1 == kWitnesses));
    const std::uint32_t to = std::min(end, from + kSearched);
    whole = whole && to == end;
    for (std::uint32_t depth = from; depth < to; ++depth) {
      if (!ScalingsDiffer(depth, format)) continue;
      p.depth[p.count++] = ClearValueOf(depth, format);
      ++witnesses;
      break;
    }
  }
  agree = witnesses == 0 && whole;
  for (std::uint32_t seed = 12345; p.count < kPatternSamples;) {
    seed = seed * 1664525u + 1013904223u;
    p.depth[p.count++] = ClearValueOf(static_cast<std::uint32_t>(std::uint64_t{seed} * top >> 32), format);
  }
  return p;
}

// Paints `count` pattern depths from `first` into the block's samples with
// scissored clears, reads the block both ways, and returns the scalings
// that gave every sample the GL wrote the same float bits (a bit each);
// `compared` counts those samples. Written in one read only matches none.
std::uint32_t ScalingsMatching(const Span &block, const DepthPattern &pattern, int first, int count,
                               const DepthFormat &format, int &compared) {
  const GLsizei columns = block.Columns();
  for (int i = 0; i < count; ++i) {
    glScissor(i % columns, i / columns, 1, 1);
    glClearDepth(pattern.depth[first + i]);
    glClear(GL_DEPTH_BUFFER_BIT);
  }
  GLfloat floats[kDepthBlockSamples];
  GLuint integers[kDepthBlockSamples];
  std::memset(floats, 0xFF, sizeof floats);
  std::fill(std::begin(integers), std::end(integers), kUnwrittenInteger);
  glReadPixels(0, 0, columns, block.Rows(), GL_DEPTH_COMPONENT, GL_FLOAT, floats);
  glReadPixels(0, 0, columns, block.Rows(), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, integers);
  std::uint32_t matching = kAllScalings;
  for (int i = 0; i < count; ++i) {
    std::uint32_t floatBits = 0;
    std::memcpy(&floatBits, &floats[i], sizeof floatBits);
    const bool floatWritten = floatBits != kUnwritten;
    const bool integerWritten = integers[i] != kUnwrittenInteger;
    if (!floatWritten && !integerWritten) continue;  // past what the GL holds of the window
    ++compared;
    if (floatWritten != integerWritten) return 0;
    for (int s = 0; s < kScalingCount; ++s) {
      const GLfloat converted = kDepthScalings[s].sample(integers[i] >> format.shift, format);
      if (std::memcmp(&converted, &floats[i], sizeof converted) != 0) matching &= ~(1u << s);
    }
  }
  return matching;
}
}  // namespace

void CheckDepthReadFormat() {
  gDepthFormat = DepthFormat{gState.glContext, 0, 0, 0.0, 0.0f, nullptr};
  // A scaled or multisampled frame of the library's own is read through its
  // resolve and sampling, where the pattern's pixels are not the ones read:
  // its depth blocks stay floats.
  if (!present::gFrame.directReads) return;
  GLint bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &bits);
  if (bits < 1 || bits > kMaxIntegerDepthBits) return;
  const std::uint32_t top = (1u << bits) - 1u;
  DepthFormat candidate{gState.glContext, bits, 32 - bits, 1.0 / static_cast<double>(top),
                        1.0f / static_cast<float>(top), nullptr};
  const Span block = Clip(WindowSpan(), 0, 0, kDepthBlock, kDepthBlock);
  if (block.Empty()) return;
  bool agree = false;
  const DepthPattern pattern = MakeDepthPattern(candidate, agree);
  GLint scissor[4] = {};
  GLdouble clearDepth = 1.0;
  GLboolean depthMask = GL_TRUE;
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  glGetDoublev(GL_DEPTH_CLEAR_VALUE, &clearDepth);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  const GLboolean scissorTest = glIsEnabled(GL_SCISSOR_TEST);
  if (scissorTest == GL_FALSE) glEnable(GL_SCISSOR_TEST);
  if (depthMask == GL_FALSE) glDepthMask(GL_TRUE);
  const PackState pack = TightPacking(sizeof(GLfloat));
  const int capacity = block.Columns() * block.Rows();
  std::uint32_t matching = kAllScalings;
  int compared = 0;
  for (int first = 0; matching != 0 && first < kPatternSamples; first += capacity)
    matching &= ScalingsMatching(block, pattern, first, std::min(capacity, kPatternSamples - first), candidate, compared);
  RestorePacking(pack);
  if (depthMask == GL_FALSE) glDepthMask(GL_FALSE);
  if (scissorTest == GL_FALSE) glDisable(GL_SCISSOR_TEST);
  glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
  glClearDepth(clearDepth);
  // More than one way left where the ways differ for these bits: the GL did
  // not store the depths that tell them apart, so which it uses is unknown.
  if (compared == 0 || matching == 0 || (!std::has_single_bit(matching) && !agree)) return;
  candidate.rows = kDepthScalings[std::countr_zero(matching)].rows;
  gDepthFormat = candidate;
}

namespace {
// Whether the depth reads now may be integers: the check passed on this
// context, for a depth buffer of as many bits as the one read now (a frame
// of the library's own may have another).
bool DepthReadsAsIntegers() {
  if (gDepthFormat.bits == 0 || gDepthFormat.context != gState.glContext) return false;
  GLint bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &bits);
  return bits == gDepthFormat.bits;
}

// The depth reads of one batch share one look at the window's size, made at
// the batch's first block (a batch whose polygons were all rejected looks at
// nothing), and one pixel-store setting and choice of format, made at its
// first block inside the window.
struct DepthReads {
  bool open;
  bool looked;
  bool packed;
  bool integers;
  Span window;
  PackState pack;
};
DepthReads gDepthReads{};
}  // namespace

void BeginDepthReads() {
  if (!gDepthReads.open) gDepthReads = DepthReads{true, false, false, false, {}, {}};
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
      gDepthReads.integers = DepthReadsAsIntegers();
      gDepthReads.packed = true;
    }
    const GLsizei columns = span.Columns();
    const GLsizei rows = span.Rows();
    GLfloat *const corner = depth + (span.y0 - y) * kDepthBlock + (span.x0 - x);
    // Samples past the GL's buffers are left unwritten and keep their value.
    if (gDepthReads.integers) {
      GLuint read[kDepthBlockSamples];
      std::fill(std::begin(read), std::end(read), kUnwrittenInteger);
      present::ReadPixels(static_cast<GLint>(span.x0), static_cast<GLint>(span.y0), columns, rows, GL_DEPTH_COMPONENT,
                          GL_UNSIGNED_INT, read);
      gDepthFormat.rows(read, columns, rows, corner, gDepthFormat);
    } else {
      GLfloat read[kDepthBlockSamples];
      std::fill(std::begin(read), std::end(read), kPasses);
      present::ReadPixels(static_cast<GLint>(span.x0), static_cast<GLint>(span.y0), columns, rows, GL_DEPTH_COMPONENT,
                          GL_FLOAT, read);
      for (GLsizei r = 0; r < rows; ++r) std::copy_n(read + r * columns, columns, corner + r * kDepthBlock);
    }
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
void draw::ReadRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t,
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
  const StripPlan plan = PlanStrips(Capabilities().bgra, span.Columns(), span.Rows(),
                                    std::uint64_t(width) * std::uint64_t(height) * sizeof *destination);
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(span.Columns()) * plan.bytesPerPixel;
  const std::uint64_t probeOffset = (rowBytes * static_cast<std::uint64_t>(plan.stripRows) + 3) / 4 * 4;
  const std::uint64_t probeBytes = (static_cast<std::uint64_t>(span.Columns()) + span.Rows()) * sizeof(GLfloat);
  std::uint8_t *buffer = ReadBuffer(probeOffset + probeBytes);
  if (buffer == nullptr) return;
  ZeroOutside(out, span);
  if (ReadStrips(out, span, plan, buffer)) return;
  const Extent held = HeldExtent(span, reinterpret_cast<GLfloat *>(buffer + probeOffset));
  ZeroOutside(out, Span{span.x0, span.y0, span.x0 + held.columns, span.y0 + held.rows});
}
