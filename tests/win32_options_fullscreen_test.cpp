// Full-screen sets of extra modes of the DLL under Wine: 1280x720 really
// switches the display and Shutdown restores it; 1366x768, which the display
// lacks, is refused like 320x200. Xvfb cannot switch modes: there these skip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "win32/win32_host.h"
#include "x_window.h"

namespace {

using orvtest::CurrentDisplayMode;

// Keeps the desktop mode measured before the DLL loads, which is what both tests and TearDown
// compare against.
class Win32OptionsFullscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orvtest::DisplayAvailable()) << "Wine has no display (DISPLAY)";
    if (!orvtest::DisplayOffers(1280, 720)) GTEST_SKIP() << "the display offers no 1280x720 mode (Xvfb)";
    desktop = CurrentDisplayMode();
    ASSERT_TRUE(window.ok());
    SetEnvironmentVariableA("ORVANE_GL_MODES", "1280x720 1366x768");
    ASSERT_TRUE(library.Load()) << library.error;
    library.GetModeList(&first, &count);
  }
  // googletest runs TearDown even when SetUp failed an assertion or skipped, so the library handle
  // may still be null here.
  void TearDown() override {
    SetEnvironmentVariableA("ORVANE_GL_MODES", nullptr);
    if (library.handle != nullptr) library.Shutdown();
    // A null mode returns Windows to the display mode stored in its registry, so a test that stops
    // halfway does not leave the display switched.
    if (CurrentDisplayMode().width != desktop.width) ChangeDisplaySettingsA(nullptr, 0);
  }
  // Walks the linked list from its head; index 0 is the first entry and an index past the end
  // gives null.
  ModeEntry *Entry(int index) {
    ModeEntry *entry = first;
    for (int i = 0; i < index && entry != nullptr; ++i) entry = entry->next;
    return entry;
  }
  // Dereferences `entry`, so it must not be null. The record stays in `video` for a test to
  // inspect after the call.
  std::int32_t SetFullscreen(const ModeEntry *entry) {
    video = orvtest::VideoRecord(window.window(), entry->width, entry->height, false, entry->bytesPerPixel);
    return entry->setMode(&video);
  }
  std::vector<std::string> Log() {
    library.Unload();
    return orvtest::LogLines(dir);
  }

  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window{320, 240};
  orvtest::Library library;
  ModeEntry *first = nullptr;
  std::int32_t count = 0;
  HostVideoRecord video{};
  orvtest::DisplayMode desktop;
};

TEST_F(Win32OptionsFullscreen, AnOfferedExtraModeSwitchesAndShutdownRestores) {
  ASSERT_EQ(count, 10);
  // Ten entries with two extras put the extras at indices 8 and 9, in the order the variable names
  // them.
  const ModeEntry *wide = Entry(8);
  ASSERT_STREQ(wide->name, "1280x720");
  ASSERT_EQ(SetFullscreen(wide), 1);
  const orvtest::DisplayMode switched = CurrentDisplayMode();
  EXPECT_EQ(switched.width, 1280u);
  EXPECT_EQ(switched.height, 720u);
  const ClearColorRecord blue{0.0f, 0.0f, 1.0f, 1.0f};
  library.ClearBuffer(1, 1, &blue);
  std::uint16_t pixel = 0;
  // (1279, 719) is the last column and row of a 1280x720 frame, so the clear must have covered the
  // full new size. 0x001F is pure blue in 5-6-5 bits.
  library.ReadRect(1279, 719, 1, 1, 0, &pixel);
  EXPECT_EQ(pixel, 0x001F);
  library.Shutdown();
  EXPECT_EQ(CurrentDisplayMode().width, desktop.width);
  EXPECT_EQ(CurrentDisplayMode().height, desktop.height);
  const std::vector<std::string> log = Log();
  ASSERT_GT(log.size(), 12u);
  EXPECT_EQ(log[0], "Option: modes = 1280x720, 1366x768 (from ORVANE_GL_MODES)");
  EXPECT_EQ(log[11], "Mode: 1366x768");
  EXPECT_EQ(log[12], "SetMode(): 1280x720 32 bits (fullscreen)");
}

TEST_F(Win32OptionsFullscreen, AnExtraModeTheDisplayLacksIsRefusedWithItsReason) {
  // The refusal can only be observed if the display really lacks this mode.
  ASSERT_FALSE(orvtest::DisplayOffers(1366, 768));
  const ModeEntry *lacking = Entry(9);
  ASSERT_STREQ(lacking->name, "1366x768");
  EXPECT_EQ(SetFullscreen(lacking), 0);
  EXPECT_EQ(video.host1, 0x2222);
  EXPECT_EQ(CurrentDisplayMode().width, desktop.width);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  library.Shutdown();
  const std::vector<std::string> log = Log();
  ASSERT_GT(log.size(), 14u);
  EXPECT_EQ(log[12], "SetMode(): 1366x768 32 bits (fullscreen)");
  EXPECT_EQ(log[13], "SetMode(): 1366x768 32 bits not offered by the display");
  // Directly after the refusal comes the Shutdown line, so the failed set logs nothing more.
  EXPECT_EQ(log[14], "HWRAPI Shutdown()");
}

}  // namespace
