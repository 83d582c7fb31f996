// Full-screen mode sets of the DLL under Wine: the display really switches
// (read back through EnumDisplaySettings and GetDeviceCaps), Shutdown and a
// later windowed set restore it, and a mode the display lacks returns 0.
// Xvfb cannot switch modes: there these tests skip.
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
using orvtest::DisplayMode;

struct ScreenSize {
  int width, height;
};
ScreenSize DeviceCapsSize() {
  const HDC screen = GetDC(nullptr);
  const ScreenSize size{GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES)};
  ReleaseDC(nullptr, screen);
  return size;
}

class Win32FullscreenMode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orvtest::DisplayAvailable()) << "Wine has no display (DISPLAY)";
    if (!orvtest::DisplayOffers(640, 480)) GTEST_SKIP() << "the display offers no 640x480 mode (Xvfb)";
    desktop = CurrentDisplayMode();
    ASSERT_GT(desktop.width, 640u);
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(library.Load()) << library.error;
    setMode = orvtest::ModeSetter(library);
    ASSERT_NE(setMode, nullptr);
  }
  void TearDown() override {
    if (library.handle != nullptr) library.Shutdown();
    // Never leave the server switched for the tests after this one.
    if (CurrentDisplayMode().width != desktop.width) ChangeDisplaySettingsA(nullptr, 0);
  }
  std::int32_t Set(int width, int height, bool windowed) {
    video = orvtest::VideoRecord(window.window(), width, height, windowed);
    return setMode(&video);
  }
  std::vector<std::string> LogAfterModeList() {
    library.Unload();
    const std::vector<std::string> lines = orvtest::LogLines(dir);
    return lines.size() > 9 ? std::vector<std::string>(lines.begin() + 9, lines.end()) : std::vector<std::string>{};
  }

  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window{320, 240};
  orvtest::Library library;
  SetModeProc setMode = nullptr;
  HostVideoRecord video{};
  DisplayMode desktop;
};

TEST_F(Win32FullscreenMode, SwitchesTheDisplayTo640x480AndShutdownRestoresIt) {
  ASSERT_EQ(Set(640, 480, false), 1);
  const DisplayMode switched = CurrentDisplayMode();
  EXPECT_EQ(switched.width, 640u);
  EXPECT_EQ(switched.height, 480u);
  EXPECT_EQ(switched.bits, 32u);
  const ScreenSize caps = DeviceCapsSize();
  EXPECT_EQ(caps.width, 640);
  EXPECT_EQ(caps.height, 480);
  // A frameless pop-up covering the screen.
  EXPECT_EQ(static_cast<DWORD>(window.Style()) & (WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME),
            static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
  int x = -1, y = -1, width = 0, height = 0;
  window.OuterGeometry(x, y, width, height);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // It renders.
  const ClearColorRecord blue{0.0f, 0.0f, 1.0f, 1.0f};
  library.ClearBuffer(1, 1, &blue);
  std::uint16_t pixel = 0;
  library.ReadRect(320, 240, 1, 1, 0, &pixel);
  EXPECT_EQ(pixel, 0x001F);
  library.FinishUpdate(0);

  library.Shutdown();
  const DisplayMode restored = CurrentDisplayMode();
  EXPECT_EQ(restored.width, desktop.width);
  EXPECT_EQ(restored.height, desktop.height);
  const std::vector<std::string> log = LogAfterModeList();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "SetMode(): 640x480 32 bits (fullscreen)");
  EXPECT_EQ(log[log.size() - 2], "UnSetRes()");
}

TEST_F(Win32FullscreenMode, AWindowedSetAfterAFullScreenOneRestoresTheDisplay) {
  ASSERT_EQ(Set(640, 480, false), 1);
  EXPECT_EQ(CurrentDisplayMode().width, 640u);
  ASSERT_EQ(Set(800, 600, true), 1);
  EXPECT_EQ(CurrentDisplayMode().width, desktop.width);
  EXPECT_EQ(CurrentDisplayMode().height, desktop.height);
  // The style of the full-screen set stays; only the outer size changes.
  EXPECT_EQ(static_cast<DWORD>(window.Style()) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
  int x = -1, y = -1, width = 0, height = 0;
  window.OuterGeometry(x, y, width, height);
  EXPECT_EQ(width, 804);
  EXPECT_EQ(height, 624);
}

TEST_F(Win32FullscreenMode, AModeTheDisplayLacksReturnsZeroAndLeavesTheDisplay) {
  ASSERT_FALSE(orvtest::DisplayOffers(320, 200)) << "the test server must not offer 320x200";
  EXPECT_EQ(Set(320, 200, false), 0);
  EXPECT_EQ(video.host1, 0x2222);  // not a successful switch
  EXPECT_EQ(CurrentDisplayMode().width, desktop.width);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  library.Shutdown();
  const std::vector<std::string> log = LogAfterModeList();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "SetMode(): 320x200 32 bits (fullscreen)");
  EXPECT_EQ(log[1], "HWRAPI Shutdown()");  // nothing after the mode line
}

// A host that replaces its window to go full screen, creating the new one
// hidden: it gets its own device context and pixel format, the full-screen
// style shows it, and a third window after Shutdown works as well.
TEST_F(Win32FullscreenMode, ANewHiddenWindowForFullScreenIsShownAndRenderedInto) {
  ASSERT_EQ(Set(320, 240, true), 1);
  orvtest::TestWindow second{200, 100};
  ShowWindow(second.window(), SW_HIDE);
  ASSERT_FALSE(IsWindowVisible(second.window()));
  window.Destroy();
  video = orvtest::VideoRecord(second.window(), 640, 480, false);
  ASSERT_EQ(setMode(&video), 1);
  EXPECT_EQ(CurrentDisplayMode().width, 640u);
  EXPECT_TRUE(IsWindowVisible(second.window()));
  const ClearColorRecord blue{0.0f, 0.0f, 1.0f, 1.0f};
  library.ClearBuffer(1, 1, &blue);
  std::uint16_t pixel = 0;
  library.ReadRect(320, 240, 1, 1, 0, &pixel);
  EXPECT_EQ(pixel, 0x001F);
  library.Shutdown();
  EXPECT_EQ(CurrentDisplayMode().width, desktop.width);
  orvtest::TestWindow third{200, 100};
  video = orvtest::VideoRecord(third.window(), 320, 240, true);
  ASSERT_EQ(setMode(&video), 1);
  library.Shutdown();
  const std::vector<std::string> log = LogAfterModeList();
  int pixelFormatLines = 0;
  for (const std::string &line : log)
    pixelFormatLines += line == "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits" ? 1 : 0;
  EXPECT_EQ(pixelFormatLines, 3);
}

// A failure after the switch (no device context, a window whose pixel format
// is another one) gives the desktop back before SetMode returns 0; a later
// full-screen set switches again.
TEST_F(Win32FullscreenMode, AFailureAfterTheSwitchRestoresTheDisplay) {
  for (bool destroyed : {true, false}) {
    SCOPED_TRACE(destroyed ? "destroyed window" : "window with another pixel format");
    orvtest::TestWindow target{200, 100};
    const HWND handle = target.window();
    if (destroyed) {
      target.Destroy();
    } else {
      const HDC dc = GetDC(handle);
      PIXELFORMATDESCRIPTOR format{};
      const int formats = DescribePixelFormat(dc, 1, sizeof format, &format);
      int other = 0;
      for (int i = formats; i >= 1 && other == 0; --i) {
        DescribePixelFormat(dc, i, sizeof format, &format);
        if ((format.dwFlags & PFD_DRAW_TO_WINDOW) != 0 && (format.dwFlags & PFD_DOUBLEBUFFER) == 0) other = i;
      }
      ASSERT_NE(other, 0) << "no single-buffered window format";
      ASSERT_TRUE(SetPixelFormat(dc, other, &format));
      ReleaseDC(handle, dc);
    }
    video = orvtest::VideoRecord(handle, 640, 480, false);
    EXPECT_EQ(setMode(&video), 0);
    EXPECT_EQ(CurrentDisplayMode().width, desktop.width);
    EXPECT_EQ(CurrentDisplayMode().height, desktop.height);
    ASSERT_EQ(Set(800, 600, false), 1);
    EXPECT_EQ(CurrentDisplayMode().width, 800u);
    library.Shutdown();
    EXPECT_EQ(CurrentDisplayMode().width, desktop.width);
  }
  const std::vector<std::string> log = LogAfterModeList();
  std::vector<std::string> failures;
  for (const std::string &line : log)
    if (line.find("FAILED") != std::string::npos) failures.push_back(line);
  EXPECT_EQ(failures, (std::vector<std::string>{"GetDC() FAILED", "SetPixelFormat() FAILED"}));
}

// Wine stores the user's mode when its session first looks at the display;
// another program may have had the display switched then. Made here by
// storing 800x600 as the user's mode while the desktop shows its own: the
// restore still brings back the mode of before the switch.
TEST_F(Win32FullscreenMode, ShutdownRestoresTheDesktopEvenWhenTheStoredUserModeIsAnother) {
  if (!orvtest::DisplayOffers(800, 600)) GTEST_SKIP() << "the display offers no 800x600 mode";
  DEVMODEA stored{};
  stored.dmSize = sizeof stored;
  stored.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  stored.dmBitsPerPel = desktop.bits;
  stored.dmPelsWidth = 800;
  stored.dmPelsHeight = 600;
  ASSERT_EQ(ChangeDisplaySettingsA(&stored, CDS_UPDATEREGISTRY | CDS_NORESET), DISP_CHANGE_SUCCESSFUL);
  DEVMODEA check{};
  check.dmSize = sizeof check;
  const bool storedIt = EnumDisplaySettingsA(nullptr, ENUM_REGISTRY_SETTINGS, &check) && check.dmPelsWidth == 800;
  EXPECT_EQ(CurrentDisplayMode().width, desktop.width);
  if (storedIt) {
    ASSERT_EQ(Set(640, 480, false), 1);
    EXPECT_EQ(CurrentDisplayMode().width, 640u);
    library.Shutdown();
    EXPECT_EQ(CurrentDisplayMode().width, desktop.width);
    EXPECT_EQ(CurrentDisplayMode().height, desktop.height);
  }
  // The desktop's own mode is the stored one again.
  stored.dmPelsWidth = desktop.width;
  stored.dmPelsHeight = desktop.height;
  ChangeDisplaySettingsA(&stored, CDS_UPDATEREGISTRY | CDS_NORESET);
  ChangeDisplaySettingsA(nullptr, 0);
  ASSERT_TRUE(storedIt) << "Wine did not store 800x600 as the user's mode";
}

}  // namespace
