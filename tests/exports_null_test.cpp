// Null pointers in every pointer argument of the exports and of the mode-set
// callback, through the shipped library after a real windowed mode set: no
// call crashes, and each does what the library promises for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_records.h"
#include "library.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

// Drives the library through one long test whose rows run in order against a single window,
// palette, cached texture and GL context. The usual path of a row is to bring the library to a
// known state, make the call with a null argument, then compare a pixel, a counter or a GL value
// read back afterwards. Since later rows inherit what earlier ones leave, a row that depends on
// the palette or texture sets it again first. A second test needs a mode set that fails, so it
// stands outside the fixture and checks the log instead of pixels.
constexpr std::uint16_t kWhite = 0xFFFF;
constexpr std::uint16_t kRed = 0xF800;
constexpr std::uint16_t kGreen = 0x07E0;
constexpr std::uint16_t kBlack = 0x0000;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A square in front of the camera covering the middle of the window.
constexpr PolyVertex kQuad[4] = {{-1, -1, 0, 4, 0, 0}, {1, -1, 0, 4, 1, 0}, {1, 1, 0, 4, 1, 1}, {-1, 1, 0, 4, 0, 1}};

// Gives a test the loaded library with a windowed 320x240 mode set. The helpers draw through the
// library and read back 16-bit pixels with five bits of red, six of green and five of blue, so
// pure green is 0x07E0.
class NullPointers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no display (DISPLAY)";
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(lib.Load()) << lib.error;
    setMode = orvtest::ModeSetter(lib);
    ASSERT_NE(setMode, nullptr);
    HostVideoRecord video = orvtest::VideoRecord(window.window(), kWidth, kHeight, true);
    ASSERT_EQ(setMode(&video), 1);
  }
  void TearDown() override {
    // TearDown also runs when SetUp skips or fails, possibly before the library was loaded.
    if (lib.handle != nullptr) lib.Shutdown();
  }
  void Clear(float red, float green, float blue) {
    const ClearColorRecord color{red, green, blue, 1.0f};
    // Depth is cleared along with colour, so a square drawn earlier at the same depth cannot
    // affect the next one.
    lib.ClearBuffer(1, 1, &color);
  }
  std::uint16_t Centre() {
    // The starting value equals none of the four colour constants, so a read that writes nothing
    // cannot pass for one of them.
    std::uint16_t pixel = 0x1234;
    lib.ReadRect(kWidth / 2, kHeight / 2, 1, 1, 0, &pixel);
    return pixel;
  }
  // True when every pixel of the window is `pixel` (away from the edges,
  // which the Windows frame may take from the client area).
  bool WindowIs(std::uint16_t pixel) {
    // The block is 280x180 pixels, starting 20 in from the left and ending 20 short of the right.
    std::vector<std::uint16_t> pixels((kWidth - 40) * (kHeight - 60), 0x1234);
    lib.ReadRect(20, 20, kWidth - 40, kHeight - 60, 0, pixels.data());
    for (std::uint16_t p : pixels)
      if (p != pixel) return false;
    return true;
  }
  // The record's texture on the square, replacing the colour, read back.
  std::uint16_t DrawTextured(TextureRecord &record) {
    // White is the background, so a square that was not drawn reads back as kWhite.
    Clear(1, 1, 1);
    lib.SetTexture(&record);
    lib.DrawPolygon(nullptr, kQuad, 4, DRAW_DEPTH_WRITE);
    return Centre();
  }

  orvtest::ScopedTempDir dir;
  // Created smaller than the mode: the pixel Centre reads, (160, 120), lies outside the initial
  // 200x100.
  orvtest::TestWindow window{200, 100};
  orvtest::Library lib;
  SetModeProc setMode = nullptr;
};

// Fields not given stay zero, including textureName, which is zero while the record has no
// texture. The texels are only pointed to and must outlive their use, and each side must fit in 16
// bits.
TextureRecord Record(std::int32_t format, int width, int height, const void *data) {
  TextureRecord record{};
  record.format = format;
  record.data = data;
  record.width = static_cast<std::uint16_t>(width);
  record.height = static_cast<std::uint16_t>(height);
  return record;
}

TEST_F(NullPointers, EveryPointerArgumentMayBeNull) {
  // All 256 entries are alike, so the colour drawn does not depend on the index.
  std::vector<PaletteEntry> palette(256, PaletteEntry{200, 100, 48, 255});
  const std::uint8_t indices[4] = {0, 0, 0, 0};
  const GammaRecord unchanged{127, 127, 127};
  const GammaRecord black{0, 0, 0};
  lib.SetPalette(palette.data(), &unchanged);
  TextureRecord paletted = Record(TEX_PALETTED, 2, 2, indices);
  const std::uint16_t paletteColour = DrawTextured(paletted);
  // White would mean nothing was drawn, and black could not be told from the zero-gamma result in
  // a later row.
  ASSERT_NE(paletteColour, kWhite);
  ASSERT_NE(paletteColour, kBlack);

  // The functions capture the test's locals by reference. A failed ASSERT inside one leaves only
  // that row, and the following rows still run.
  struct Row {
    const char *call;
    std::function<void()> run;
  };
  const Row rows[] = {
      {"SetMode(null) returns 0 and keeps the mode",
       [&] {
         EXPECT_EQ(setMode(nullptr), 0);
         Clear(0, 1, 0);
         EXPECT_EQ(Centre(), kGreen);
       }},
      {"GetModeList with null pointers hands out what has a place",
       [&] {
         std::int32_t count = -1;
         lib.GetModeList(nullptr, &count);
         EXPECT_EQ(count, 8);
         ModeEntry *first = nullptr;
         lib.GetModeList(&first, nullptr);
         ASSERT_NE(first, nullptr);
         EXPECT_EQ(first->width, 320);
         lib.GetModeList(nullptr, nullptr);
       }},
      {"SetPalette(null palette) changes nothing and flushes nothing",
       [&] {
         lib.SetPalette(palette.data(), &unchanged);
         DrawTextured(paletted);
         const std::int32_t used = lib.GetTextureUsed();
         // The black gamma comes with the null palette on purpose: if it were applied anyway, the
         // redraw below would come out black.
         lib.SetPalette(nullptr, &black);
         EXPECT_NE(paletted.textureName, 0u) << "no flush";
         EXPECT_EQ(lib.GetTextureUsed(), used);
         // Emptying the cache forces a new upload, so the next draw tests the palette the library
         // holds and not the texture converted earlier.
         lib.ClearMipMapCache();
         EXPECT_EQ(DrawTextured(paletted), paletteColour) << "the palette is as it was";
       }},
      {"SetPalette(palette, null gamma) scales by 127 and flushes",
       [&] {
         // Starting from black makes the null gamma's effect visible, and the draw gives the
         // record a texture for the flush to remove.
         lib.SetPalette(palette.data(), &black);
         EXPECT_EQ(DrawTextured(paletted), kBlack);
         lib.SetPalette(palette.data(), nullptr);
         EXPECT_EQ(paletted.textureName, 0u) << "flushed";
         EXPECT_EQ(DrawTextured(paletted), paletteColour);
       }},
      {"SetTexture(null) neither binds nor uploads",
       [&] {
         DrawTextured(paletted);
         const std::int32_t used = lib.GetTextureUsed();
         lib.SetTexture(nullptr);
         EXPECT_EQ(lib.GetTextureUsed(), used);
         GLint bound = 0;
         glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
         EXPECT_EQ(static_cast<std::uint32_t>(bound), paletted.textureName);
       }},
      {"SetTexture with null texels uploads transparent black, also mipmapped and oversized",
       [&] {
         lib.SetSpecialState(SPECIAL_FILTER_MODE, FILTER_TRILINEAR);
         for (std::int32_t format : {TEX_PALETTED, TEX_PALETTED_ALPHA, TEX_LUMINANCE_ALPHA, TEX_RGBA}) {
           for (int size : {4, 512}) {
             SCOPED_TRACE(testing::Message() << "format " << format << ", " << size << "x" << size);
             TextureRecord empty = Record(format, size, size, nullptr);
             lib.ClearMipMapCache();  // the record dies with this iteration
             EXPECT_EQ(DrawTextured(empty), kBlack);
             // Four bytes a texel for the full-size image alone: 64 for 4x4 and 1048576 for
             // 512x512, with nothing added for the mipmaps.
             EXPECT_EQ(lib.GetTextureUsed(), size * size * 4);
             lib.ClearMipMapCache();
           }
         }
         lib.SetSpecialState(SPECIAL_FILTER_MODE, FILTER_BILINEAR);
       }},
      {"ClearBuffer(null colour) clears to the previous colour",
       [&] {
         Clear(1, 0, 0);
         lib.ClearBuffer(1, 1, nullptr);
         EXPECT_TRUE(WindowIs(kRed));
       }},
      {"Draw2DLine with a null end draws nothing",
       [&] {
         Clear(1, 1, 1);
         const PolyVertex end{0, 0, 0, 0, 0, 0};
         lib.Draw2DLine(nullptr, &end, 0xFF0000FFu);
         lib.Draw2DLine(&end, nullptr, 0xFF0000FFu);
         EXPECT_TRUE(WindowIs(kWhite));
       }},
      {"DrawPolygon with a null surface keeps the current colour; null vertices draw nothing",
       [&] {
         Clear(1, 1, 1);
         const SurfaceRecord red{0, 255, 0, 0, 255};
         lib.DrawPolygon(&red, nullptr, 4, DRAW_DEPTH_WRITE | DRAW_MODULATE | DRAW_NO_TEXTURE | DRAW_OCCLUSION_FADE);
         lib.DrawPolygon(&red, nullptr, 4, DRAW_DEPTH_WRITE | DRAW_MODULATE | DRAW_NO_TEXTURE);
         EXPECT_TRUE(WindowIs(kWhite));
         // Set directly in GL after the red surface calls, so green can only appear if the null
         // surface leaves the current colour alone.
         glColor4ub(0, 255, 0, 255);
         lib.DrawPolygon(nullptr, kQuad, 4, DRAW_DEPTH_WRITE | DRAW_MODULATE | DRAW_NO_TEXTURE);
         EXPECT_EQ(Centre(), kGreen);
       }},
      {"DrawMD2 with a null list, frame, frame vertices or placement",
       [&] {
         const ModelVertex vertices[3] = {{-1, 0, -1, {}}, {1, 0, -1, {}}, {0, 0, 1, {}}};
         const ModelFrameRecord frame{{}, vertices};
         const ModelFrameRecord noVertices{{}, nullptr};
         // One run of three vertices, the negative count marking a fan, then three slots per
         // vertex and a closing zero: 11 in all.
         std::int32_t commands[1 + 3 * 3 + 1] = {-3};
         // The vertex index is the third slot of each group, so slots 3, 6 and 9 receive 0, 1 and
         // 2.
         for (int i = 0; i < 3; ++i) commands[1 + 3 * i + 2] = i;
         const TransformRecord place{0, 0, 0, 0, 0};
         Clear(1, 1, 1);
         lib.DrawMD2(nullptr, &frame, &place);
         lib.DrawMD2(commands, nullptr, &place);
         lib.DrawMD2(commands, &noVertices, &place);
         EXPECT_TRUE(WindowIs(kWhite));
         lib.DrawMD2(commands, &frame, nullptr);  // placed at the origin
         GLint mode = 0;
         glGetIntegerv(GL_MATRIX_MODE, &mode);
         EXPECT_EQ(mode, GL_MODELVIEW);
       }},
      {"ReadRect(null destination) reads nothing", [&] { lib.ReadRect(0, 0, kWidth, kHeight, 0, nullptr); }},
      {"SetTransform(null) loads the plain matrix",
       [&] {
         // A moved and turned camera is loaded first, so the null call has to replace the matrix
         // and not merely leave it.
         const TransformRecord camera{10, 20, 30, 40, 50};
         lib.SetTransform(&camera);
         lib.SetTransform(nullptr);
         double modelview[16] = {};
         glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
         // The expected matrix is the identity with z negated: 1 at elements 0, 5 and 15, and -1
         // at element 10.
         for (int i = 0; i < 16; ++i) EXPECT_EQ(modelview[i], i == 10 ? -1.0 : (i % 5 == 0 ? 1.0 : 0.0)) << i;
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.call);
    row.run();
  }
  lib.ClearMipMapCache();  // the records die with this test
}

// A record without a window names none: GetDC fails as for a window that is
// gone (on Windows GetDC(null) would be the whole screen's context).
TEST(NullWindow, ARecordWithoutAWindowFailsAtTheDeviceContext) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no display (DISPLAY)";
  orvtest::ScopedTempDir dir;
  orvtest::Library lib;
  ASSERT_TRUE(lib.Load()) << lib.error;
  HostVideoRecord video = orvtest::VideoRecord(OrvWindow{}, kWidth, kHeight, true);
  EXPECT_EQ(orvtest::ModeSetter(lib)(&video), 0);
  EXPECT_EQ(video.host1, 0x2222);
  lib.Shutdown();
  lib.Unload();
  const std::vector<std::string> lines = orvtest::LogLines(dir);
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[9], "SetMode(): 320x240 32 bits (windowed)");
  EXPECT_EQ(lines[10], "GetDC() FAILED");
}

}  // namespace
