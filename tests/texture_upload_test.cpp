// Texel conversion and upload: the texels the GL holds afterwards (read back
// from real Mesa) for every format, the circular mask, and the GL calls of a
// first use (recorded).
#include <cstring>

#include "texture/texture.h"
#include "gl_recorder.h"
#include "texture_fixture.h"

namespace {

using namespace texture_test;

// Uploads small images in each texture format and compares what the GL then holds, the pointer and
// arguments it was given, and the cache state in gState. SetUp loads the test palette first, so
// paletted uploads have known colours. Converted formats pass through gState.textureScratch, which
// keeps its contents between uploads, and some tests depend on that. A record must stay in place
// while it is cached: tests that reuse or drop one call ClearMipMapCache first, and the fixture's
// vector reserves room so that it doesn't move its records.
class TextureUploadTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    LoadTestPalette();
    records.reserve(64);  // the cache links point into it
  }
  // Uploads a fresh record and reads back what the GL holds for it.
  std::vector<Texel> UploadAndRead(std::int32_t format, int width, int height, const void *data,
                                   std::uint8_t flags = 0) {
    // The record only points at the caller's texels, so they must live until SetTexture has run.
    records.push_back(MakeRecord(format, width, height, data, flags));
    SetTexture(&records.back());
    return ReadTexels(records.back());
  }
  std::vector<TextureRecord> records = std::vector<TextureRecord>();
  const std::array<PaletteEntry, 256> palette = TestPalette();
};

// Takes the colour from the palette entry but not its alpha, as the paletted format with its own
// alpha bytes does.
Texel WithAlpha(const PaletteEntry &entry, std::uint8_t alpha) { return {entry.red, entry.green, entry.blue, alpha}; }

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
// Pins the whole call sequence of a first use: bind, upload, two wrap modes, then the magnifying
// and minifying filters. The filters come from gState at the time of the upload, the wrap modes
// from the record's flags.
TEST_F(TextureUploadTest, FirstUseNamesBindsUploadsSetsParametersAndCaches) {
  const std::uint8_t indices[4] = {1, 2, 3, 4};
  struct Case {
    std::uint8_t flags;
    std::uint32_t magFilter, minFilter;
    // Decimal text of the GL constants, since the recorder shows the float arguments of
    // glTexParameterf: 9729 is GL_LINEAR and 9728 is GL_NEAREST.
    const char *wrapS, *wrapT, *mag, *min;
  } cases[] = {
      {0, GL_LINEAR, GL_LINEAR, "10496", "10496", "9729", "9729"},
      {TEX_WRAP_S, GL_NEAREST, GL_LINEAR, "10497", "10496", "9728", "9729"},
      {TEX_WRAP_T | 0xEC, GL_LINEAR, GL_NEAREST, "10496", "10497", "9729", "9728"},
      {TEX_WRAP_S | TEX_WRAP_T, GL_NEAREST, GL_NEAREST, "10497", "10497", "9728", "9728"},
  };
  // Stays the same for all cases, because the flush at the end of each one frees the name and the
  // GL hands it out again.
  std::uint32_t name = FIRST_TEXTURE_NAME;
  for (const Case &c : cases) {
    gState.magFilter = c.magFilter;
    gState.minFilter = c.minFilter;
    TextureRecord record = MakeRecord(TEX_PALETTED, 2, 2, indices, c.flags);
    const std::string n = std::to_string(name);
    EXPECT_EQ(Record(record), (Calls{"glBindTexture(0xDE1, " + n + ")",
                                     "glTexImage2D(0xDE1, 0, 0x1908, 2, 2, 0, 0x1908, 0x1401)",
                                     std::string("glTexParameterf(0xDE1, 0x2802, ") + c.wrapS + ")",
                                     std::string("glTexParameterf(0xDE1, 0x2803, ") + c.wrapT + ")",
                                     std::string("glTexParameterf(0xDE1, 0x2800, ") + c.mag + ")",
                                     std::string("glTexParameterf(0xDE1, 0x2801, ") + c.min + ")"}))
        << int(c.flags);
    // The texels must come from the scratch buffer, where the indices were converted, and not from
    // the host's index bytes.
    EXPECT_EQ(glrec::CallsNamed("glTexImage2D").at(0).pointer, gState.textureScratch);
    EXPECT_EQ(record.textureName, name);
    EXPECT_EQ(gState.boundTexture, name);
    EXPECT_EQ(gState.cacheTail, &record);
    // Asks the GL itself, so the test also sees that the recorded call took effect on the bound
    // texture.
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(static_cast<std::uint32_t>(minFilter), c.minFilter);
    // The record is local to this pass of the loop, so it has to leave the cache before it goes
    // out of scope.
    ClearMipMapCache();
  }
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(TextureUploadTest, MipmapsAreBuiltExactlyForMipmapMinFilters) {
  // Every texel has index 9, so the read-back can be compared with a single palette colour.
  std::vector<std::uint8_t> indices(16 * 16, 9);
  struct Case {
    std::uint32_t minFilter;
    bool mipmaps;
  } cases[] = {{GL_NEAREST, false},
               {GL_LINEAR, false},
               {GL_NEAREST_MIPMAP_NEAREST, true},
               {GL_LINEAR_MIPMAP_NEAREST, true},
               {GL_NEAREST_MIPMAP_LINEAR, true},
               {GL_LINEAR_MIPMAP_LINEAR, true}};
  for (const Case &c : cases) {
    gState.minFilter = c.minFilter;
    TextureRecord record = MakeRecord(TEX_PALETTED, 16, 16, indices.data());
    const Calls calls = Record(record);
    // The mipmap builder takes the place of glTexImage2D, so the count is six either way and
    // calls[1] is the upload.
    ASSERT_EQ(calls.size(), 6u);
    if (c.mipmaps) {
      EXPECT_EQ(calls[1], "gluBuild2DMipmaps(0xDE1, 0x1908, 16, 16, 0x1908, 0x1401)");
      EXPECT_EQ(glrec::CallsNamed("gluBuild2DMipmaps").at(0).pointer, gState.textureScratch);
    } else {
      EXPECT_EQ(calls[1], "glTexImage2D(0xDE1, 0, 0x1908, 16, 16, 0, 0x1908, 0x1401)");
    }
    // Level 1 of a 16 texel wide image is 8 wide. The GL reports width 0 for a level that was
    // never given, which is how a plain upload shows. The query reads the bound texture, so it
    // must come before the flush.
    GLint levelOneWidth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &levelOneWidth);
    EXPECT_EQ(levelOneWidth, c.mipmaps ? 8 : 0) << std::hex << c.minFilter;
    EXPECT_EQ(ReadTexels(record), std::vector<Texel>(256, AsTexel(palette[9])));
    ClearMipMapCache();
  }
}
#endif

TEST_F(TextureUploadTest, PalettedTexelsComeFromTheGammaPalette) {
  std::vector<std::uint8_t> indices(256);
  // Runs the indices backwards so that each palette entry is used once and a texel's position
  // differs from its index: texel 8 holds index 247, the transparent one.
  for (int k = 0; k < 256; ++k) indices[k] = static_cast<std::uint8_t>(255 - k);
  for (std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{TEX_TRANSPARENT_INDEX}}) {
    const std::vector<Texel> texels = UploadAndRead(TEX_PALETTED, 16, 16, indices.data(), flags);
    ASSERT_EQ(texels.size(), 256u);
    for (int k = 0; k < 256; ++k) {
      const int index = 255 - k;
      const bool transparent = index == TRANSPARENT_INDEX && flags != 0;
      EXPECT_EQ(texels[k], (transparent ? Texel{0, 0, 0, 0} : AsTexel(palette[index]))) << index << " " << int(flags);
    }
  }
}

TEST_F(TextureUploadTest, PalettedAlphaReplacesAlphaUnlessTheTransparentIndexIsOn) {
  // Pairs of index and alpha. The second pair has the transparent index with alpha 0x40: without
  // the flag it is an ordinary colour, with the flag it becomes four zeros.
  const std::uint8_t texels[] = {10, 0x40, TRANSPARENT_INDEX, 0x40, 0, 0xFF, 200, 0x00};
  EXPECT_EQ(UploadAndRead(TEX_PALETTED_ALPHA, 2, 2, texels),
            (std::vector<Texel>{WithAlpha(palette[10], 0x40), WithAlpha(palette[TRANSPARENT_INDEX], 0x40),
                                WithAlpha(palette[0], 0xFF), WithAlpha(palette[200], 0x00)}));
  // With the flag the host's alpha bytes are not used at all.
  EXPECT_EQ(UploadAndRead(TEX_PALETTED_ALPHA, 2, 2, texels, TEX_TRANSPARENT_INDEX),
            (std::vector<Texel>{AsTexel(palette[10]), {0, 0, 0, 0}, AsTexel(palette[0]), AsTexel(palette[200])}));
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(TextureUploadTest, LuminanceAlphaSpreadsLuminanceAndIgnoresTheTransparentFlag) {
  const std::uint8_t texel[] = {0x80, 0xC0};
  for (std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{TEX_TRANSPARENT_INDEX | TEX_WRAP_S}}) {
    TextureRecord record = MakeRecord(TEX_LUMINANCE_ALPHA, 1, 1, texel, flags);
    const Calls calls = Record(record);
    ASSERT_GE(calls.size(), 2u);
    // The internal format is luminance with alpha (0x190A), but the texels are handed over as
    // four-byte RGBA (0x1908).
    EXPECT_EQ(calls[1], "glTexImage2D(0xDE1, 0, 0x190A, 1, 1, 0, 0x1908, 0x1401)");
    EXPECT_EQ(ReadTexels(record), (std::vector<Texel>{{0x80, 0x80, 0x80, 0xC0}}));
    // The GL stores a single luminance value, so the read-back can't tell whether all three colour
    // bytes were written. The scratch buffer can.
    const Texel scratch{gState.textureScratch[0], gState.textureScratch[1], gState.textureScratch[2],
                        gState.textureScratch[3]};
    EXPECT_EQ(scratch, (Texel{0x80, 0x80, 0x80, 0xC0}));
    ClearMipMapCache();
  }
  // 247 is an ordinary luminance here.
  const std::uint8_t luminance247[] = {TRANSPARENT_INDEX, 0x11};
  EXPECT_EQ(UploadAndRead(TEX_LUMINANCE_ALPHA, 1, 1, luminance247, TEX_TRANSPARENT_INDEX),
            (std::vector<Texel>{{247, 247, 247, 0x11}}));
}
#endif

// Which texels keep their alpha, one text row per texel row ('#' kept).
std::vector<std::string> KeptAlpha(const std::vector<Texel> &texels, int width, int height) {
  // Starts with every texel marked as lost. The loop marks those whose alpha is still 0xC0, the
  // value that the mask test gives to every texel.
  std::vector<std::string> rows(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j)
      if (texels[static_cast<std::size_t>(i * width + j)][3] == 0xC0) rows[i][j] = '#';
  return rows;
}

// All four maps fit one rule: with dx and dy counted from column width / 2 and row height / 2,
// alpha is kept where dx * dx + dy * dy <= width * height / 4. For 4x4 the limit is 4, so row 0,
// column 2 (distance 4) is kept and column 1 (distance 5) is not. For 8x4 the limit is 8, so row 0
// keeps columns 2 to 6. The centre lies right of and below the true middle for even sizes, which
// makes the maps lopsided.
TEST_F(TextureUploadTest, CircularMaskKeepsAlphaInsideTheDisc) {
  struct Case {
    int width, height;
    std::vector<std::string> kept;
  } cases[] = {
      {1, 1, {"#"}},
      {2, 2, {".#", "##"}},
      {4, 4, {"..#.", ".###", "####", ".###"}},
      {8, 4, {"..#####.", "..#####.", "..#####.", "..#####."}},
  };
  for (const Case &c : cases) {
    std::vector<std::uint8_t> texels;
    for (int i = 0; i < c.width * c.height; ++i) {
      texels.push_back(static_cast<std::uint8_t>(i));
      texels.push_back(0xC0);
    }
    const std::vector<Texel> read = UploadAndRead(TEX_LUMINANCE_ALPHA, c.width, c.height, texels.data());
    ASSERT_EQ(read.size(), static_cast<std::size_t>(c.width * c.height));
    EXPECT_EQ(KeptAlpha(read, c.width, c.height), c.kept) << c.width << "x" << c.height;
    for (std::size_t i = 0; i < read.size(); ++i) {
      // The luminance is the texel's number, so this also checks the order of the texels and that
      // the mask clears alpha alone.
      EXPECT_EQ(read[i][0], i);  // luminance kept everywhere
      EXPECT_TRUE(read[i][3] == 0xC0 || read[i][3] == 0) << i;
    }
  }
}

// Sizes whose rows and texel counts leave remainders after every run of
// several texels that a conversion takes at once.
TEST_F(TextureUploadTest, EveryTexelFollowsTheTexelRuleAtAnySize) {
  // Two bytes for each texel of the largest size, 61x37, which is enough for all three formats.
  std::vector<std::uint8_t> host(2 * 61 * 37);
  for (std::size_t i = 0; i < host.size(); ++i) host[i] = static_cast<std::uint8_t>((i * 89 + i / 7) & 0xFF);
  // The step of 23 is odd, so in the two-byte formats the transparent index lands in turn on first
  // bytes (0, 46) and on alpha bytes (23, 69).
  for (std::size_t i = 0; i < host.size(); i += 23) host[i] = TRANSPARENT_INDEX;
  for (std::int32_t format : {TEX_PALETTED, TEX_PALETTED_ALPHA, TEX_LUMINANCE_ALPHA}) {
    for (std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{TEX_TRANSPARENT_INDEX}}) {
      for (auto [width, height] : {std::pair{61, 37}, std::pair{9, 1}, std::pair{1, 11}, std::pair{15, 15},
                                   std::pair{17, 6}, std::pair{3, 5}}) {
        const std::vector<Texel> read = UploadAndRead(format, width, height, host.data(), flags);
        ASSERT_EQ(read.size(), static_cast<std::size_t>(width * height));
        // Mismatches are counted, so a broken conversion gives one failure for each size instead
        // of thousands.
        std::size_t wrong = 0;
        for (std::size_t t = 0; t < read.size(); ++t)
          if (read[t] != ExpectedTexel(format, width, height, host, t, flags, palette)) ++wrong;
        EXPECT_EQ(wrong, 0u) << "format " << format << " flags " << int(flags) << " " << width << "x" << height;
        // The flush must come before records.clear(), because the cache still links to the record
        // that is about to be destroyed.
        ClearMipMapCache();
        records.clear();
      }
    }
  }
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(TextureUploadTest, RgbaGoesToTheGlUntouchedFromTheHostsData) {
  std::vector<std::uint8_t> host(4 * 4 * 4);
  for (std::size_t i = 0; i < host.size(); ++i) host[i] = static_cast<std::uint8_t>(i * 37 + 5);
  // Puts the transparent index in a red byte, where it must stay as it is even with the flag set.
  host[0] = TRANSPARENT_INDEX;
  // Fills as many bytes as the 4x4 image has. The last host byte is 63 * 37 + 5 = 2336, which
  // wraps to 0x20, so a copy into the scratch buffer would change the 0x5A checked at the end.
  std::memset(gState.textureScratch, 0x5A, 64);
  for (std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{TEX_TRANSPARENT_INDEX}}) {
    TextureRecord record = MakeRecord(TEX_RGBA, 4, 4, host.data(), flags);
    Record(record);
    EXPECT_EQ(glrec::CallsNamed("glTexImage2D").at(0).pointer, host.data());
    const std::vector<Texel> read = ReadTexels(record);
    ASSERT_EQ(read.size(), 16u);
    EXPECT_EQ(std::memcmp(read.data(), host.data(), host.size()), 0);
    ClearMipMapCache();
  }
  EXPECT_EQ(gState.textureScratch[63], 0x5A) << "RGBA is not copied";
}
#endif

TEST_F(TextureUploadTest, PalettedTextureBeforeTheFirstPaletteIsAllZero) {
  // SetUp has already loaded the test palette, so it has to be wiped to get back to the state
  // before any SetPalette.
  std::memset(gState.gammaPalette, 0, sizeof gState.gammaPalette);  // as at load
  std::vector<std::uint8_t> indices(8 * 8);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 5);
  EXPECT_EQ(UploadAndRead(TEX_PALETTED, 8, 8, indices.data()), std::vector<Texel>(64, Texel{0, 0, 0, 0}));
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(TextureUploadTest, BadFormatLogsOnceAndUploadsWhatTheScratchBufferHolds) {
  const std::uint8_t indices[4] = {1, 2, 3, 4};
  // Leaves known texels in the scratch buffer for the bad format to upload. It also takes name 2,
  // so the bad record gets name 3.
  const std::vector<Texel> converted = UploadAndRead(TEX_PALETTED, 2, 2, indices);
  const std::string logBefore = Log();

  gState.textureInternalFormat = GL_RGB;  // shows which internal format the bad format takes
  TextureRecord bad = MakeRecord(7, 2, 2, nullptr);
  const Calls calls = Record(bad);
  EXPECT_EQ(Log(), logBefore + "SetTexture(bad format) 7\n");
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0], "glBindTexture(0xDE1, 3)");
  EXPECT_EQ(calls[1], "glTexImage2D(0xDE1, 0, 0x1907, 2, 2, 0, 0x1908, 0x1401)");
  EXPECT_EQ(glrec::CallsNamed("glTexImage2D").at(0).pointer, gState.textureScratch);
  EXPECT_EQ(gState.cacheTail, &bad);
  // The bad format leaves textureInternalFormat as it finds it, here GL_RGB, so the earlier texels
  // come back with their colours but with full alpha.
  std::vector<Texel> opaque = converted;
  for (Texel &texel : opaque) texel[3] = 255;  // GL_RGB keeps no alpha
  EXPECT_EQ(ReadTexels(bad), opaque);

  // Later calls only bind, and log nothing.
  SetTexture(&records.back());
  EXPECT_EQ(Record(bad), Calls{"glBindTexture(0xDE1, 3)"});
  EXPECT_EQ(Record(bad), Calls{});
  EXPECT_EQ(Log(), logBefore + "SetTexture(bad format) 7\n");

  // Negative and large codes are bad formats too; the code is logged signed.
  for (std::int32_t code : {-1, 0, 16, 0x7FFFFFFF}) {
    TextureRecord other = MakeRecord(code, 1, 1, nullptr);
    SetTexture(&other);
    EXPECT_NE(Log().find("SetTexture(bad format) " + std::to_string(code) + "\n"), std::string::npos);
    ClearMipMapCache();
  }
}
#endif

// An RGBA record without texels is uploaded as transparent black from a
// buffer of its own: the scratch buffer keeps what the last conversion left
// there, which a bad format then shows.
TEST_F(TextureUploadTest, AnRgbaRecordWithoutTexelsLeavesTheScratchBufferAlone) {
  const std::uint8_t indices[4] = {1, 2, 3, 4};
  const std::vector<Texel> converted = UploadAndRead(TEX_PALETTED, 2, 2, indices);
  EXPECT_EQ(UploadAndRead(TEX_RGBA, 2, 2, nullptr), std::vector<Texel>(4, Texel{0, 0, 0, 0}));
  // The bad format serves as a probe: it uploads the scratch buffer as it stands, so equal texels
  // show that the RGBA upload in between wrote nothing there. All three uploads are 2x2 and so
  // cover the same 16 bytes.
  EXPECT_EQ(UploadAndRead(7, 2, 2, nullptr), converted);
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
// A size of zero takes the normal path: the same six calls, a name and a place in the cache, but
// no texture memory counted. The data pointer can be null because there are no texels to convert.
TEST_F(TextureUploadTest, EmptyRecordIsStillNamedUploadedAndCached) {
  for (std::int32_t format : {TEX_PALETTED, TEX_RGBA, TEX_LUMINANCE_ALPHA, TEX_PALETTED_ALPHA}) {
    for (auto [width, height] : {std::pair{0, 0}, std::pair{0, 4}, std::pair{4, 0}}) {
      TextureRecord record = MakeRecord(format, width, height, nullptr);
      const Calls calls = Record(record);
      ASSERT_EQ(calls.size(), 6u);
      EXPECT_EQ(calls[0], "glBindTexture(0xDE1, 2)");
      const char *internal = format == TEX_LUMINANCE_ALPHA ? "0x190A" : "0x1908";
      EXPECT_EQ(calls[1], "glTexImage2D(0xDE1, 0, " + std::string(internal) + ", " + std::to_string(width) + ", " +
                              std::to_string(height) + ", 0, 0x1908, 0x1401)");
      EXPECT_EQ(gState.cacheHead, &record);
      EXPECT_EQ(GetTextureUsed(), 0);
      ClearMipMapCache();
    }
  }
}
#endif

// Needs no fixture, since FormatOf is only a lookup. Codes outside the table, negative or huge,
// still give a usable entry with zero bytes and no converter. TEX_RGBA has no converter either, so
// a null convert alone doesn't mean a bad format; fromHostData tells the two apart.
TEST(TexelFormatTable, KnowsTheFourFormats) {
  struct Case {
    std::int32_t code;
    int hostBytes;
    bool fromHost, luminance, converts;
  } cases[] = {{TEX_PALETTED, 1, false, false, true},
               {TEX_RGBA, 4, true, false, false},
               {TEX_LUMINANCE_ALPHA, 2, false, true, true},
               {TEX_PALETTED_ALPHA, 2, false, false, true},
               {7, 0, false, false, false},
               {-5, 0, false, false, false},
               {1 << 20, 0, false, false, false}};
  for (const Case &c : cases) {
    const texture::TexelFormat &format = texture::FormatOf(c.code);
    EXPECT_EQ(format.hostBytes, c.hostBytes) << c.code;
    EXPECT_EQ(format.fromHostData, c.fromHost) << c.code;
    EXPECT_EQ(format.luminanceAlpha, c.luminance) << c.code;
    EXPECT_EQ(format.convert != nullptr, c.converts) << c.code;
  }
}

}  // namespace
