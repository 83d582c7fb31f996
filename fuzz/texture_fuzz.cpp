// Texture records through SetTexture, with SetPalette, ClearMipMapCache, the
// filter-mode state and GetTextureUsed in between, in any order and with any
// format, flags and size the record can hold. Every texture the library
// uploads is read back from GL and compared with a conversion made here from
// the documented rules alone, including what a bad format leaves: the bytes
// of earlier conversions in the library's scratch buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orvane_gl.h"
#include "session.h"

namespace {

constexpr std::size_t kScratchBytes = 256 * 256 * 4;
constexpr int kSlots = 12;
constexpr std::uint8_t kTransparentIndex = 247;

// What the library should hold, built independently of its code.
struct Model {
  std::array<std::uint8_t, 256 * 4> palette{};  // the gamma palette
  std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(kScratchBytes, 0);
  GLenum minFilter = GL_LINEAR;
  GLenum magFilter = GL_LINEAR;
  std::uint32_t nextName = FIRST_TEXTURE_NAME;
};

struct Slot {
  TextureRecord record;
  std::vector<std::uint8_t> data;
};

Model gModel;
Slot gSlots[kSlots];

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

bool Cached(const Slot &slot) { return slot.record.textureName != 0; }

void FlushModel() {
  for (Slot &slot : gSlots) {
    if (slot.record.textureName != 0) Fail("a flush left a record named", slot.record.textureName);
  }
  gModel.nextName = FIRST_TEXTURE_NAME;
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
  SetPalette(palette, &gamma);
  const std::uint8_t scale[3] = {gamma.red, gamma.green, gamma.blue};
  for (int k = 0; k < 256; ++k) {
    const std::uint8_t channel[3] = {palette[k].red, palette[k].green, palette[k].blue};
    for (int c = 0; c < 3; ++c) {
      const unsigned scaled = unsigned{channel[c]} * scale[c] / 127u;
      gModel.palette[static_cast<std::size_t>(k * 4 + c)] = static_cast<std::uint8_t>(scaled > 255 ? 255 : scaled);
    }
    gModel.palette[static_cast<std::size_t>(k * 4 + 3)] = palette[k].alpha;
  }
  FlushModel();
}

// The texels the upload must hold, as RGBA (or luminance and alpha).
std::vector<std::uint8_t> Expected(const TextureRecord &r, const std::vector<std::uint8_t> &data) {
  const std::size_t texels = std::size_t{r.width} * r.height;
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
      std::memcpy(out.data(), data.data(), out.size());
      break;
    default: {
      // A bad format uploads the scratch buffer as it is; a record larger
      // than the buffer sees zeros past its end.
      const std::size_t n = out.size() < kScratchBytes ? out.size() : kScratchBytes;
      std::memcpy(out.data(), gModel.scratch.data(), n);
      break;
    }
  }
  // Conversions that fit go through the scratch buffer and stay there.
  if (BytesPerTexel(r.format) != 0 && r.format != TEX_RGBA && texels <= 256 * 256) {
    std::memcpy(gModel.scratch.data(), out.data(), out.size());
  }
  return out;
}

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

void CheckUpload(const TextureRecord &r, const std::vector<std::uint8_t> &expected) {
  if (r.width == 0 || r.height == 0) return;
  // Mipmaps of other sizes are scaled to powers of two by GLU.
  if ((gModel.minFilter & 0x100) && !(IsPowerOfTwo(r.width) && IsPowerOfTwo(r.height))) return;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (static_cast<std::uint32_t>(bound) != r.textureName) Fail("the new texture is not bound", bound, r.textureName);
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

constexpr std::uint16_t kSides[] = {0, 1, 2, 3, 4, 5, 7, 8, 16, 17, 32, 63, 64, 100, 128, 256, 300, 512};
constexpr std::int32_t kFormats[] = {TEX_PALETTED, TEX_RGBA, TEX_LUMINANCE_ALPHA, TEX_PALETTED_ALPHA};

void UploadOp(FuzzedDataProvider &in, Slot &slot) {
  TextureRecord &r = slot.record;
  std::memset(&r, 0, sizeof r);
  r.format = in.ConsumeBool() ? kFormats[in.ConsumeIntegralInRange<int>(0, 3)] : in.ConsumeIntegral<std::int32_t>();
  r.flags = in.ConsumeIntegral<std::uint8_t>();
  r.width = kSides[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSides) - 1)];
  r.height = kSides[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSides) - 1)];
  // Keep the largest records at twice the scratch buffer: they take the
  // library's own path and are slow to read back.
  while (std::size_t{r.width} * r.height > 2 * 256 * 256) r.height = static_cast<std::uint16_t>(r.height / 2);
  const std::size_t bytes = std::size_t{r.width} * r.height * static_cast<std::size_t>(BytesPerTexel(r.format));
  std::vector<std::uint8_t> head = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64));
  slot.data.assign(bytes + 1, 0);
  std::uint32_t seed = 0x9E3779B9u ^ static_cast<std::uint32_t>(head.size());
  for (std::size_t i = 0; i < bytes; ++i) {
    seed = seed * 1664525u + 1013904223u;
    slot.data[i] = i < head.size() ? head[i] : static_cast<std::uint8_t>(seed >> 24);
  }
  r.data = slot.data.data();
  const std::vector<std::uint8_t> expected = Expected(r, slot.data);
  SetTexture(&r);
  if (r.textureName != gModel.nextName) Fail("texture name", long(r.textureName), long(gModel.nextName));
  gModel.nextName++;
  CheckUpload(r, expected);
}

void BindOp(Slot &slot) {
  SetTexture(&slot.record);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (static_cast<std::uint32_t>(bound) != slot.record.textureName) Fail("cached bind", bound);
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
  SetSpecialState(SPECIAL_FILTER_MODE, value);
  if (static_cast<std::uint32_t>(value) < std::size(kFilterModes)) {
    gModel.magFilter = kFilterModes[value].mag;
    gModel.minFilter = kFilterModes[value].min;
  }
  FlushModel();
}

void UsedOp() {
  std::uint32_t sum = 0;
  for (const Slot &slot : gSlots) {
    if (Cached(slot)) sum += std::uint32_t{slot.record.width} * slot.record.height * 4u;
  }
  const std::int32_t used = GetTextureUsed();
  if (static_cast<std::uint32_t>(used) != sum) Fail("GetTextureUsed", used, long(sum));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  orvfuzz::StartSession(64, 64);
  // Every input starts from an empty cache and the load-time filters, so that
  // a finding replays alone.
  SetSpecialState(SPECIAL_FILTER_MODE, FILTER_BILINEAR);
  gModel.minFilter = gModel.magFilter = GL_LINEAR;
  FlushModel();
  FuzzedDataProvider in(bytes, size);
  for (int op = 0; op < 48 && in.remaining_bytes() > 0; ++op) {
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
      case 0: SetPaletteOp(in); break;
      case 1:
      case 2: {
        Slot &slot = gSlots[in.ConsumeIntegralInRange<int>(0, kSlots - 1)];
        if (Cached(slot)) BindOp(slot); else UploadOp(in, slot);
        break;
      }
      case 3:
        ClearMipMapCache();
        FlushModel();
        break;
      case 4: FilterOp(in); break;
      case 5: UsedOp(); break;
      default: {
        Slot &slot = gSlots[in.ConsumeIntegralInRange<int>(0, kSlots - 1)];
        if (Cached(slot)) BindOp(slot);
        break;
      }
    }
  }
  UsedOp();
  ClearMipMapCache();
  FlushModel();
  return 0;
}
