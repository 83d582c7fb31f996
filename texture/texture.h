// Textures: what the rest of the library may call besides the exports
// (ClearMipMapCache, GetTextureUsed, SetTexture, SetPalette).
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/draw.h"
#include "driver/driver.h"
#include "orvane_gl.h"

namespace texture {

// The exports of this folder, as the export boundary (capture/) and the
// library's own calls reach them.
void SetTexture(TextureRecord *record);
void SetPalette(const PaletteEntry *palette, const GammaRecord *gamma);
void ClearMipMapCache();
std::int32_t GetTextureUsed();
// True when SetTexture(record) has nothing to do: a cached record whose name
// is bound, with no call waiting behind queued fades and no debug check to
// make (the debug mode checks every call). The export boundary
// asks it first, so that the most common call of a frame costs what it
// costs inside SetTexture.
inline bool BindsNothing(const TextureRecord *record) {
  return record != nullptr && !draw::CallsQueued() && !driver::DebugOn() && record->textureName != 0 &&
         record->textureName == driver::gState.boundTexture;
}

// Turns width x height host texels into RGBA bytes at `destination`, which
// holds room for width x height texels of 4 bytes.
using Converter = void (*)(const std::uint8_t *source, std::uint8_t *destination, int width, int height,
                           std::uint8_t flags);

// What the library knows of one texel format code.
struct TexelFormat {
  std::uint8_t hostBytes;   // bytes per host texel; 0 for a bad format
  bool fromHostData;        // uploaded straight from the host's data (TEX_RGBA)
  bool luminanceAlpha;      // uploaded with GL_LUMINANCE_ALPHA, not textureInternalFormat
  Converter convert;        // null: nothing is converted into the upload buffer
};

// The entry of a format code; every unknown code has the bad-format entry
// (hostBytes 0, not from host data, no converter).
const TexelFormat &FormatOf(std::int32_t code);
inline bool IsBadFormat(const TexelFormat &format) { return format.hostBytes == 0; }

// Converts the record's texels into `destination` (room for width x height
// texels) as an upload does, the circular alpha mask included. Returns false,
// writing nothing, for formats that do not convert (TEX_RGBA, bad formats).
bool ConvertTexels(const TextureRecord &record, std::uint8_t *destination);

// The first and one-past-last column of row `row` whose alpha the circular
// mask of a luminance-alpha texture keeps (an empty range when none).
struct ColumnSpan {
  int first;
  int end;
};
ColumnSpan MaskedRowSpan(int width, int height, int row);

// Binds a cached texture's name unless it is bound already, as SetTexture
// does for a record it holds.
void BindCachedName(std::uint32_t name);

// ---- The cache (cache.cpp) ------------------------------------------------------
// The most records the cache holds; the upload of one more flushes it first.
inline constexpr std::uint32_t kMaxCachedTextures = std::uint32_t{1} << 17;
// The name an upload of `record` takes: the one it is linked under already
// when the cache holds it (the host zeroed its textureName), otherwise the
// next one. Set it as textureName before LinkRecord.
std::uint32_t ClaimName(TextureRecord &record);
// Links a record just uploaded under its textureName at the end of the list,
// or counts the new size of one linked already, which keeps its place.
void LinkRecord(TextureRecord *record);
// The record linked under `name`; null when the cache holds no such name.
const TextureRecord *RecordNamed(std::uint32_t name);

// Records with more texels than this are refused rather than converted
// through a buffer of their own: no GL takes a texture that large.
inline constexpr std::uint64_t kMaxOversizedTexels = std::uint64_t{16384} * 16384;

}  // namespace texture
