// A mode set and Shutdown empty the texture cache while their context is still
// current: textures come back after a mode switch, and a host's records are
// free of the library once Shutdown returns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_records.h"
#include "library.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "x_window.h"
#if ORV_GL_RECORDER
#include "gl_recorder.h"
#endif

namespace {

constexpr PolyVertex kQuad[4] = {{-1, -1, 0, 4, 0, 0}, {1, -1, 0, 4, 1, 0}, {1, 1, 0, 4, 1, 1}, {-1, 1, 0, 4, 0, 1}};

class ModeCache : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no display (DISPLAY)";
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(lib.Load()) << lib.error;
    setMode = orvtest::ModeSetter(lib);
    ASSERT_NE(setMode, nullptr);
    for (std::size_t i = 0; i < texels.size(); i += 4) texels[i] = texels[i + 3] = 0xFF;  // opaque red
    record.format = TEX_RGBA;
    record.data = texels.data();
    record.width = 4;
    record.height = 4;
  }
  void TearDown() override {
    if (lib.handle != nullptr) lib.Shutdown();
  }
  std::int32_t Set() {
    HostVideoRecord video = orvtest::VideoRecord(window.window(), 320, 240, true);
    return setMode(&video);
  }
  // The red texture on a square in the middle of a white window, read back.
  std::uint16_t DrawTexture() {
    const ClearColorRecord white{1, 1, 1, 1};
    lib.ClearBuffer(1, 1, &white);
    lib.SetTexture(&record);
    lib.DrawPolygon(nullptr, kQuad, 4, DRAW_DEPTH_WRITE);
    std::uint16_t pixel = 0;
    lib.ReadRect(160, 120, 1, 1, 0, &pixel);
    return pixel;
  }

  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window{200, 100};
  orvtest::Library lib;
  SetModeProc setMode = nullptr;
  std::vector<std::uint8_t> texels = std::vector<std::uint8_t>(4 * 4 * 4, 0);
  TextureRecord record{};
};

TEST_F(ModeCache, ModeSwitchAndShutdownLeaveNoTextureOfTheOldContext) {
  ASSERT_EQ(Set(), 1);
  ASSERT_EQ(DrawTexture(), 0xF800);
  ASSERT_EQ(record.textureName, 2u);

  // After a switch the record is uploaded again in the new context, rather
  // than bound under a name that context never had (which shows white).
  ASSERT_EQ(Set(), 1);
  EXPECT_EQ(record.textureName, 0u);
  EXPECT_EQ(lib.GetTextureUsed(), 0);
  EXPECT_EQ(DrawTexture(), 0xF800);
  EXPECT_EQ(lib.GetTextureUsed(), 4 * 4 * 4);

  // Shutdown lets go of the record: the host may free or reuse it.
  lib.Shutdown();
  EXPECT_EQ(record.textureName, 0u);
  EXPECT_EQ(lib.GetTextureUsed(), 0);
  record = TextureRecord{};  // reused by the host for something else
  record.textureName = 0x5A5A5A5A;
  record.cacheNext = reinterpret_cast<TextureRecord *>(std::uintptr_t{8});
  ASSERT_EQ(Set(), 1);
  EXPECT_EQ(record.textureName, 0x5A5A5A5Au) << "the mode set's flush no longer reaches the record";
}

#if ORV_GL_RECORDER
// The textures are deleted in the context that owns them: before the mode
// set or Shutdown releases it.
TEST_F(ModeCache, TexturesAreDeletedBeforeTheContextIsReleased) {
  ASSERT_EQ(Set(), 1);
  DrawTexture();
  for (bool shutdown : {false, true}) {
    SCOPED_TRACE(shutdown ? "Shutdown" : "SetMode");
    glrec::Start();
    if (shutdown) {
      lib.Shutdown();
    } else {
      ASSERT_EQ(Set(), 1);
    }
    glrec::Stop();
    std::vector<std::string> order;
    for (const std::string &call : glrec::Calls())
      if (call.rfind("glDeleteTextures", 0) == 0 || call.rfind("glXMakeContextCurrent", 0) == 0 ||
          call.rfind("glXDestroyContext", 0) == 0)
        order.push_back(call);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "glDeleteTextures(1, [2])");
    EXPECT_EQ(order[1], "glXMakeContextCurrent(none)");
    EXPECT_EQ(order[2], "glXDestroyContext()");
    if (!shutdown) DrawTexture();
  }
}
#endif

}  // namespace
