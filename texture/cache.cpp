// The texture cache threaded through the host's texture records.
//
// The list lives in two fields of the host's records, textureName and
// cacheNext, in memory the host owns and may write by mistake: a record
// zeroed and given again, a copy, a record cleared for reuse while cached. So
// the library writes those fields as documented but never follows cacheNext:
// its own table holds the record linked under each name, in list order, with
// the texels counted for it, and an index by address tells whether a record
// is linked already. A walk goes over the table, so it ends after the records
// linked, whatever the records say; a record is linked once.
#include "platform/gl.h"

#include <cstring>

#include "draw/draw.h"
#include "driver/driver.h"
#include "texture/texture.h"

namespace texture {
namespace {
using driver::gState;

struct Linked {
  TextureRecord *record;
  std::uint32_t texels;  // width x height at its upload
};
// [name - FIRST_TEXTURE_NAME]; as many entries as names given since the flush.
Linked gLinked[kMaxCachedTextures];
std::uint32_t gLinkedCount = 0;
// The sum of the entries' texels, kept by upload and flush, wrapping as the
// documented 32-bit sum does.
std::uint32_t gLinkedTexels = 0;

// Open addressing by the record's address over the first gIndexSize words,
// each an entry's position + 1 (0 is free), at most half of them in use. It
// grows with the cache and starts small again at every flush, so a flush
// clears only what the cache used.
constexpr std::uint32_t kSmallestIndex = 256;
std::uint32_t gIndex[2 * kMaxCachedTextures];
std::uint32_t gIndexSize = kSmallestIndex;

std::uint32_t Slot(const TextureRecord *record) {
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record));
  return static_cast<std::uint32_t>((address * 0x9E3779B97F4A7C15ull) >> 32) & (gIndexSize - 1);
}

void Index(std::uint32_t position) {
  std::uint32_t slot = Slot(gLinked[position].record);
  while (gIndex[slot] != 0) slot = (slot + 1) & (gIndexSize - 1);
  gIndex[slot] = position + 1;
}

void IndexNewEntry(std::uint32_t position) {
  if (2 * (position + 1) > gIndexSize) {
    gIndexSize *= 2;
    std::memset(gIndex, 0, sizeof(std::uint32_t) * gIndexSize);
    for (std::uint32_t i = 0; i < position; ++i) Index(i);
  }
  Index(position);
}

// The position of `record` in the table, or gLinkedCount when it is not linked.
std::uint32_t Find(const TextureRecord *record) {
  for (std::uint32_t slot = Slot(record); gIndex[slot] != 0; slot = (slot + 1) & (gIndexSize - 1)) {
    const std::uint32_t position = gIndex[slot] - 1;
    if (gLinked[position].record == record) return position;
  }
  return gLinkedCount;
}

TextureRecord *Successor(std::uint32_t position) {
  return position + 1 < gLinkedCount ? gLinked[position + 1].record : nullptr;
}

__attribute__((noinline, cold)) void DebugCheckLinks() {
  for (std::uint32_t i = 0; i < gLinkedCount; ++i) {
    const TextureRecord &record = *gLinked[i].record;
    if (record.textureName != FIRST_TEXTURE_NAME + i || record.cacheNext != Successor(i)) {
      driver::DebugReport(driver::DebugKind::kChangedRecord, "ClearMipMapCache", FIRST_TEXTURE_NAME + i);
      return;
    }
  }
}
}  // namespace

std::uint32_t ClaimName(TextureRecord &record) {
  const std::uint32_t held = Find(&record);
  if (held < gLinkedCount) {
    if (driver::DebugOn()) [[unlikely]] driver::DebugReport(driver::DebugKind::kChangedRecord, "SetTexture", FIRST_TEXTURE_NAME + held);
    return FIRST_TEXTURE_NAME + held;
  }
  if (gLinkedCount == kMaxCachedTextures) ClearMipMapCache();
  const auto name = static_cast<std::uint32_t>(gState.nextTextureName);
  gState.nextTextureName += 1;
  return name;
}

// A record the table holds already keeps its place (its links are written
// again, in case the host cleared them) and counts its new size.
void LinkRecord(TextureRecord *record) {
  const std::uint32_t texels = std::uint32_t{record->width} * std::uint32_t{record->height};
  const std::uint32_t position = record->textureName - FIRST_TEXTURE_NAME;
  if (position < gLinkedCount) {
    gLinkedTexels += texels - gLinked[position].texels;
    gLinked[position].texels = texels;
    record->cacheNext = Successor(position);
    if (position > 0) gLinked[position - 1].record->cacheNext = record;
    return;
  }
  gLinked[position] = Linked{record, texels};
  gLinkedCount = position + 1;
  gLinkedTexels += texels;
  IndexNewEntry(position);
  record->cacheNext = nullptr;
  if (gState.cacheTail != nullptr) {
    gState.cacheTail->cacheNext = record;
  } else {
    gState.cacheHead = record;
  }
  gState.cacheTail = record;
}

const TextureRecord *RecordNamed(std::uint32_t name) {
  const std::uint32_t position = name - FIRST_TEXTURE_NAME;
  return position < gLinkedCount ? gLinked[position].record : nullptr;
}

}  // namespace texture

// The GL reads each name from its record, which is given the name the library
// linked it under first: a name the host wrote there is not deleted for it.
// cacheNext is left as it is, since the record leaves the list anyway.
void texture::ClearMipMapCache() {
  draw::FlushFades();
  using driver::gState;
  using namespace texture;
  driver::DebugThread("ClearMipMapCache");
  if (driver::DebugOn()) [[unlikely]] DebugCheckLinks();
  for (std::uint32_t i = 0; i < gLinkedCount; ++i) {
    TextureRecord *record = gLinked[i].record;
    record->textureName = FIRST_TEXTURE_NAME + i;
    glDeleteTextures(1, &record->textureName);
    record->textureName = 0;
  }
  std::memset(gIndex, 0, sizeof(std::uint32_t) * gIndexSize);
  gIndexSize = kSmallestIndex;
  gLinkedCount = 0;
  gLinkedTexels = 0;
  gState.cacheHead = nullptr;
  gState.cacheTail = nullptr;
  gState.boundTexture = 0;
  gState.nextTextureName = FIRST_TEXTURE_NAME;
}

// The texels of every linked record at the mode's bytes per texel, in 32-bit
// arithmetic: a cache beyond 2 GiB wraps as a 32-bit count does.
std::int32_t texture::GetTextureUsed() {
  using driver::gState;
  if (texture::gLinkedCount == 0) return 0;
  const auto bytesPerTexel = static_cast<std::uint32_t>(gState.textureBitsPerTexel / 8);
  return static_cast<std::int32_t>(texture::gLinkedTexels * bytesPerTexel);
}
