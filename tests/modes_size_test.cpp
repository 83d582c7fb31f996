// Windowed sizes that the window system cannot give a window exactly or that
// the GL cannot render into: SetMode refuses them before anything changes,
// with one line naming the size, and the next good size works.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "host_records.h"
#include "library.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

using orvtest::LogLines;

std::string ModeLine(int width, int height) {
  return "SetMode(): " + std::to_string(width) + "x" + std::to_string(height) + " 32 bits (windowed)";
}

class RefusedSize : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no display (DISPLAY)";
    ASSERT_TRUE(window_.ok());
    ASSERT_TRUE(library_.Load()) << library_.error;
    setMode_ = orvtest::ModeSetter(library_);
    ASSERT_NE(setMode_, nullptr);
  }
  std::int32_t Set(int width, int height) {
    video_ = orvtest::VideoRecord(window_.window(), width, height, true);
    return setMode_(&video_);
  }
  // Clears to a colour and reads the middle of a 320x240 window back.
  std::uint16_t ClearAndRead(float blue) {
    const ClearColorRecord color{1.0f, 0.0f, blue, 1.0f};
    library_.ClearBuffer(1, 1, &color);
    std::uint16_t pixel = 0;
    library_.ReadRect(160, 120, 1, 1, 0, &pixel);
    return pixel;
  }
  // The log after the mode list, read once the library is unloaded (the
  // Windows library holds the file while loaded).
  std::vector<std::string> LogAfterModeList() {
    library_.Unload();
    const std::vector<std::string> lines = LogLines(dir_);
    return lines.size() > 9 ? std::vector<std::string>(lines.begin() + 9, lines.end()) : std::vector<std::string>{};
  }

  orvtest::ScopedTempDir dir_;
  orvtest::TestWindow window_{200, 100};
  orvtest::Library library_;
  SetModeProc setMode_ = nullptr;
  HostVideoRecord video_{};
};

// After a good set, each refused size leaves the mode as it was: the same
// window size, the same context rendering, the host words untouched.
TEST_F(RefusedSize, SizesBeyondTheWindowSystemOrTheGlOrBelowOnePixelAreRefused) {
  ASSERT_EQ(Set(320, 240), 1);
  GLint viewportLimit[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewportLimit);
  ASSERT_GT(viewportLimit[0], 1024);
  struct Case {
    int width, height;
    const char *why;
  } cases[] = {
      {32767, 32767, "too large"},   {100000, 100000, "too large"},       {65537, 480, "too large"},
      {640, 65537, "too large"},     {viewportLimit[0] + 1, 480, "too large"}, {640, viewportLimit[1] + 1, "too large"},
      {INT_MAX, INT_MAX, "too large"}, {-640, 480, "too small"},           {640, -480, "too small"},
      {INT_MIN, INT_MIN, "too small"}, {-1, -1, "too small"},
#if !defined(_WIN32)  // a Win32 window holds a side of 0 (see below)
      {0, 480, "too small"},         {640, 0, "too small"},
#endif
  };
  std::vector<std::string> expected = {ModeLine(320, 240)};
  for (int i = 0; i < 8; ++i) expected.push_back("(set)");
  int before[4] = {};
  window_.Geometry(before[0], before[1], before[2], before[3]);
  for (const Case &c : cases) {
    SCOPED_TRACE(ModeLine(c.width, c.height));
    EXPECT_EQ(Set(c.width, c.height), 0);
    EXPECT_EQ(video_.host1, 0x2222);
    EXPECT_EQ(video_.host7, 0x7777);
    int after[4] = {};
    window_.Geometry(after[0], after[1], after[2], after[3]);
    EXPECT_EQ(std::vector<int>(after, after + 4), std::vector<int>(before, before + 4));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 240);
    EXPECT_EQ(ClearAndRead(1.0f), 0xF81F) << "the earlier mode still renders";
    expected.push_back(ModeLine(c.width, c.height));
    expected.push_back("SetMode(): " + std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.why);
  }
  ASSERT_EQ(Set(320, 240), 1);
  EXPECT_EQ(ClearAndRead(0.0f), 0xF800);
  expected.push_back(ModeLine(320, 240));
  expected.push_back("UnSetRes()");
  library_.Shutdown();
  std::vector<std::string> lines = LogAfterModeList();
  // The driver lines of the two good sets are not compared here.
  for (std::size_t i = 1; i < 9 && i < lines.size(); ++i) lines[i] = "(set)";
  if (lines.size() > expected.size()) lines.resize(expected.size());
  EXPECT_EQ(lines, expected);
}

#if defined(_WIN32)
// Windows holds a window of no client area: the outer size asked for is the
// frame alone (4 x 24; Windows keeps a window with a caption at its smallest
// tracking size) and the mode is set, with an empty viewport. A later size
// works as usual.
TEST_F(RefusedSize, AWindowedSideOfZeroIsHeldOnWindows) {
  ASSERT_EQ(Set(0, 0), 1);
  int x = -1, y = -1, width = -1, height = -1;
  window_.OuterGeometry(x, y, width, height);
  EXPECT_LE(width, std::max(4, GetSystemMetrics(SM_CXMINTRACK)));
  EXPECT_LE(height, std::max(24, GetSystemMetrics(SM_CYMINTRACK)));
  GLint viewport[4] = {-1, -1, -1, -1};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 0);
  EXPECT_EQ(viewport[3], 0);
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  std::uint16_t pixel = 0x1234;
  library_.ReadRect(0, 0, 1, 1, 0, &pixel);
  library_.FinishUpdate(0);
  ASSERT_EQ(Set(640, 0), 1);
  ASSERT_EQ(Set(320, 240), 1);
  EXPECT_EQ(ClearAndRead(1.0f), 0xF81F);
  library_.Shutdown();
  const std::vector<std::string> lines = LogAfterModeList();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], ModeLine(0, 0));
  EXPECT_EQ(lines[1], "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits");
}
#endif

// As the first set of a load, before the library has made any context.
TEST_F(RefusedSize, AFirstSetWithAHugeSizeIsRefusedAndTheNextGoodOneWorks) {
  EXPECT_EQ(Set(32767, 32767), 0);
  ASSERT_EQ(Set(320, 240), 1);
  EXPECT_EQ(ClearAndRead(1.0f), 0xF81F);
  library_.Shutdown();
  const std::vector<std::string> lines = LogAfterModeList();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], ModeLine(32767, 32767));
  EXPECT_EQ(lines[1], "SetMode(): 32767x32767 too large");
  EXPECT_EQ(lines[2], ModeLine(320, 240));
  EXPECT_EQ(lines[3], "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits");
}

}  // namespace
