// Texture records through SetTexture, with SetPalette (null palettes and
// gamma records included), ClearMipMapCache, the filter-mode state and
// GetTextureUsed in between, in any order and with any format, flags, size
// (up to 65535 a side: the too-large path), null texels, and the host's
// mistakes: records not zeroed before their first use, cached records whose
// textureName or cacheNext the host writes, zeroed and given again, cleared,
// or copied into another record. A model of the cache made here from the
// documented rules alone tells every name, binding and count, which records
// a flush takes out and which keep their names; every texture the library
// uploads is read back from GL and compared with a conversion of the
// model's own, including what a bad format leaves: the bytes of earlier
// conversions in the library's scratch buffer. Every input starts from the
// same state (an empty cache, a black palette, the load-time filters, a
// zeroed scratch buffer), so that a finding replays alone; half the inputs
// run in debug mode.
#include <fuzzer/FuzzedDataProvider.h>

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "orvane_gl.h"
#include "session.h"

namespace {

constexpr std::size_t kScratchBytes = 256 * 256 * 4;
constexpr int kSlots = 12;
constexpr std::uint8_t kTransparentIndex = 247;
constexpr std::uint64_t kRefusedTexels = std::uint64_t{16384} * 16384;  // converted records above are not uploaded

struct Slot {
  TextureRecord record;
  std::vector<std::uint8_t> data;
};

struct Linked {
  int slot;
  std::uint32_t texels;
};

// What the library should hold, built independently of its code.
struct Model {
  std::array<std::uint8_t, 256 * 4> palette{};  // the gamma palette
  std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(kScratchBytes, 0);
  bool scratchKnown = true;  // false after an upload of null texels (how that one fills it is open)
  GLenum minFilter = GL_LINEAR;
  GLenum magFilter = GL_LINEAR;
  std::vector<Linked> linked;  // the cache in list order: the n-th has the name n + 2
  std::uint32_t bound = 0;
};

Model gModel;
Slot gSlots[kSlots];
GLint gMaxSide = 0;

[[noreturn]] void Fail(const char *what, long a = 0, long b = 0) {
  std::fprintf(stderr, "texture fuzz: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

int BytesPerTexel(std::int32_t format) {
  switch (format) {
    case TEX_PALETTED: return 1;
    case TEX_RGBA: return 4;
    case TEX_LUMINANCE_ALPHA:
    case TEX_PALETTED_ALPHA: return 2;
    default: return 0;
  }
}

int SlotIndex(const Slot &slot) { return static_cast<int>(&slot - gSlots); }

// The position of the slot's record in the cache, or -1.
int Position(const Slot &slot) {
  for (std::size_t i = 0; i < gModel.linked.size(); ++i)
    if (gModel.linked[i].slot == SlotIndex(slot)) return static_cast<int>(i);
  return -1;
}

void CheckBound(std::uint32_t expected) {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (static_cast<std::uint32_t>(bound) != expected) Fail("bound texture", bound, long(expected));
}

// A flush zeroes the name of every record the cache linked, whatever the
// host wrote into it since, and leaves every other record alone.
void Flushed(const std::array<std::uint32_t, kSlots> &namesBefore) {
  for (int s = 0; s < kSlots; ++s) {
    const bool linked = Position(gSlots[s]) >= 0;
    const std::uint32_t name = gSlots[s].record.textureName;
    if (linked && name != 0) Fail("a flush left a cached record named (slot, name)", s, name);
    if (!linked && name != namesBefore[static_cast<std::size_t>(s)]) Fail("a flush wrote a record it never cached", s, name);
  }
  gModel.linked.clear();
  gModel.bound = 0;
}

std::array<std::uint32_t, kSlots> Names() {
  std::array<std::uint32_t, kSlots> names{};
  for (int s = 0; s < kSlots; ++s) names[static_cast<std::size_t>(s)] = gSlots[s].record.textureName;
  return names;
}

void SetPaletteOp(FuzzedDataProvider &in) {
  PaletteEntry palette[256];
  std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>();
  for (int k = 0; k < 256; ++k) {
    seed = seed * 1664525u + 1013904223u;
    palette[k] = PaletteEntry{static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                              static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(seed)};
  }
  GammaRecord gamma{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
                    in.ConsumeIntegral<std::uint8_t>()};
  const int nulls = in.ConsumeIntegralInRange<int>(0, 7);
  const bool noPalette = nulls == 0, noGamma = nulls == 1;
  const auto before = Names();
  SetPalette(noPalette ? nullptr : palette, noGamma ? nullptr : &gamma);
  if (noPalette) return;  // nothing changes, the cache included
  if (noGamma) gamma = GammaRecord{127, 127, 127};
  const std::uint8_t scale[3] = {gamma.red, gamma.green, gamma.blue};
  for (int k = 0; k < 256; ++k) {
    const std::uint8_t channel[3] = {palette[k].red, palette[k].green, palette[k].blue};
    for (int c = 0; c < 3; ++c) {
      const unsigned scaled = unsigned{channel[c]} * scale[c] / 127u;
      gModel.palette[static_cast<std::size_t>(k * 4 + c)] = static_cast<std::uint8_t>(scaled > 255 ? 255 : scaled);
    }
    gModel.palette[static_cast<std::size_t>(k * 4 + 3)] = palette[k].alpha;
  }
  Flushed(before);
}

// The texels the upload must hold, as RGBA (or luminance and alpha); also
// what the conversion leaves in the scratch buffer. Empty when the model
// cannot tell (a bad format after null texels).
std::vector<std::uint8_t> Expected(const TextureRecord &r) {
  const std::size_t texels = std::size_t{r.width} * r.height;
  const bool fits = texels <= 256 * 256;
  const auto *data = static_cast<const std::uint8_t *>(r.data);
  const bool converts = BytesPerTexel(r.format) != 0 && r.format != TEX_RGBA;
  if (data == nullptr && BytesPerTexel(r.format) != 0) {
    // Transparent black; the scratch buffer's bytes are left open.
    gModel.scratchKnown = false;
    return std::vector<std::uint8_t>(texels * 4, 0);
  }
  std::vector<std::uint8_t> out(texels * 4, 0);
  if (out.empty()) return out;
  const bool transparent = (r.flags & TEX_TRANSPARENT_INDEX) != 0;
  switch (r.format) {
    case TEX_PALETTED:
    case TEX_PALETTED_ALPHA: {
      const int step = BytesPerTexel(r.format);
      for (std::size_t t = 0; t < texels; ++t) {
        const std::uint8_t index = data[t * static_cast<std::size_t>(step)];
        if (transparent && index == kTransparentIndex) continue;
        std::memcpy(&out[t * 4], &gModel.palette[index * 4u], 4);
        if (r.format == TEX_PALETTED_ALPHA && !transparent) out[t * 4 + 3] = data[t * 2 + 1];
      }
      break;
    }
    case TEX_LUMINANCE_ALPHA: {
      const std::int64_t limit = std::int64_t{r.width} * r.height / 4;
      for (int i = 0; i < r.height; ++i) {
        for (int j = 0; j < r.width; ++j) {
          const std::size_t t = std::size_t(i) * r.width + std::size_t(j);
          const std::int64_t di = i - r.height / 2, dj = j - r.width / 2;
          out[t * 4] = out[t * 4 + 1] = out[t * 4 + 2] = data[t * 2];
          out[t * 4 + 3] = di * di + dj * dj > limit ? 0 : data[t * 2 + 1];
        }
      }
      break;
    }
    case TEX_RGBA:
      std::memcpy(out.data(), data, out.size());
      break;
    default: {
      if (!gModel.scratchKnown) return {};
      // A bad format uploads the scratch buffer as it is; a record larger
      // than the buffer sees zeros past its end.
      const std::size_t n = out.size() < kScratchBytes ? out.size() : kScratchBytes;
      std::memcpy(out.data(), gModel.scratch.data(), n);
      break;
    }
  }
  // Conversions that fit go through the scratch buffer and stay there.
  if (converts && fits) std::memcpy(gModel.scratch.data(), out.data(), out.size());
  return out;
}

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

void CheckUpload(const TextureRecord &r, const std::vector<std::uint8_t> &expected) {
  if (r.width == 0 || r.height == 0 || expected.empty()) return;
  // What the GL does with sides it cannot take, and with a record the
  // library refuses, is left open here; mipmaps of other sizes are scaled to
  // powers of two by GLU.
  if (r.width > gMaxSide || r.height > gMaxSide) return;
  if ((gModel.minFilter & 0x100) && !(IsPowerOfTwo(r.width) && IsPowerOfTwo(r.height))) return;
  GLint magFilter = 0, minFilter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  if (GLenum(magFilter) != gModel.magFilter || GLenum(minFilter) != gModel.minFilter) {
    Fail("texture filters", magFilter, minFilter);
  }
  const std::size_t texels = std::size_t{r.width} * r.height;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (r.format == TEX_LUMINANCE_ALPHA) {
    std::vector<std::uint8_t> got(texels * 2);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, got.data());
    for (std::size_t t = 0; t < texels; ++t) {
      if (got[t * 2] != expected[t * 4] || got[t * 2 + 1] != expected[t * 4 + 3]) Fail("luminance-alpha texel", long(t));
    }
  } else {
    std::vector<std::uint8_t> got(texels * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    if (got != expected) {
      std::size_t t = 0;
      while (got[t] == expected[t]) ++t;
      Fail("texel byte differs (index, format)", long(t), r.format);
    }
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// SetTexture on a slot, as the documented rules say it goes: a record with a
// name binds it (whatever the name); one without is uploaded, under its own
// name again when the cache holds it already.
void Submit(Slot &slot) {
  TextureRecord &r = slot.record;
  const std::uint32_t name = r.textureName;
  if (name != 0) {
    SetTexture(&r);
    if (name != gModel.bound) gModel.bound = name;
    CheckBound(gModel.bound);
    return;
  }
  const int held = Position(slot);
  const std::uint32_t expectedName =
      static_cast<std::uint32_t>(held >= 0 ? held : static_cast<int>(gModel.linked.size())) + FIRST_TEXTURE_NAME;
  const bool refused = std::uint64_t{r.width} * r.height > kRefusedTexels;
  const std::vector<std::uint8_t> expected = refused ? std::vector<std::uint8_t>() : Expected(r);
  SetTexture(&r);
  if (r.textureName != expectedName) Fail("texture name", long(r.textureName), long(expectedName));
  const std::uint32_t texels = std::uint32_t{r.width} * r.height;
  if (held >= 0) {
    gModel.linked[static_cast<std::size_t>(held)].texels = texels;
  } else {
    gModel.linked.push_back(Linked{SlotIndex(slot), texels});
  }
  gModel.bound = expectedName;
  CheckBound(expectedName);
  CheckUpload(r, expected);
}

constexpr std::uint16_t kSides[] = {0,   1,   2,   3,   4,    5,     7,     8,     16,   17,
                                    32,  63,  64,  100, 128,  256,   300,   512,   1024, 16384,
                                    16385, 32768, 65535};
constexpr std::int32_t kFormats[] = {TEX_PALETTED, TEX_RGBA, TEX_LUMINANCE_ALPHA, TEX_PALETTED_ALPHA};

// A fresh record in the slot: zeroed before first use, or not (a host
// mistake: it then only binds the name it holds).
void FillSlot(FuzzedDataProvider &in, Slot &slot) {
  TextureRecord &r = slot.record;
  std::memset(&r, 0, sizeof r);
  r.format = in.ConsumeBool() ? kFormats[in.ConsumeIntegralInRange<int>(0, 3)] : in.ConsumeIntegral<std::int32_t>();
  r.flags = in.ConsumeIntegral<std::uint8_t>();
  r.width = kSides[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSides) - 1)];
  r.height = kSides[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSides) - 1)];
  // Records the library uploads stay at twice the scratch buffer's texels
  // (they are slow to read back); only converted records the library
  // refuses for their size, which it never reads, are larger.
  const bool refused = std::uint64_t{r.width} * r.height > kRefusedTexels && BytesPerTexel(r.format) != 4;
  while (!refused && std::size_t{r.width} * r.height > 2 * 256 * 256) r.height = static_cast<std::uint16_t>(r.height / 2);
  const std::size_t bytes =
      refused ? 0 : std::size_t{r.width} * r.height * static_cast<std::size_t>(BytesPerTexel(r.format));
  std::vector<std::uint8_t> head = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64));
  slot.data.assign(bytes + 1, 0);
  std::uint32_t seed = 0x9E3779B9u ^ static_cast<std::uint32_t>(head.size());
  for (std::size_t i = 0; i < bytes; ++i) {
    seed = seed * 1664525u + 1013904223u;
    slot.data[i] = i < head.size() ? head[i] : static_cast<std::uint8_t>(seed >> 24);
  }
  r.data = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : slot.data.data();
  r.cacheNext = reinterpret_cast<TextureRecord *>(static_cast<std::uintptr_t>(in.ConsumeIntegral<std::uint16_t>()));
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) r.textureName = in.ConsumeIntegralInRange<std::uint32_t>(1, 40);
}

// The host writes a record's library-owned fields, or copies another record
// over it.
void MistakeOp(FuzzedDataProvider &in, Slot &slot) {
  TextureRecord &r = slot.record;
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:  // to be given again, perhaps as another texture
      r.textureName = 0;
      if (in.ConsumeBool()) FillSlot(in, slot);
      break;
    case 1:
      r.textureName = 0;
      r.cacheNext = nullptr;
      break;
    case 2: r.cacheNext = &r; break;
    case 3: r.cacheNext = reinterpret_cast<TextureRecord *>(std::uintptr_t{8}); break;
    case 4: r.textureName = in.ConsumeIntegralInRange<std::uint32_t>(1, 40); break;
    default: {
      const Slot &other = gSlots[in.ConsumeIntegralInRange<int>(0, kSlots - 1)];
      if (&other == &slot) break;
      r = other.record;
      slot.data = other.data;  // the same texels, in the slot's own buffer
      if (r.data != nullptr) r.data = slot.data.data();
      break;
    }
  }
}

struct FilterPair {
  GLenum mag, min;
};
constexpr FilterPair kFilterModes[] = {{GL_NEAREST, GL_NEAREST},
                                       {GL_LINEAR, GL_LINEAR},
                                       {GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
                                       {GL_LINEAR, GL_NEAREST},
                                       {GL_NEAREST, GL_LINEAR}};

void FilterOp(FuzzedDataProvider &in) {
  const std::int32_t value = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-1, 5)
                                              : in.ConsumeIntegral<std::int32_t>();
  const auto before = Names();
  SetSpecialState(SPECIAL_FILTER_MODE, value);
  if (static_cast<std::uint32_t>(value) < std::size(kFilterModes)) {
    gModel.magFilter = kFilterModes[value].mag;
    gModel.minFilter = kFilterModes[value].min;
  }
  Flushed(before);
}

void UsedOp() {
  std::uint32_t sum = 0;
  for (const Linked &linked : gModel.linked) sum += linked.texels * 4u;
  const std::int32_t used = GetTextureUsed();
  if (static_cast<std::uint32_t>(used) != sum) Fail("GetTextureUsed", used, long(sum));
}

void ClearOp() {
  const auto before = Names();
  ClearMipMapCache();
  Flushed(before);
}

// The state every input starts from.
void Reset(bool debug) {
  driver::gState.debug.enabled = debug;
  SetSpecialState(SPECIAL_FILTER_MODE, FILTER_BILINEAR);
  const PaletteEntry black[256] = {};
  const GammaRecord unscaled{127, 127, 127};
  SetPalette(black, &unscaled);
  std::memset(driver::gState.textureScratch, 0, sizeof driver::gState.textureScratch);
  for (Slot &slot : gSlots) {
    std::memset(&slot.record, 0, sizeof slot.record);
    slot.data.clear();
  }
  gModel = Model{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  orvfuzz::StartSession(64, 64);
  if (gMaxSide == 0) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gMaxSide);
  if (size == 0) return 0;
  Reset((bytes[0] & 1) != 0);
  FuzzedDataProvider in(bytes + 1, size - 1);
  for (int op = 0; op < 48 && in.remaining_bytes() > 0; ++op) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: SetPaletteOp(in); break;
      case 1:
      case 2: {
        Slot &slot = gSlots[in.ConsumeIntegralInRange<int>(0, kSlots - 1)];
        // A record not yet cached is filled afresh; a cached one is given again.
        if (slot.record.textureName == 0 && Position(slot) < 0) FillSlot(in, slot);
        Submit(slot);
        break;
      }
      case 3: ClearOp(); break;
      case 4: FilterOp(in); break;
      case 5: UsedOp(); break;
      case 6: MistakeOp(in, gSlots[in.ConsumeIntegralInRange<int>(0, kSlots - 1)]); break;
      case 7: SetTexture(nullptr); break;
      default: Submit(gSlots[in.ConsumeIntegralInRange<int>(0, kSlots - 1)]); break;
    }
  }
  UsedOp();
  ClearOp();
  driver::gState.debug.enabled = false;
  return 0;
}
