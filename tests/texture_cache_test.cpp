// The texture cache on a real GL context: names in upload order, the flush's
// deletions (recorded), the rebind rule and the memory count.
#include "gl_recorder.h"
#include "texture_fixture.h"

namespace {

using namespace texture_test;

class TextureCacheTest : public TextureTest {
 protected:
  std::array<std::uint8_t, 64 * 64 * 4> rgba{};
};

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(TextureCacheTest, FlushOfEmptyCacheMakesNoGlCallAndResetsNaming) {
  gState.boundTexture = 7;
  glrec::Start();
  ClearMipMapCache();
  glrec::Stop();
  EXPECT_EQ(glrec::AllCalls().size(), 0u);
  EXPECT_EQ(gState.boundTexture, 0u);
  EXPECT_EQ(gState.nextTextureName, 2);
  EXPECT_EQ(gState.cacheHead, nullptr);
  EXPECT_EQ(gState.cacheTail, nullptr);
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(TextureCacheTest, UploadsAreNamedInOrderAndFlushDeletesThemInListOrder) {
  TextureRecord records[3] = {MakeRecord(TEX_RGBA, 2, 2, rgba.data()), MakeRecord(TEX_RGBA, 4, 4, rgba.data()),
                              MakeRecord(TEX_RGBA, 1, 1, rgba.data())};
  for (TextureRecord &record : records) SetTexture(&record);
  EXPECT_EQ(records[0].textureName, 2u);
  EXPECT_EQ(records[1].textureName, 3u);
  EXPECT_EQ(records[2].textureName, 4u);
  EXPECT_EQ(gState.cacheHead, &records[0]);
  EXPECT_EQ(records[0].cacheNext, &records[1]);
  EXPECT_EQ(records[1].cacheNext, &records[2]);
  EXPECT_EQ(records[2].cacheNext, nullptr);
  EXPECT_EQ(gState.cacheTail, &records[2]);
  EXPECT_EQ(gState.nextTextureName, 5);
  EXPECT_EQ(gState.boundTexture, 4u);

  glrec::Start();
  ClearMipMapCache();
  glrec::Stop();
  EXPECT_EQ(glrec::Calls(), (Calls{"glDeleteTextures(1, [2])", "glDeleteTextures(1, [3])", "glDeleteTextures(1, [4])"}));
  const auto deletes = glrec::CallsNamed("glDeleteTextures");
  ASSERT_EQ(deletes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(deletes[i].pointer, &records[i].textureName) << "the GL reads the name from the record";
    EXPECT_EQ(records[i].textureName, 0u);
  }
  for (GLuint name : {2u, 3u, 4u}) EXPECT_FALSE(glIsTexture(name)) << name;
  EXPECT_EQ(gState.cacheHead, nullptr);
  EXPECT_EQ(gState.cacheTail, nullptr);
  EXPECT_EQ(gState.boundTexture, 0u);
  EXPECT_EQ(GetTextureUsed(), 0);

  // Naming starts again at 2; a record uploaded again is in the list once.
  SetTexture(&records[1]);
  SetTexture(&records[0]);
  EXPECT_EQ(records[1].textureName, 2u);
  EXPECT_EQ(records[0].textureName, 3u);
  EXPECT_EQ(gState.cacheHead, &records[1]);
  EXPECT_EQ(records[1].cacheNext, &records[0]);
  EXPECT_EQ(records[0].cacheNext, nullptr);
  EXPECT_EQ(gState.cacheTail, &records[0]);
  EXPECT_EQ(GetTextureUsed(), (16 + 4) * 4);
}
#endif

TEST_F(TextureCacheTest, FlushLeavesTheWhiteTextureAlone) {
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glBindTexture(GL_TEXTURE_2D, WHITE_TEXTURE_NAME);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  gState.boundTexture = WHITE_TEXTURE_NAME;
  TextureRecord record = MakeRecord(TEX_RGBA, 2, 2, rgba.data());
  SetTexture(&record);
  ClearMipMapCache();
  EXPECT_EQ(ReadTexels(WHITE_TEXTURE_NAME), (std::vector<Texel>{{255, 255, 255, 255}}));
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(TextureCacheTest, CachedRecordIsBoundOnlyWhenAnotherTextureIsBound) {
  TextureRecord first = MakeRecord(TEX_RGBA, 2, 2, rgba.data());
  TextureRecord second = MakeRecord(TEX_RGBA, 2, 2, rgba.data());
  SetTexture(&first);
  SetTexture(&second);

  EXPECT_EQ(Record(second), Calls{});
  EXPECT_EQ(glrec::AllCalls().size(), 0u);

  glrec::Start();
  for (int i = 0; i < 3; ++i) {
    SetTexture(&first);
    SetTexture(&second);
  }
  glrec::Stop();
  const std::string bindFirst = "glBindTexture(0xDE1, 2)", bindSecond = "glBindTexture(0xDE1, 3)";
  EXPECT_EQ(glrec::Calls(), (Calls{bindFirst, bindSecond, bindFirst, bindSecond, bindFirst, bindSecond}));
  EXPECT_EQ(gState.boundTexture, 3u);

  // Anything else bound by the library (the white texture, a flush) forces the bind.
  gState.boundTexture = WHITE_TEXTURE_NAME;
  EXPECT_EQ(Record(second), Calls{bindSecond});
}
#endif

TEST_F(TextureCacheTest, TextureUsedCountsBaseLevelsAtTheModesBitsPerTexel) {
  EXPECT_EQ(GetTextureUsed(), 0);
  std::vector<std::uint8_t> texels(256 * 256 * 4);
  TextureRecord square = MakeRecord(TEX_RGBA, 64, 64, texels.data());
  TextureRecord wide = MakeRecord(TEX_RGBA, 128, 32, texels.data());
  SetTexture(&square);
  SetTexture(&wide);
  EXPECT_EQ(GetTextureUsed(), 32768);

  gState.textureBitsPerTexel = 0;  // as before the first mode set
  EXPECT_EQ(GetTextureUsed(), 0);
  gState.textureBitsPerTexel = 32;

  // Luminance-alpha counts as RGBA, with or without mipmap levels.
  for (std::uint32_t minFilter : {GLenum{GL_LINEAR}, GLenum{GL_LINEAR_MIPMAP_LINEAR}}) {
    ClearMipMapCache();
    gState.minFilter = minFilter;
    TextureRecord luminance = MakeRecord(TEX_LUMINANCE_ALPHA, 256, 256, texels.data());
    SetTexture(&luminance);
    EXPECT_EQ(GetTextureUsed(), 262144) << std::hex << minFilter;
    ClearMipMapCache();
  }
}

}  // namespace
