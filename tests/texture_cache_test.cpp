// The texture cache on a real GL context: names in upload order, the flush's
// deletions (recorded), the rebind rule and the memory count.
#include <functional>

#include "gl_recorder.h"
#include "texture/texture.h"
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

namespace {

using namespace texture_test;

// The records of the documented list, from cacheHead along cacheNext, at most
// `limit` of them.
std::vector<const TextureRecord *> ListedRecords(std::size_t limit) {
  std::vector<const TextureRecord *> listed;
  for (const TextureRecord *r = gState.cacheHead; r != nullptr && listed.size() < limit; r = r->cacheNext) listed.push_back(r);
  return listed;
}

// A host that writes a cached record's textureName or cacheNext, or clears
// the record, with or without giving it again before a flush: every walk
// ends, the count is that of the records cached (each once, at its latest
// size), a flush takes every one of them out and deletes every name, and
// naming starts at 2 again.
TEST_F(TextureCacheTest, HostWritesToACachedRecordLeaveTheCacheSound) {
  struct Case {
    const char *name;
    int record;          // which of the three records the host writes
    bool clearName, clearLink, selfLink, wildLink;
    bool submitAgain;    // and gives it to SetTexture again
    int newWidth;        // its width when given again (0: unchanged)
  } cases[] = {
      {"last record's name zeroed, given again", 2, true, false, false, false, true, 0},
      {"middle record's name zeroed, given again", 1, true, false, false, false, true, 0},
      {"first record's name zeroed, given again at a new size", 0, true, false, false, false, true, 8},
      {"middle record cleared, not given again", 1, true, true, false, false, false, 0},
      {"middle record cleared, given again", 1, true, true, false, false, true, 0},
      {"middle record linked to itself", 1, false, false, true, false, false, 0},
      {"last record linked to nowhere", 2, false, false, false, true, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TextureRecord records[3] = {MakeRecord(TEX_RGBA, 2, 2, rgba.data()), MakeRecord(TEX_RGBA, 4, 4, rgba.data()),
                                MakeRecord(TEX_RGBA, 1, 1, rgba.data())};
    for (TextureRecord &record : records) SetTexture(&record);
    TextureRecord &written = records[c.record];
    const std::uint32_t name = written.textureName;
    if (c.clearName) written.textureName = 0;
    if (c.clearLink) written.cacheNext = nullptr;
    if (c.selfLink) written.cacheNext = &written;
    if (c.wildLink) written.cacheNext = reinterpret_cast<TextureRecord *>(std::uintptr_t{8});
    if (c.submitAgain) {
      if (c.newWidth != 0) written.width = static_cast<std::uint16_t>(c.newWidth);
      SetTexture(&written);
      EXPECT_EQ(written.textureName, name) << "the record keeps its place and its name";
      EXPECT_EQ(gState.boundTexture, name);
      EXPECT_EQ(gState.nextTextureName, 5);
      EXPECT_EQ(ListedRecords(4), (std::vector<const TextureRecord *>{&records[0], &records[1], &records[2]}));
    }
    int texels = 0;
    for (const TextureRecord &record : records) texels += record.width * record.height;
    EXPECT_EQ(GetTextureUsed(), 4 * texels);

    ClearMipMapCache();
    for (const TextureRecord &record : records) EXPECT_EQ(record.textureName, 0u);
    for (GLuint deleted : {2u, 3u, 4u}) EXPECT_FALSE(glIsTexture(deleted)) << deleted;
    EXPECT_EQ(GetTextureUsed(), 0);
    TextureRecord next = MakeRecord(TEX_RGBA, 1, 1, rgba.data());
    SetTexture(&next);
    EXPECT_EQ(next.textureName, 2u);
    EXPECT_EQ(GetTextureUsed(), 4);
    ClearMipMapCache();
  }
}

}  // namespace

namespace {

using namespace texture_test;

// GetTextureUsed as the documented walk of the list computes it: every
// record from cacheHead along cacheNext, width x height x 4 bytes each.
std::int32_t WalkedTextureUsed() {
  std::uint32_t total = 0;
  std::size_t steps = 0;
  for (const TextureRecord *r = gState.cacheHead; r != nullptr && steps <= texture::kMaxCachedTextures; r = r->cacheNext, ++steps)
    total += std::uint32_t{r->width} * r->height * 4u;
  return static_cast<std::int32_t>(total);
}

// The count is kept as the cache changes, not walked: after every kind of
// change it equals the walk.
TEST_F(TextureCacheTest, TextureUsedEqualsAWalkAfterEveryKindOfChange) {
  LoadTestPalette();
  std::vector<std::uint8_t> texels(512 * 512 * 4, 0x5A);
  TextureRecord paletted = MakeRecord(TEX_PALETTED, 64, 32, texels.data());
  TextureRecord direct = MakeRecord(TEX_RGBA, 16, 16, texels.data());
  TextureRecord luminance = MakeRecord(TEX_LUMINANCE_ALPHA, 8, 8, texels.data());
  TextureRecord alpha = MakeRecord(TEX_PALETTED_ALPHA, 4, 2, texels.data());
  TextureRecord bad = MakeRecord(77, 2, 2, texels.data());
  TextureRecord empty = MakeRecord(TEX_RGBA, 0, 8, texels.data());
  TextureRecord oversized = MakeRecord(TEX_PALETTED, 512, 512, texels.data());
  TextureRecord refused = MakeRecord(TEX_PALETTED, 65535, 65535, nullptr);  // beyond any GL: named, not uploaded
  const std::int32_t filters[] = {FILTER_NEAREST, FILTER_TRILINEAR};
  const auto palette = TestPalette();
  struct Step {
    const char *name;
    std::function<void()> change;
  } steps[] = {
      {"paletted upload", [&] { SetTexture(&paletted); }},
      {"RGBA upload", [&] { SetTexture(&direct); }},
      {"luminance-alpha upload", [&] { SetTexture(&luminance); }},
      {"paletted-alpha upload", [&] { SetTexture(&alpha); }},
      {"bad format", [&] { SetTexture(&bad); }},
      {"a side of 0", [&] { SetTexture(&empty); }},
      {"larger than the scratch buffer", [&] { SetTexture(&oversized); }},
      {"refused for its size", [&] { SetTexture(&refused); }},
      {"cached binds", [&] { SetTexture(&direct); SetTexture(&paletted); SetTexture(&paletted); }},
      {"zeroed and given again at a new size", [&] { direct.textureName = 0; direct.width = 32; SetTexture(&direct); }},
      {"ClearMipMapCache", [&] { ClearMipMapCache(); }},
      {"uploads after a flush", [&] { SetTexture(&alpha); SetTexture(&paletted); }},
      {"SetPalette", [&] { SetPalette(palette.data(), nullptr); }},
      {"uploads after SetPalette", [&] { SetTexture(&luminance); SetTexture(&direct); }},
      {"filter mode", [&] { SetSpecialState(SPECIAL_FILTER_MODE, filters[0]); }},
      {"mipmapped uploads", [&] { SetSpecialState(SPECIAL_FILTER_MODE, filters[1]); SetTexture(&direct); SetTexture(&bad); }},
      {"a null palette changes nothing", [&] { SetPalette(nullptr, nullptr); }},
      {"a flush of an empty cache", [&] { ClearMipMapCache(); ClearMipMapCache(); }},
  };
  for (const Step &step : steps) {
    step.change();
    EXPECT_EQ(GetTextureUsed(), WalkedTextureUsed()) << "after " << step.name;
  }
  EXPECT_EQ(GetTextureUsed(), 0);
}

// The cache holds a bounded number of records; the upload of one more
// flushes it first, so it starts at the name 2 and the count is its own.
TEST_F(TextureCacheTest, AFullCacheIsFlushedBeforeTheNextUpload) {
  const std::uint8_t texel[4] = {1, 2, 3, 4};
  std::vector<TextureRecord> records(texture::kMaxCachedTextures + 1, MakeRecord(TEX_RGBA, 1, 1, texel));
  for (std::uint32_t i = 0; i < texture::kMaxCachedTextures; ++i) SetTexture(&records[i]);
  EXPECT_EQ(records.front().textureName, 2u);
  EXPECT_EQ(records[texture::kMaxCachedTextures - 1].textureName, texture::kMaxCachedTextures + 1);
  EXPECT_EQ(GetTextureUsed(), static_cast<std::int32_t>(4 * texture::kMaxCachedTextures));
  SetTexture(&records.back());
  EXPECT_EQ(records.back().textureName, 2u);
  EXPECT_EQ(records.front().textureName, 0u);
  EXPECT_EQ(GetTextureUsed(), 4);
  EXPECT_EQ(GetTextureUsed(), WalkedTextureUsed());
  SetTexture(&records.front());
  EXPECT_EQ(records.front().textureName, 3u);
  ClearMipMapCache();
}

}  // namespace
