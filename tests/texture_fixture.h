// What the texture tests share: a real GL context with the upload state that a
// mode set leaves, host records, palettes and texels read back from the GL.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "gl_recorder.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "x_window.h"

namespace texture_test {

using driver::gState;
using Texel = std::array<std::uint8_t, 4>;
using Calls = std::vector<std::string>;

inline TextureRecord MakeRecord(std::int32_t format, int width, int height, const void *data,
                                std::uint8_t flags = 0) {
  TextureRecord record{};
  record.format = format;
  record.data = data;
  record.flags = flags;
  record.width = static_cast<std::uint16_t>(width);
  record.height = static_cast<std::uint16_t>(height);
  return record;
}

// A palette whose entries all differ in every channel, alpha included.
inline std::array<PaletteEntry, 256> TestPalette() {
  std::array<PaletteEntry, 256> palette{};
  for (int k = 0; k < 256; ++k) {
    palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                  static_cast<std::uint8_t>((k * 7 + 3) & 0xFF), static_cast<std::uint8_t>((k * 13 + 1) & 0xFF)};
  }
  return palette;
}

inline Texel AsTexel(const PaletteEntry &entry) { return {entry.red, entry.green, entry.blue, entry.alpha}; }

// The texel that `format` makes of host texel t of a width x height texture,
// one texel at a time as the library documents it, the circular mask included.
inline Texel ExpectedTexel(std::int32_t format, int width, int height, const std::vector<std::uint8_t> &host,
                           std::size_t t, std::uint8_t flags, const std::array<PaletteEntry, 256> &palette) {
  const bool transparent = (flags & TEX_TRANSPARENT_INDEX) != 0;
  if (format == TEX_LUMINANCE_ALPHA) {
    const long long i = static_cast<long long>(t) / width, j = static_cast<long long>(t) % width;
    const long long d = (i - height / 2) * (i - height / 2) + (j - width / 2) * (j - width / 2);
    const std::uint8_t alpha = d > static_cast<long long>(width) * height / 4 ? 0 : host[2 * t + 1];
    return {host[2 * t], host[2 * t], host[2 * t], alpha};
  }
  const std::size_t bytes = format == TEX_PALETTED ? 1 : 2;
  const std::uint8_t index = host[bytes * t];
  if (transparent && index == TRANSPARENT_INDEX) return {0, 0, 0, 0};
  Texel texel = AsTexel(palette[index]);
  if (format == TEX_PALETTED_ALPHA && !transparent) texel[3] = host[2 * t + 1];
  return texel;
}

// The level-0 texels of a GL texture as RGBA bytes. The library's record of
// the bound texture is left alone, so the GL binding is put back after.
inline std::vector<Texel> ReadTexels(GLuint name) {
  glBindTexture(GL_TEXTURE_2D, name);
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  GLint internalFormat = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
  std::vector<Texel> texels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (internalFormat == GL_LUMINANCE_ALPHA) {
    // The GL keeps luminance and alpha only; shown as (L, L, L, A).
    std::vector<std::array<std::uint8_t, 2>> pairs(texels.size());
    if (!pairs.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, pairs.data());
    for (std::size_t i = 0; i < pairs.size(); ++i) texels[i] = {pairs[i][0], pairs[i][0], pairs[i][0], pairs[i][1]};
  } else if (!texels.empty()) {
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  glBindTexture(GL_TEXTURE_2D, gState.boundTexture);
  return texels;
}

inline std::vector<Texel> ReadTexels(const TextureRecord &record) { return ReadTexels(record.textureName); }

// A GL context and the two fields that a mode set gives uploads (32 bits per
// texel, GL_RGBA): no mode is set in these tests, so the fixture sets them as
// SetMode would. The log is open in a directory of the test's own.
class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(context.ok()) << "no GL context on the test display";
    ASSERT_TRUE(driver::ProcessAttach());
    gState.textureBitsPerTexel = 32;
    gState.textureInternalFormat = GL_RGBA;
  }
  void TearDown() override {
#if ORV_GL_RECORDER
    glrec::Stop();
#endif
    driver::ProcessDetach();
  }
  std::string Log() const { return orvtest::ReadFile(directory.File("ogllog.txt")); }
  void LoadTestPalette() {
    const auto palette = TestPalette();
    const GammaRecord unchanged{127, 127, 127};
    SetPalette(palette.data(), &unchanged);
  }
#if ORV_GL_RECORDER
  // The calls one SetTexture makes.
  Calls Record(TextureRecord &record) {
    glrec::Start();
    SetTexture(&record);
    glrec::Stop();
    return glrec::Calls();
  }
#endif

  orvtest::ScopedTempDir directory;
  orvtest::GlTestContext context;
};

}  // namespace texture_test
