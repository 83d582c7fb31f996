// The DLL under Wine when the host destroys its window while the library
// renders into it: every export is harmless, and a mode set on a new window
// works as usual.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "library.h"
#include "lost_window_host.h"
#include "temp_dir.h"
#include "win32/win32_host.h"
#include "x_window.h"

namespace {

using orvtest::First;

TEST(Win32LostWindow, EveryExportIsHarmlessAfterTheHostDestroysItsWindowAndTheNextModeSetWorks) {
  ASSERT_TRUE(orvtest::DisplayAvailable()) << "Wine has no display (DISPLAY)";
  for (First first : {First::kClearAfterSwap, First::kFadedPolygon, First::kReadRect, First::kSwap}) {
    SCOPED_TRACE(static_cast<int>(first));
    orvtest::ScopedTempDir dir;
    orvtest::Library lib;
    ASSERT_TRUE(lib.Load()) << lib.error;
    SetModeProc setMode = orvtest::ModeSetter(lib);
    ASSERT_NE(setMode, nullptr);
    auto window = std::make_unique<orvtest::TestWindow>(640, 480);
    HostVideoRecord video = orvtest::VideoRecord(window->window(), 640, 480, true);
    ASSERT_EQ(setMode(&video), 1);
    orvtest::Host host(lib);
    host.Clear();
    host.Wall();
    lib.FinishUpdate(0);
    if (first != First::kClearAfterSwap) host.Wall();
    window->Destroy();
    orvtest::CallEveryExport(lib, first, false);

    orvtest::TestWindow next(640, 480);
    video = orvtest::VideoRecord(next.window(), 640, 480, true);
    EXPECT_EQ(setMode(&video), 1);
    host.Clear();
    EXPECT_EQ(host.Read(4, 4), std::vector<std::uint16_t>(16, 0xF800)) << "red, read back after the new mode set";
    lib.Shutdown();
    lib.Unload();
  }
}

}  // namespace
