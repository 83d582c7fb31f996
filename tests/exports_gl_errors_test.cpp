// Values the GL would refuse with an error: the library does not hand them
// on, so no error is left pending in the host's context, and the GL state is
// what the GL itself keeps after such a refusal. Through the shipped library
// after a real windowed mode set, on both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host_records.h"
#include "library.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

class GlErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no display (DISPLAY)";
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(lib.Load()) << lib.error;
    SetModeProc setMode = orvtest::ModeSetter(lib);
    ASSERT_NE(setMode, nullptr);
    HostVideoRecord video = orvtest::VideoRecord(window.window(), 320, 240, true);
    ASSERT_EQ(setMode(&video), 1);
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    if (lib.handle != nullptr) lib.Shutdown();
  }

  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window{320, 240};
  orvtest::Library lib;
};

TEST_F(GlErrors, ANegativeFogDensityKeepsTheDensity) {
  lib.SetSpecialState(SPECIAL_FOG_DENSITY, 500);
  lib.SetSpecialState(SPECIAL_FOG_DENSITY, -20);
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  GLfloat density = 0;
  glGetFloatv(GL_FOG_DENSITY, &density);
  EXPECT_EQ(density, 0.0005f);
}

TEST_F(GlErrors, ANegativeClipRectangleKeepsTheViewport) {
  lib.ClipRect(10, 20, 110, 100, 0.9f);
  lib.ClipRect(50, 0, 40, 100, 0.9f);  // negative width
  lib.ClipRect(0, 100, 100, 50, 0.9f);  // negative height
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{10, 140, 100, 80}));
}

// A side beyond GL_MAX_TEXTURE_SIZE: the texture is named, cached and bound
// without an image, as the GL would leave it, and its line is logged once.
// Mipmapped, GLU scales the image to what the GL takes.
TEST_F(GlErrors, ATextureSideTheGlCannotTakeIsLeftWithoutAnImage) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  ASSERT_GT(largest, 0);
  if (2 * largest > 65535) GTEST_SKIP() << "the GL takes every side a record can hold";
  const int width = 2 * largest;  // one row: at most 65536 texels, which every format converts
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(width) * 4, 0x80);
  int uploads = 0;
  for (const std::int32_t format : {TEX_RGBA, TEX_PALETTED}) {
    for (const std::int32_t filter : {FILTER_BILINEAR, FILTER_TRILINEAR}) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", filter mode " << filter);
      lib.SetSpecialState(SPECIAL_FILTER_MODE, filter);
      TextureRecord record{};
      record.format = format;
      record.data = texels.data();
      record.width = static_cast<std::uint16_t>(width);
      record.height = 1;
      lib.SetTexture(&record);
      lib.SetTexture(&record);  // cached: no second line
      EXPECT_EQ(glGetError(), GL_NO_ERROR);
      EXPECT_EQ(record.textureName, 2u);
      GLint bound = 0, imageWidth = -1;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &imageWidth);
      EXPECT_EQ(bound, 2);
      if (filter == FILTER_TRILINEAR) {
        EXPECT_GT(imageWidth, 0) << "scaled by GLU";
        EXPECT_LE(imageWidth, largest);
      } else {
        EXPECT_EQ(imageWidth, 0);
        ++uploads;
      }
      lib.ClearMipMapCache();  // before the record goes
    }
  }
  lib.Shutdown();
  lib.Unload();  // the Windows library holds its log unshared while loaded
  const std::vector<std::string> lines = orvtest::LogLines(dir);
  const std::string line = "SetTexture(too large) " + std::to_string(width) + "x1";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), uploads);
}

// GL draws with a texture that has no image as if texturing were off: in the
// current colour, whether the word modulates or replaces (the white texture
// would give white where it replaces).
TEST_F(GlErrors, ATextureWithoutAnImageDrawsInTheCurrentColour) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  if (2 * largest > 65535) GTEST_SKIP() << "the GL takes every side a record can hold";
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(2 * largest) * 4, 0x80);
  TextureRecord record{};
  record.format = TEX_RGBA;
  record.data = texels.data();
  record.width = static_cast<std::uint16_t>(2 * largest);
  record.height = 1;
  lib.SetTexture(&record);
  const ClearColorRecord black{0, 0, 0, 1};
  const SurfaceRecord green{0, 0, 255, 0, 255};
  const PolyVertex fan[4] = {{-1, -1, 0, 1, 0, 0}, {1, -1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1}, {-1, 1, 0, 1, 0, 1}};
  const auto middle = [this] {
    std::uint16_t pixel = 0x1234;
    lib.ReadRect(160, 120, 1, 1, 0, &pixel);
    return pixel;
  };
  lib.ClearBuffer(1, 1, &black);
  lib.DrawPolygon(&green, fan, 4, BLEND_OPAQUE | DRAW_MODULATE);
  EXPECT_EQ(middle(), 0x07E0) << "modulated";
  lib.DrawPolygon(nullptr, fan, 4, BLEND_OPAQUE);
  EXPECT_EQ(middle(), 0x07E0) << "replaced";
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  lib.ClearMipMapCache();  // before the record goes
}

}  // namespace
