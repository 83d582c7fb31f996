// The gamma-scaled palette, checked through the paletted textures that it
// colours (read back from the GL), and its flush of the texture cache.
#include "gl_recorder.h"
#include "texture_fixture.h"

namespace {

using namespace texture_test;

// Checks SetPalette by what later uploads show: a test sets a palette, calls SetTexture on a
// record and compares the texels read back, gState or the recorded GL calls. ScaledTexel does this
// round trip for one entry at index 0, and it must set the palette before SetTexture, because the
// conversion uses the colours in force at upload. Its records stay in the fixture's vector, since
// the texture cache keeps links to them after the call returns.
class TexturePaletteTest : public TextureTest {
 protected:
  // The texel that palette index 0 gives once the palette holds `entry`.
  Texel ScaledTexel(PaletteEntry entry, GammaRecord gamma) {
    std::array<PaletteEntry, 256> palette{};
    palette[0] = entry;
    SetPalette(palette.data(), &gamma);
    const std::uint8_t index = 0;
    records.push_back(MakeRecord(TEX_PALETTED, 1, 1, &index));
    SetTexture(&records.back());
    const std::vector<Texel> texels = ReadTexels(records.back());
    // A failed read-back gives four zeros. The scaling test uses alpha 77, so such a result can't
    // match there.
    return texels.empty() ? Texel{} : texels[0];
  }
  std::vector<TextureRecord> records = std::vector<TextureRecord>(0);
  void SetUp() override {
    TextureTest::SetUp();
    records.reserve(64);  // the cache links point into it
  }
};

// The rule is channel * scale / 127, cut to an integer and limited to 255: 200 * 100 / 127 gives
// 157, 126 * 1 / 127 gives 0, and 128 * 255 / 127 gives 257, which becomes 255.
TEST_F(TexturePaletteTest, EachChannelIsScaledByItsOwnScaleOver127AndClamped) {
  struct Case {
    std::uint8_t channel, scale, expected;
  } cases[] = {{200, 127, 200}, {200, 100, 157}, {100, 128, 100}, {128, 255, 255},
               {255, 254, 255}, {126, 1, 0},     {127, 1, 1},     {255, 0, 0}};
  for (const Case &c : cases) {
    const std::uint8_t other = 90;  // channels scaled by 127 stay as they are
    EXPECT_EQ(ScaledTexel({c.channel, other, other, 77}, {c.scale, 127, 127}), (Texel{c.expected, other, other, 77}))
        << int(c.channel) << " red by " << int(c.scale);
    EXPECT_EQ(ScaledTexel({other, c.channel, other, 77}, {127, c.scale, 127}), (Texel{other, c.expected, other, 77}))
        << int(c.channel) << " green by " << int(c.scale);
    EXPECT_EQ(ScaledTexel({other, other, c.channel, 77}, {127, 127, c.scale}), (Texel{other, other, c.expected, 77}))
        << int(c.channel) << " blue by " << int(c.scale);
  }
}

TEST_F(TexturePaletteTest, AlphaIsNeverScaled) {
  for (GammaRecord gamma : {GammaRecord{0, 0, 0}, GammaRecord{255, 255, 255}, GammaRecord{1, 127, 254}}) {
    for (std::uint8_t alpha : {std::uint8_t{0}, std::uint8_t{128}, std::uint8_t{255}}) {
      EXPECT_EQ(ScaledTexel({100, 100, 100, alpha}, gamma)[3], alpha) << int(alpha);
    }
  }
  EXPECT_EQ(ScaledTexel({250, 10, 128, 201}, {0, 0, 0}), (Texel{0, 0, 0, 201}));
}

// Reads gState.gammaPalette directly, so all 256 entries are compared without an upload.
TEST_F(TexturePaletteTest, UnchangedScalesCopyTheWholePalette) {
  LoadTestPalette();
  for (int k = 0; k < 256; ++k) {
    const PaletteEntry &got = gState.gammaPalette[k];
    EXPECT_EQ(AsTexel(got), AsTexel(TestPalette()[k])) << k;
  }
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(TexturePaletteTest, EverySetPaletteFlushesTheWholeCache) {
  LoadTestPalette();
  const std::uint8_t index[2] = {5, 0x33};
  const std::uint8_t rgba[4] = {1, 2, 3, 4};
  TextureRecord paletted = MakeRecord(TEX_PALETTED, 1, 1, index);
  TextureRecord luminance = MakeRecord(TEX_LUMINANCE_ALPHA, 1, 1, index);
  TextureRecord direct = MakeRecord(TEX_RGBA, 1, 1, rgba);
  SetTexture(&paletted);
  SetTexture(&luminance);
  SetTexture(&direct);

  // The same table again still flushes.
  const auto palette = TestPalette();
  // 254 is twice 127, so each colour channel doubles up to the limit of 255.
  const GammaRecord brighter{254, 254, 254};
  for (int round = 0; round < 2; ++round) {
    glrec::Start();
    SetPalette(palette.data(), &brighter);
    glrec::Stop();
    EXPECT_EQ(glrec::Calls(), (Calls{"glDeleteTextures(1, [2])", "glDeleteTextures(1, [3])", "glDeleteTextures(1, [4])"}))
        << round;
    EXPECT_EQ(paletted.textureName, 0u);
    EXPECT_EQ(luminance.textureName, 0u);
    EXPECT_EQ(direct.textureName, 0u);
    EXPECT_EQ(gState.cacheHead, nullptr);
    // The flush set the names to 0, so these calls upload again and refill the cache for the next
    // round. They must keep this order, because both rounds expect names 2, 3 and 4.
    SetTexture(&paletted);
    SetTexture(&luminance);
    SetTexture(&direct);
  }
  // Converted again with the new colours at the next use.
  const PaletteEntry five = palette[5];
  // The limit is applied in int before the cast: 200 becomes 400 and then 255, where a plain cast
  // would wrap to 144.
  auto doubled = [](std::uint8_t c) { return static_cast<std::uint8_t>(c * 254 / 127 > 255 ? 255 : c * 254 / 127); };
  EXPECT_EQ(ReadTexels(paletted), (std::vector<Texel>{{doubled(five.red), doubled(five.green), doubled(five.blue), five.alpha}}));
}
#endif

TEST_F(TexturePaletteTest, PalettedTextureTakesThePaletteAtItsFirstUseAfterIt) {
  std::vector<std::uint8_t> indices(4 * 4);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 11);
  TextureRecord record = MakeRecord(TEX_PALETTED, 4, 4, indices.data());
  SetTexture(&record);
  // No palette has been set yet, so every index gives zeros. LoadTestPalette then flushes the
  // cache, which makes the second SetTexture convert the same indices again.
  EXPECT_EQ(ReadTexels(record), std::vector<Texel>(16, Texel{0, 0, 0, 0}));
  LoadTestPalette();
  SetTexture(&record);
  std::vector<Texel> expected;
  for (std::uint8_t index : indices) expected.push_back(AsTexel(TestPalette()[index]));
  EXPECT_EQ(ReadTexels(record), expected);
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(TexturePaletteTest, SetPaletteOnAnEmptyCacheMakesNoGlCall) {
  const auto palette = TestPalette();
  const GammaRecord gamma{127, 127, 127};
  glrec::Start();
  SetPalette(palette.data(), &gamma);
  glrec::Stop();
  EXPECT_EQ(glrec::AllCalls().size(), 0u);
  EXPECT_EQ(Log(), "");
}
#endif

}  // namespace
