// Records with more texels than the scratch buffer holds: converted through a
// buffer of their own so that they still show, the scratch buffer neither
// overrun nor touched; refused (named, cached, logged once) only when no
// buffer can be had. The sanitizer build checks every access. The GL calls
// are checked where they are recorded (Linux); logs, state and the texels
// uploaded on both builds.
#include <cstring>

#include "texture/texture.h"
#include "gl_recorder.h"  // the call lists: Linux only
#include "texture_fixture.h"

namespace {

using namespace texture_test;

constexpr int kWidth = 512;  // twice the texels of the scratch buffer
constexpr int kHeight = 256;
constexpr std::size_t kTexels = std::size_t{kWidth} * kHeight;
constexpr std::uint8_t kScratchFill = 0xA5;
// Windows holds the log unshared while the library has it open: its lines
// are checked on Linux.
#if defined(_WIN32)
constexpr bool kLogReadable = false;
#else
constexpr bool kLogReadable = true;
#endif

class TextureOversizeTest : public TextureTest, public ::testing::WithParamInterface<std::int32_t> {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    LoadTestPalette();
    for (std::size_t i = 0; i < host.size(); ++i) host[i] = static_cast<std::uint8_t>((i * 131 + i / 509) & 0xFF);
  }
  // SetTexture, with the calls it made where they are recorded.
  Calls Upload(TextureRecord &record) {
#if ORV_GL_RECORDER
    return Record(record);
#else
    SetTexture(&record);
    return {};
#endif
  }
  bool ScratchUntouched() const {
    for (std::uint8_t byte : gState.textureScratch)
      if (byte != kScratchFill) return false;
    return true;
  }
  std::vector<std::uint8_t> host = std::vector<std::uint8_t>(kTexels * 2);
};
class TextureOversizeConvertTest : public TextureOversizeTest {};

std::string FormatName(const ::testing::TestParamInfo<std::int32_t> &info) {
  switch (info.param) {
    case TEX_PALETTED: return "Paletted";
    case TEX_PALETTED_ALPHA: return "PalettedAlpha";
    case TEX_LUMINANCE_ALPHA: return "LuminanceAlpha";
    default: return "BadFormat";
  }
}

TEST_P(TextureOversizeConvertTest, ConvertedThroughABufferOfItsOwnAndShown) {
  const std::int32_t format = GetParam();
  for (std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{TEX_TRANSPARENT_INDEX}}) {
    for (std::uint32_t minFilter : {GLenum{GL_LINEAR}, GLenum{GL_LINEAR_MIPMAP_LINEAR}}) {
      gState.minFilter = minFilter;
      std::memset(gState.textureScratch, kScratchFill, sizeof gState.textureScratch);
      TextureRecord record = MakeRecord(format, kWidth, kHeight, host.data(), flags);
      const std::string logBefore = Log();
      const Calls calls = Upload(record);
#if ORV_GL_RECORDER
      ASSERT_EQ(calls.size(), 6u);
      const auto uploads = glrec::CallsNamed(minFilter == GL_LINEAR ? "glTexImage2D" : "gluBuild2DMipmaps");
      ASSERT_EQ(uploads.size(), 1u);
      EXPECT_NE(uploads[0].pointer, gState.textureScratch);
#endif
      EXPECT_TRUE(ScratchUntouched());
      EXPECT_EQ(Log(), logBefore);

      const std::vector<Texel> read = ReadTexels(record);
      ASSERT_EQ(read.size(), kTexels);
      const auto palette = TestPalette();
      std::size_t wrong = 0;
      for (std::size_t t = 0; t < kTexels; ++t)
        if (read[t] != ExpectedTexel(format, kWidth, kHeight, host, t, flags, palette)) ++wrong;
      EXPECT_EQ(wrong, 0u) << "format " << format << " flags " << int(flags) << " filter " << std::hex << minFilter;
      EXPECT_EQ(gState.cacheHead, &record);
      EXPECT_EQ(GetTextureUsed(), static_cast<std::int32_t>(kTexels * 4));
      ClearMipMapCache();
    }
  }
}

// Beyond the largest buffer the library takes for one record (and so when an
// allocation fails) the record is named, bound, given its parameters and
// cached, with no image: it logs once, and later calls only bind it.
TEST_P(TextureOversizeTest, RefusedBeyondAnyBufferLogsOnceAndStaysCached) {
  const std::int32_t format = GetParam();
  std::memset(gState.textureScratch, kScratchFill, sizeof gState.textureScratch);
  TextureRecord record = MakeRecord(format, 32768, 32768, host.data());  // 2^30 texels: not read
  const std::string logBefore = Log();
  const std::string badFormat = format == 9 ? "SetTexture(bad format) 9\n" : "";
  const Calls calls = Upload(record);
#if ORV_GL_RECORDER
  EXPECT_EQ(calls, (Calls{"glBindTexture(0xDE1, 2)", "glTexParameterf(0xDE1, 0x2802, 10496)",
                          "glTexParameterf(0xDE1, 0x2803, 10496)", "glTexParameterf(0xDE1, 0x2800, 9729)",
                          "glTexParameterf(0xDE1, 0x2801, 9729)"}));
#endif
  if (kLogReadable) {
    EXPECT_EQ(Log(), logBefore + badFormat + "SetTexture(too large) 32768x32768\n");
  }
  EXPECT_TRUE(ScratchUntouched());
  EXPECT_EQ(gState.cacheHead, &record);
  EXPECT_EQ(gState.nextTextureName, 3);

  const std::uint8_t small[4] = {};
  TextureRecord other = MakeRecord(TEX_RGBA, 1, 1, small);
  SetTexture(&other);
  const Calls again = Upload(record);
  const Calls bound = Upload(record);
#if ORV_GL_RECORDER
  EXPECT_EQ(again, Calls{"glBindTexture(0xDE1, 2)"});
  EXPECT_EQ(bound, Calls{});
#endif
  EXPECT_EQ(gState.boundTexture, 2u);
  if (kLogReadable) {
    EXPECT_EQ(Log(), logBefore + badFormat + "SetTexture(too large) 32768x32768\n");
  }
}

INSTANTIATE_TEST_SUITE_P(ConvertingFormats, TextureOversizeConvertTest,
                         ::testing::Values(TEX_PALETTED, TEX_PALETTED_ALPHA, TEX_LUMINANCE_ALPHA), FormatName);
INSTANTIATE_TEST_SUITE_P(ScratchFormats, TextureOversizeTest,
                         ::testing::Values(TEX_PALETTED, TEX_PALETTED_ALPHA, TEX_LUMINANCE_ALPHA, 9), FormatName);

// A bad format uploads what the scratch buffer holds; past its end there is
// nothing, so the rest of an oversized record is zero, never memory beyond it.
TEST_F(TextureTest, OversizedBadFormatUploadsTheScratchBufferThenZeros) {
  for (std::size_t i = 0; i < sizeof gState.textureScratch; ++i)
    gState.textureScratch[i] = static_cast<std::uint8_t>(i * 7 + 1);
  TextureRecord bad = MakeRecord(9, kWidth, kHeight, nullptr);
#if ORV_GL_RECORDER
  const Calls calls = Record(bad);
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[1], "glTexImage2D(0xDE1, 0, 0x1908, 512, 256, 0, 0x1908, 0x1401)");
  EXPECT_NE(glrec::CallsNamed("glTexImage2D").at(0).pointer, gState.textureScratch);
#else
  SetTexture(&bad);
#endif
  if (kLogReadable) {
    EXPECT_NE(Log().find("SetTexture(bad format) 9\n"), std::string::npos);
    EXPECT_EQ(Log().find("too large"), std::string::npos);
  }
  const std::vector<Texel> read = ReadTexels(bad);
  ASSERT_EQ(read.size(), kTexels);
  EXPECT_EQ(std::memcmp(read.data(), gState.textureScratch, sizeof gState.textureScratch), 0);
  std::size_t nonZero = 0;
  for (std::size_t t = driver::kScratchTexels; t < kTexels; ++t)
    if (read[t] != Texel{0, 0, 0, 0}) ++nonZero;
  EXPECT_EQ(nonZero, 0u);
}

#if ORV_GL_RECORDER  // which buffer is uploaded shows in the recorded calls only
// Exactly 65536 texels still go through the scratch buffer.
TEST_F(TextureTest, FullScratchBufferIsUsedInPlace) {
  std::vector<std::uint8_t> indices((driver::kScratchTexels + 2) * 2, 3);
  for (auto [width, height] : {std::pair{256, 256}, std::pair{65535, 1}, std::pair{1, 65535}}) {
    TextureRecord record = MakeRecord(TEX_PALETTED_ALPHA, width, height, indices.data());
    Record(record);
    EXPECT_EQ(glrec::CallsNamed("glTexImage2D").at(0).pointer, gState.textureScratch) << width << "x" << height;
    ClearMipMapCache();
  }
  TextureRecord wide = MakeRecord(TEX_PALETTED_ALPHA, 65536 / 2 + 1, 2, indices.data());
  Record(wide);
  EXPECT_NE(glrec::CallsNamed("glTexImage2D").at(0).pointer, gState.textureScratch);
}
#endif

}  // namespace
