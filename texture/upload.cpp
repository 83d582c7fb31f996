// Texel conversion, naming and upload.
#include "platform/gl.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "draw/draw.h"
#include "driver/driver.h"
#include "texture/texture.h"

namespace texture {
namespace {
using driver::gState;
using driver::LogMessage;

static_assert(std::endian::native == std::endian::little, "texels are assembled as little-endian RGBA words");

constexpr std::uint32_t kAlphaShift = 24;
constexpr std::uint32_t kColourBits = 0x00FFFFFFu;
constexpr std::uint32_t kLuminanceSpread = 0x00010101u;  // L -> (L, L, L, 0)
constexpr std::uint32_t kMipmapFilterBit = 0x100u;        // set in every GL mipmap filter
constexpr GLenum kTextureMaxAnisotropy = 0x84FE;           // GL_TEXTURE_MAX_ANISOTROPY_EXT
constexpr std::size_t kScratchTexels = driver::kScratchTexels;

using PaletteWords = std::array<std::uint32_t, 256>;

// The palette as 32-bit texels; with the transparent-index flag the index
// 247 turns into the zero texel here, so the conversion loops never test it.
PaletteWords LoadPaletteWords(std::uint8_t flags) {
  PaletteWords words;
  std::memcpy(words.data(), gState.gammaPalette, sizeof words);
  if (flags & TEX_TRANSPARENT_INDEX) words[TRANSPARENT_INDEX] = 0;
  return words;
}

inline void StoreTexel(std::uint8_t *destination, std::uint32_t texel) { std::memcpy(destination, &texel, 4); }
inline std::uint32_t LoadWord(const std::uint8_t *source) {
  std::uint32_t word;
  std::memcpy(&word, source, 4);
  return word;
}

std::size_t TexelCount(int width, int height) { return std::size_t(width) * std::size_t(height); }

// The conversions run four or eight texels per step in SSE2 registers where
// the target has them (x86-64 always does): texel stores are what limits a
// scalar loop. Each has a plain loop for the texels left over and for targets
// without SSE2.
#if defined(__SSE2__)
inline __m128i GatherTexels(const PaletteWords &words, std::uint32_t i0, std::uint32_t i1, std::uint32_t i2,
                            std::uint32_t i3) {
  const __m128i t0 = _mm_cvtsi32_si128(static_cast<int>(words[i0]));
  const __m128i t1 = _mm_cvtsi32_si128(static_cast<int>(words[i1]));
  const __m128i t2 = _mm_cvtsi32_si128(static_cast<int>(words[i2]));
  const __m128i t3 = _mm_cvtsi32_si128(static_cast<int>(words[i3]));
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(t0, t1), _mm_unpacklo_epi32(t2, t3));
}
inline void StoreTexels4(std::uint8_t *destination, __m128i texels) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(destination), texels);
}
inline __m128i SplatWord(std::uint32_t word) { return _mm_set1_epi32(static_cast<int>(word)); }
#endif

void ConvertPaletted(const std::uint8_t *source, std::uint8_t *destination, int width, int height,
                     std::uint8_t flags) {
  const PaletteWords words = LoadPaletteWords(flags);
  const std::size_t count = TexelCount(width, height);
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= count; i += 4) {
    const std::uint32_t indices = LoadWord(source + i);
    StoreTexels4(destination + 4 * i,
                 GatherTexels(words, indices & 0xFF, (indices >> 8) & 0xFF, (indices >> 16) & 0xFF, indices >> 24));
  }
#endif
  for (; i < count; ++i) StoreTexel(destination + 4 * i, words[source[i]]);
}

// With the transparent-index flag the host's alpha bytes are skipped unread
// and the palette's alpha stands; without it the palette's alpha is cleared
// once here and each texel takes its host alpha byte.
void ConvertPalettedAlpha(const std::uint8_t *source, std::uint8_t *destination, int width, int height,
                          std::uint8_t flags) {
  PaletteWords words = LoadPaletteWords(flags);
  const std::size_t count = TexelCount(width, height);
  std::size_t i = 0;
  if (flags & TEX_TRANSPARENT_INDEX) {
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
      const std::uint32_t low = LoadWord(source + 2 * i);
      const std::uint32_t high = LoadWord(source + 2 * i + 4);
      StoreTexels4(destination + 4 * i,
                   GatherTexels(words, low & 0xFF, (low >> 16) & 0xFF, high & 0xFF, (high >> 16) & 0xFF));
    }
#endif
    for (; i < count; ++i) StoreTexel(destination + 4 * i, words[source[2 * i]]);
    return;
  }
  for (auto &word : words) word &= kColourBits;
#if defined(__SSE2__)
  // A host texel is the 16-bit lane index | alpha << 8; widened to 32 bits
  // above a zero lane it puts the alpha in the texel's alpha byte.
  const __m128i alphaBits = SplatWord(~kColourBits);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= count; i += 8) {
    const __m128i host = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 2 * i));
    const std::uint32_t w0 = LoadWord(source + 2 * i), w1 = LoadWord(source + 2 * i + 4);
    const std::uint32_t w2 = LoadWord(source + 2 * i + 8), w3 = LoadWord(source + 2 * i + 12);
    const __m128i colours0 = GatherTexels(words, w0 & 0xFF, (w0 >> 16) & 0xFF, w1 & 0xFF, (w1 >> 16) & 0xFF);
    const __m128i colours1 = GatherTexels(words, w2 & 0xFF, (w2 >> 16) & 0xFF, w3 & 0xFF, (w3 >> 16) & 0xFF);
    StoreTexels4(destination + 4 * i, _mm_or_si128(colours0, _mm_and_si128(_mm_unpacklo_epi16(zero, host), alphaBits)));
    StoreTexels4(destination + 4 * i + 16,
                 _mm_or_si128(colours1, _mm_and_si128(_mm_unpackhi_epi16(zero, host), alphaBits)));
  }
#endif
  for (; i < count; ++i) {
    StoreTexel(destination + 4 * i, words[source[2 * i]] | std::uint32_t{source[2 * i + 1]} << kAlphaShift);
  }
}

// One run of a row: the texels keep their alpha, or all get alpha 0.
template <bool kKeepAlpha>
void ConvertLuminanceRun(const std::uint8_t *source, std::uint8_t *destination, int count) {
  int j = 0;
#if defined(__SSE2__)
  // Bytes L, A doubled give the 32-bit lane L, L, A, A; the texel is that with
  // its third byte taken from the first and, outside the disc, no alpha.
  const __m128i keptBytes = SplatWord(kKeepAlpha ? 0xFF00FFFFu : 0x0000FFFFu);
  const __m128i lowByte = SplatWord(0xFFu);
  const auto convertFour = [&](__m128i doubled, std::uint8_t *to) {
    const __m128i third = _mm_slli_epi32(_mm_and_si128(doubled, lowByte), 16);
    StoreTexels4(to, _mm_or_si128(_mm_and_si128(doubled, keptBytes), third));
  };
  for (; j + 8 <= count; j += 8) {
    const __m128i host = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 2 * j));
    convertFour(_mm_unpacklo_epi8(host, host), destination + 4 * j);
    convertFour(_mm_unpackhi_epi8(host, host), destination + 4 * j + 16);
  }
#endif
  for (; j < count; ++j) {
    std::uint32_t texel = std::uint32_t{source[2 * j]} * kLuminanceSpread;
    if constexpr (kKeepAlpha) texel |= std::uint32_t{source[2 * j + 1]} << kAlphaShift;
    StoreTexel(destination + 4 * j, texel);
  }
}

// The circular alpha mask is applied in the same pass, row by row, through
// the span of columns that keep their alpha.
void ConvertLuminanceAlpha(const std::uint8_t *source, std::uint8_t *destination, int width, int height,
                           std::uint8_t) {
  for (int row = 0; row < height; ++row) {
    const ColumnSpan span = MaskedRowSpan(width, height, row);
    const std::size_t rowStart = TexelCount(width, row);
    const std::uint8_t *from = source + 2 * rowStart;
    std::uint8_t *to = destination + 4 * rowStart;
    ConvertLuminanceRun<false>(from, to, span.first);
    ConvertLuminanceRun<true>(from + 2 * span.first, to + 4 * span.first, span.end - span.first);
    ConvertLuminanceRun<false>(from + 2 * span.end, to + 4 * span.end, width - span.end);
  }
}

constexpr TexelFormat kBadFormat{0, false, false, nullptr};

constexpr std::array<TexelFormat, 16> MakeFormatTable() {
  std::array<TexelFormat, 16> table{};
  for (auto &entry : table) entry = kBadFormat;
  table[TEX_PALETTED] = {1, false, false, ConvertPaletted};
  table[TEX_RGBA] = {4, true, false, nullptr};
  table[TEX_LUMINANCE_ALPHA] = {2, false, true, ConvertLuminanceAlpha};
  table[TEX_PALETTED_ALPHA] = {2, false, false, ConvertPalettedAlpha};
  return table;
}
constexpr std::array<TexelFormat, 16> kFormatTable = MakeFormatTable();

// Largest k with k * k <= value, for value >= 0.
std::int64_t SquareRootFloor(std::int64_t value) {
  auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(value)));
  while (root * root > value) --root;
  while ((root + 1) * (root + 1) <= value) ++root;
  return root;
}

// What the upload reads: the scratch buffer, the host's data, or a buffer of
// the record's own when its texels do not fit the scratch buffer.
struct UploadTexels {
  const void *texels = nullptr;
  std::uint8_t *owned = nullptr;  // freed right after the upload
  bool refused = false;           // nothing is uploaded
};

// A bad format uploads what the scratch buffer holds, so its own buffer starts
// as a copy of it and is zero beyond; missing texels are all zero.
std::uint8_t *AllocateOversized(std::uint64_t texels, bool badFormat, bool missing) {
  if (texels > kMaxOversizedTexels) return nullptr;
  const auto bytes = static_cast<std::size_t>(texels * 4);
  auto *buffer = static_cast<std::uint8_t *>(badFormat || missing ? std::calloc(bytes, 1) : std::malloc(bytes));
  if (buffer != nullptr && badFormat && !missing) std::memcpy(buffer, gState.textureScratch, sizeof gState.textureScratch);
  return buffer;
}

// A record whose format reads texels but that has none is uploaded as
// transparent black, rather than read through a null pointer. Only the
// conversion of a converting format writes the scratch buffer: an RGBA record
// without texels takes zeros of its own, so that the buffer keeps what a bad
// format would upload.
UploadTexels PrepareTexels(const TextureRecord &record, const TexelFormat &format) {
  const bool missing = record.data == nullptr && (format.fromHostData || format.convert != nullptr);
  if (format.fromHostData && !missing) return {record.data, nullptr, false};
  const int width = record.width;
  const int height = record.height;
  const std::uint64_t texels = std::uint64_t(width) * std::uint64_t(height);
  UploadTexels result{gState.textureScratch, nullptr, false};
  const bool ownBuffer = texels > kScratchTexels || (format.fromHostData && texels > 0);
  if (missing && !ownBuffer) std::memset(gState.textureScratch, 0, std::size_t(width) * std::size_t(height) * 4);
  if (ownBuffer) {
    result.owned = AllocateOversized(texels, format.convert == nullptr, missing);
    if (result.owned == nullptr) {
      LogMessage("SetTexture(too large) %dx%d\n", width, height);
      return {nullptr, nullptr, true};
    }
    result.texels = result.owned;
  }
  if (format.convert != nullptr && !missing) {
    format.convert(static_cast<const std::uint8_t *>(record.data), result.owned ? result.owned : gState.textureScratch,
                   width, height, record.flags);
  }
  return result;
}

void NameAndBind(TextureRecord &record, std::uint32_t name) {
  record.textureName = name;
  gState.boundTexture = name;
  glBindTexture(GL_TEXTURE_2D, name);
}

// An image with a side the GL cannot take would be refused with
// GL_INVALID_VALUE, an error left pending in the host's context, and leave
// the texture without an image; it is left out instead, with the log line
// of a record too large to convert, and the texture is the same. GLU scales
// mipmapped images to what the GL takes by itself.
bool GlTakesSides(int width, int height) {
  const std::int32_t largest = gState.maxTextureSide;
  if (largest <= 0 || (width <= largest && height <= largest)) return true;
  LogMessage("SetTexture(too large) %dx%d\n", width, height);
  return false;
}

void Upload(const TexelFormat &format, int width, int height, const void *texels) {
  const GLint internalFormat =
      format.luminanceAlpha ? GLint{GL_LUMINANCE_ALPHA} : static_cast<GLint>(gState.textureInternalFormat);
  if (gState.minFilter & kMipmapFilterBit) {
    gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, width, height, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  } else if (GlTakesSides(width, height)) {
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  }
}

constexpr GLfloat WrapMode(std::uint8_t flags, std::uint8_t repeatBit) {
  return (flags & repeatBit) ? GLfloat{GL_REPEAT} : GLfloat{GL_CLAMP};
}

void SetParameters(std::uint8_t flags) {
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapMode(flags, TEX_WRAP_S));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapMode(flags, TEX_WRAP_T));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(gState.magFilter));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(gState.minFilter));
  // The player's anisotropy option, where the driver has the extension.
  if (gState.textureAnisotropy > 1.0f) glTexParameterf(GL_TEXTURE_2D, kTextureMaxAnisotropy, gState.textureAnisotropy);
}

// ---- Debug mode ---------------------------------------------------------------
constexpr bool IsPowerOfTwo(unsigned side) { return side != 0 && (side & (side - 1)) == 0; }

__attribute__((noinline, cold)) void DebugCheckTexture(const TextureRecord *record) {
  using driver::DebugKind;
  using driver::DebugReport;
  driver::DebugCheckCall("SetTexture", record != nullptr, "texture record");
  if (record == nullptr) return;
  if (record->textureName != 0) {
    // The cache knows the record it linked under each name: a copy of a
    // cached record, or one that kept its name over a flush, is not it.
    const TextureRecord *cached = RecordNamed(record->textureName);
    if (cached == nullptr) {
      DebugReport(DebugKind::kStaleName, "SetTexture", static_cast<unsigned>(record->textureName));
    } else if (cached != record) {
      DebugReport(DebugKind::kCopiedRecord, "SetTexture", static_cast<unsigned>(record->textureName));
    }
    return;
  }
  const int width = record->width;
  const int height = record->height;
  if (width == 0 || height == 0) {
    DebugReport(DebugKind::kZeroSize, "SetTexture", width, height);
  } else if (!IsPowerOfTwo(record->width) || !IsPowerOfTwo(record->height)) {
    DebugReport(DebugKind::kNotPowerOfTwo, "SetTexture", width, height);
  }
  if (record->data == nullptr) DebugReport(DebugKind::kNullTexels, "SetTexture");
  const bool paletted = record->format == TEX_PALETTED || record->format == TEX_PALETTED_ALPHA;
  if (paletted && !gState.debug.paletteSet) DebugReport(DebugKind::kNoPalette, "SetTexture");
}

// Out of line, as UploadRecord is, so that the call for a texture that is
// bound already costs two loads and a comparison.
void BindName(std::uint32_t name) {
  glBindTexture(GL_TEXTURE_2D, name);
  gState.boundTexture = name;
}

// Binding a cached texture waits behind queued fades.
__attribute__((noinline)) void BindCached(const TextureRecord &record, std::uint32_t name) {
  if (driver::DebugOn()) [[unlikely]] DebugCheckTexture(&record);
  if (draw::QueueBind(name)) return;
  BindName(name);
}

// A call of the name bound already: only the debug mode's checks run now.
__attribute__((noinline)) void CheckCachedCall(const TextureRecord &record) {
  if (driver::DebugOn()) [[unlikely]] DebugCheckTexture(&record);
}

// A record refused for its size is still named and cached, so that later
// calls only bind it and its log line comes once between two flushes. Kept
// out of line so that the cached path of SetTexture stays a leaf. An upload
// does not wait behind queued fades: it reads host texels that live only now.
__attribute__((noinline, cold)) void UploadRecord(TextureRecord &record) {
  draw::FlushFades();
  if (driver::DebugOn()) [[unlikely]] DebugCheckTexture(&record);
  const std::uint32_t name = ClaimName(record);
  const TexelFormat &format = FormatOf(record.format);
  if (IsBadFormat(format)) LogMessage("SetTexture(bad format) %d\n", record.format);
  const UploadTexels texels = PrepareTexels(record, format);
  NameAndBind(record, name);
  if (!texels.refused) Upload(format, record.width, record.height, texels.texels);
  SetParameters(record.flags);
  std::free(texels.owned);
  LinkRecord(&record);
}
}  // namespace

const TexelFormat &FormatOf(std::int32_t code) {
  const auto index = static_cast<std::uint32_t>(code);
  return index < kFormatTable.size() ? kFormatTable[index] : kBadFormat;
}

bool ConvertTexels(const TextureRecord &record, std::uint8_t *destination) {
  const TexelFormat &format = FormatOf(record.format);
  if (format.convert == nullptr) return false;
  format.convert(static_cast<const std::uint8_t *>(record.data), destination, record.width, record.height,
                 record.flags);
  return true;
}

// Column j of row i keeps its alpha while (i - h/2)^2 + (j - w/2)^2 is at most
// (w * h) / 4, all in integers; that is a run of columns around w/2.
ColumnSpan MaskedRowSpan(int width, int height, int row) {
  const std::int64_t limit = std::int64_t{width} * std::int64_t{height} / 4;
  const std::int64_t rowOffset = row - height / 2;
  const std::int64_t room = limit - rowOffset * rowOffset;
  if (room < 0) return {0, 0};
  const std::int64_t reach = SquareRootFloor(room);
  const std::int64_t centre = width / 2;
  const std::int64_t first = centre - reach < 0 ? 0 : centre - reach;
  const std::int64_t end = centre + reach + 1 > width ? width : centre + reach + 1;
  if (first >= end) return {0, 0};
  return {static_cast<int>(first), static_cast<int>(end)};
}

void BindCachedName(std::uint32_t name) {
  if (name != gState.boundTexture) BindName(name);
}

}  // namespace texture

// The common call, a cached record that is bound already, takes the null
// test and one branch besides the test of the debug mode, whether fades are
// queued or not: the record of the bound texture is kept up to date by queued
// binds too. The debug mode checks every call: a copy of the bound record
// binds the same name, and a record that kept its name over a flush binds the
// texture that took the name since.
void texture::SetTexture(TextureRecord *record) {
  if (record == nullptr) [[unlikely]] {
    driver::DebugCall("SetTexture", false, "texture record");
    return;
  }
  const std::uint32_t name = record->textureName;
  const bool bound = (name == driver::gState.boundTexture) & (name != 0);
  if (bound) {
    if (driver::DebugOn()) [[unlikely]] texture::CheckCachedCall(*record);
    return;
  }
  if (name == 0) {
    texture::UploadRecord(*record);
  } else {
    texture::BindCached(*record, name);
  }
}
