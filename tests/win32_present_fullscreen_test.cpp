// Full screen on the desktop (fullscreen = desktop) in the DLL under Wine:
// the display mode never changes (EnumDisplaySettings and GetDeviceCaps), the
// window becomes a topmost popup over the monitor, the presented frame shows
// at the rectangle its scaling gives with black around it (read back through
// the window's device context), and a windowed set and Shutdown give the window its
// style and place back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "library.h"
#include "present_fixture.h"
#include "temp_dir.h"
#include "win32/win32_host.h"
#include "x_window.h"

namespace {

using orvtest::CurrentDisplayMode;
using orvtest::DisplayMode;

struct Outer {
  int x, y, width, height;
  // EXPECT_EQ needs this comparison, and the stream operator below makes a failure print as, for
  // example, "644x504 at 0, 0".
  bool operator==(const Outer &o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};
std::ostream &operator<<(std::ostream &out, const Outer &o) { return out << o.width << "x" << o.height << " at " << o.x << ", " << o.y; }
Outer OuterOf(const orvtest::TestWindow &window) {
  Outer outer{};
  window.OuterGeometry(outer.x, outer.y, outer.width, outer.height);
  return outer;
}
bool Topmost(const orvtest::TestWindow &window) { return (GetWindowLongA(window.window(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// What the window shows at (x, y) from its bottom-left, read through its
// own device context (Wine hands out what the GL presented there).
struct Rgb {
  // Stored as int so that the stream operator prints numbers; the byte values would print as
  // characters.
  int r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream &operator<<(std::ostream &out, const Rgb &c) { return out << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }
// GDI counts rows from the top, so y is flipped: in a client area 768 high, y = 0 reads row 767. A
// point outside the area yields CLR_INVALID, which unpacks to white and so matches neither red nor
// black.
Rgb ShownPixel(const orvtest::TestWindow &window, int x, int y) {
  RECT client{};
  GetClientRect(window.window(), &client);
  const HDC dc = GetDC(window.window());
  const COLORREF color = GetPixel(dc, x, client.bottom - 1 - y);
  ReleaseDC(window.window(), dc);
  return {GetRValue(color), GetGValue(color), GetBValue(color)};
}

// Holds only the desktop mode; each test loads its own library, because the options file and the
// window differ between them.
class Win32DesktopFullscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orvtest::DisplayAvailable()) << "Wine has no display (DISPLAY)";
    desktop = CurrentDisplayMode();
    ASSERT_GT(desktop.width, 640u);
  }
  // Asks two sources, the display settings and the screen's device context; `when` names the
  // moment in a failure message.
  void ExpectDesktop(const char *when) const {
    const DisplayMode now = CurrentDisplayMode();
    EXPECT_EQ(now.width, desktop.width) << when;
    EXPECT_EQ(now.height, desktop.height) << when;
    const HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), static_cast<int>(desktop.width)) << when;
    ReleaseDC(nullptr, screen);
  }
  DisplayMode desktop;
};

// 320x200 (which a switch refuses where the display lacks it) shows as the
// largest 16:10 rectangle, or three times its size, centred, with black bars.
TEST_F(Win32DesktopFullscreen, TheFrameShowsScaledOnTheUnchangedDisplay) {
  const int screenWidth = static_cast<int>(desktop.width), screenHeight = static_cast<int>(desktop.height);
  struct Case {
    const char *options;
    int x, y, width, height;  // from the bottom-left
  };
  // Fits by width first and falls back to the full height. 1024x768 gives 1024x640 at (0, 64);
  // 1920x1080 would need 1200 rows, so it gives 1728x1080 at (96, 0).
  const int aspectHeight = screenWidth * 200 / 320 <= screenHeight ? screenWidth * 200 / 320 : screenHeight;
  const int aspectWidth = aspectHeight * 320 / 200;
  // The largest whole factor that fits both ways: on 1024x768 it is min(3, 3) = 3, a 960x600 frame
  // at (32, 84).
  const int times = std::min(screenWidth / 320, screenHeight / 200);
  const Case cases[] = {
      {"", (screenWidth - aspectWidth) / 2, (screenHeight - aspectHeight) / 2, aspectWidth, aspectHeight},
      {"scaling = integer\nrender_scale = 2\n", (screenWidth - 320 * times) / 2, (screenHeight - 200 * times) / 2, 320 * times,
       200 * times},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.options);
    orvtest::FrameSession session(std::string("fullscreen = desktop\n") + test.options, 320, 200, false);
    ASSERT_TRUE(session.ok());
    ExpectDesktop("after the set");
    // The mask includes the caption and sizing border bits, so the comparison also proves that
    // those are off.
    EXPECT_EQ(static_cast<DWORD>(session.window().Style()) & (WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME),
              static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
    EXPECT_TRUE(Topmost(session.window()));
    EXPECT_EQ(OuterOf(session.window()), (Outer{0, 0, screenWidth, screenHeight}));
    for (int frame = 0; frame < 2; ++frame) {
      session.Clear(1, 0, 0);
      session.lib.FinishUpdate(0);
    }
    const Rgb red{255, 0, 0}, black{0, 0, 0};
    // One pixel inside two opposite corners: for 1024x640 at (0, 64) these are (1, 65) and (1022,
    // 702), which pins both position and size.
    EXPECT_EQ(ShownPixel(session.window(), test.x + 1, test.y + 1), red);
    EXPECT_EQ(ShownPixel(session.window(), test.x + test.width - 2, test.y + test.height - 2), red);
    // Without a bar on this axis the offset is 0 and the probe would leave the window. With y = 64
    // and height 640 the probes are rows 62 and 705, each one pixel beyond the row next to the
    // frame.
    if (test.y > 1) {
      EXPECT_EQ(ShownPixel(session.window(), screenWidth / 2, test.y - 2), black) << "bottom bar";
      EXPECT_EQ(ShownPixel(session.window(), screenWidth / 2, test.y + test.height + 1), black) << "top bar";
    }
    if (test.x > 1) {
      EXPECT_EQ(ShownPixel(session.window(), test.x - 2, screenHeight / 2), black) << "left bar";
      EXPECT_EQ(ShownPixel(session.window(), test.x + test.width + 1, screenHeight / 2), black) << "right bar";
    }
    // Only (319, 199) lies inside the 320x200 frame; the other three pixels read as 0. Red comes
    // third because the higher row, 200, is first in the buffer.
    EXPECT_EQ(session.Read(319, 199, 2, 2), (std::vector<std::uint16_t>{0, 0, 0xF800, 0})) << "a frame of the mode's size";
    ExpectDesktop("after the frames");
  }
}

TEST_F(Win32DesktopFullscreen, TheWindowGetsItsStyleAndPlaceBack) {
  orvtest::ScopedTempDir dir;
  orvtest::WriteFile(dir.File("orvane_gl.ini"), "fullscreen = desktop\n");
  orvtest::TestWindow window(300, 200);
  ASSERT_TRUE(window.ok());
  // Moves the window off (0, 0), where the library's sets place it; otherwise a restored position
  // could not be told from an untouched one.
  SetWindowPos(window.window(), nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const Outer before = OuterOf(window);
  const long style = window.Style();
  // WS_CAPTION consists of two bits, so the test compares with the whole mask instead of checking
  // for nonzero.
  ASSERT_EQ(style & WS_CAPTION, WS_CAPTION);
  orvtest::Library lib;
  ASSERT_TRUE(lib.Load()) << lib.error;
  SetModeProc setMode = orvtest::ModeSetter(lib);
  HostVideoRecord video = orvtest::VideoRecord(window.window(), 640, 480, false);
  ASSERT_EQ(setMode(&video), 1);
  EXPECT_EQ(OuterOf(window), (Outer{0, 0, static_cast<int>(desktop.width), static_cast<int>(desktop.height)}));
  EXPECT_TRUE(Topmost(window));
  // Reuses the same record with only this field changed, so the window goes straight from full
  // screen to windowed without a Shutdown.
  video.windowed = 1;
  ASSERT_EQ(setMode(&video), 1);
  EXPECT_EQ(window.Style(), style) << "a windowed set gives the style back";
  EXPECT_FALSE(Topmost(window));
  EXPECT_EQ(OuterOf(window), (Outer{0, 0, 644, 504})) << "and places the window as without the option";
  // The windowed set moved and resized the window, so its first place and size are put back before
  // going full screen again. The final comparison with `before` depends on this.
  SetWindowPos(window.window(), nullptr, 50, 60, before.width, before.height, SWP_NOZORDER | SWP_NOACTIVATE);
  video.windowed = 0;
  ASSERT_EQ(setMode(&video), 1);
  EXPECT_EQ(window.Style() & WS_CAPTION, 0L);
  // The second way back: Shutdown is called while still full screen, with no windowed set in
  // between, and must restore style, stacking and place itself.
  lib.Shutdown();
  EXPECT_EQ(window.Style(), style);
  EXPECT_FALSE(Topmost(window));
  EXPECT_EQ(OuterOf(window), before);
  ExpectDesktop("at the end");
}

}  // namespace
