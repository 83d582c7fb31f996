// Windowed mode sets of the DLL under Wine: the log with Wine's driver texts,
// the window's outer size, real rendering read back, frame timing and the
// release of the context at shutdown.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "library.h"
#include "mode_checks.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "win32/win32_host.h"
#include "x_window.h"

namespace {

using orvtest::LogLines;

std::string GlText(GLenum name) {
  const auto *text = reinterpret_cast<const char *>(glGetString(name));
  return text != nullptr ? text : "(null)";
}

// A driver line as the library writes it: cut to 1023 characters with its
// line feed kept, then without the line feed as the log splits it.
std::string DriverLine(const std::string &label, const std::string &text) {
  std::string line = label + text;
  if (line.size() > 1022) line.resize(1022);
  return line;
}

class Win32WindowedMode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orvtest::DisplayAvailable()) << "Wine has no display (DISPLAY)";
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(library.Load()) << library.error;
    setMode = orvtest::ModeSetter(library);
    ASSERT_NE(setMode, nullptr);
  }
  void TearDown() override {
    if (library.handle != nullptr) library.Shutdown();
  }
  std::int32_t Set(int width, int height, int bytesPerPixel = 4) {
    video = orvtest::VideoRecord(window.window(), width, height, true, bytesPerPixel);
    return setMode(&video);
  }
  // Log lines from `first` on, read after unloading (the DLL holds the log).
  std::vector<std::string> LogFrom(std::size_t first) {
    library.Unload();
    std::vector<std::string> lines = LogLines(dir);
    return first < lines.size() ? std::vector<std::string>(lines.begin() + static_cast<long>(first), lines.end())
                                : std::vector<std::string>{};
  }

  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window{320, 240};
  orvtest::Library library;
  SetModeProc setMode = nullptr;
  HostVideoRecord video{};
};

TEST_F(Win32WindowedMode, LogsTheSequenceWithWinesDriverTextsAndPlacesTheWindow) {
  const long styleBefore = window.Style();
  ASSERT_EQ(Set(640, 480), 1);
  EXPECT_EQ(video.host1, 0);
  EXPECT_EQ(video.host7, 0);
  ASSERT_NE(wglGetCurrentContext(), nullptr);
  const std::string vendor = GlText(GL_VENDOR), renderer = GlText(GL_RENDERER), version = GlText(GL_VERSION),
                    extensions = GlText(GL_EXTENSIONS);
  int x = -1, y = -1, width = 0, height = 0;
  window.OuterGeometry(x, y, width, height);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(width, 644);
  EXPECT_EQ(height, 504);
  EXPECT_EQ(window.Style(), styleBefore);

  // The same depth again: the old context goes, the pixel format stays.
  ASSERT_EQ(Set(800, 600), 1);
  window.OuterGeometry(x, y, width, height);
  EXPECT_EQ(width, 804);
  EXPECT_EQ(height, 624);

  const std::vector<std::string> driverLines = {
      DriverLine("Vendor     : ", vendor), DriverLine("Renderer   : ", renderer), DriverLine("Version    : ", version),
      DriverLine("Extensions : ", extensions),
      renderer.find("810") != std::string::npos ? "oglflags   : 0x1" : "oglflags   : 0x0"};
  std::vector<std::string> expected = {"SetMode(): 640x480 32 bits (windowed)",
                                       "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits"};
  expected.insert(expected.end(), driverLines.begin(), driverLines.end());
  expected.insert(expected.end(), {"SetModelView(): 640x480", "SetStates()", "SetMode(): 800x600 32 bits (windowed)", "UnSetRes()"});
  expected.insert(expected.end(), driverLines.begin(), driverLines.end());
  expected.insert(expected.end(), {"SetModelView(): 800x600", "SetStates()"});
  library.Shutdown();
  expected.insert(expected.end(), {"HWRAPI Shutdown()", "(statistics)", "UnSetRes()", "HWRAPI Shutdown(DONE)"});
  std::vector<std::string> lines = LogFrom(9);  // after the mode list
  if (lines.size() == expected.size()) lines[lines.size() - 3] = "(statistics)";
  EXPECT_EQ(lines, expected);
  // Wine's GL is Mesa underneath: real driver texts, not placeholders.
  EXPECT_NE(version.find("Mesa"), std::string::npos) << version;
  EXPECT_GT(extensions.size(), 100u);
}

TEST_F(Win32WindowedMode, RendersIntoTheHostWindowAndReadsItBack) {
  ASSERT_EQ(Set(640, 480), 1);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 640);
  EXPECT_EQ(viewport[3], 480);
  const ClearColorRecord red{1.0f, 0.0f, 0.0f, 1.0f};
  library.ClearBuffer(1, 1, &red);
  // A green square in front of the camera, untextured and opaque, covering
  // the middle of the window (the normal projection: 90 degrees, aspect 1).
  const PolyVertex quad[4] = {{-1, -1, 0, 4, 0, 0}, {1, -1, 0, 4, 1, 0}, {1, 1, 0, 4, 1, 1}, {-1, 1, 0, 4, 0, 1}};
  const SurfaceRecord green{0, 0, 255, 0, 255};
  library.DrawPolygon(&green, quad, 4, DRAW_DEPTH_WRITE | DRAW_MODULATE | DRAW_NO_TEXTURE);
  std::vector<std::uint16_t> pixels(640 * 480, 0x1234);
  library.ReadRect(0, 0, 640, 480, 0, pixels.data());
  EXPECT_EQ(pixels[240 * 640 + 320], 0x07E0) << "centre: green";
  EXPECT_EQ(pixels[5 * 640 + 5], 0xF800) << "corner: red";
  // The square spans 640/4 pixels around the centre in x (320 +- 80).
  EXPECT_EQ(pixels[240 * 640 + 320 + 70], 0x07E0);
  EXPECT_EQ(pixels[240 * 640 + 320 + 90], 0xF800);
  GLubyte centre[4] = {};
  glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
  EXPECT_EQ(centre[0], 0);
  EXPECT_EQ(centre[1], 255);
  library.FinishUpdate(0);
}

TEST_F(Win32WindowedMode, TheModeListCarriesTheDesktopDepth) {
  const HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  ASSERT_GT(bits, 0);
  ModeEntry *first = nullptr;
  std::int32_t count = 0;
  library.GetModeList(&first, &count);
  ASSERT_EQ(count, 8);
  const char *names[] = {"320x200", "320x240", "400x300", "512x384", "640x400", "640x480", "800x600", "1024x768"};
  const ModeEntry *entry = first;
  for (const char *name : names) {
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, name);
    EXPECT_EQ(entry->bytesPerPixel, bits / 8);
    EXPECT_EQ(entry->rowBytes, entry->width * (bits / 8));
    EXPECT_EQ(entry->setMode, setMode);
    EXPECT_EQ(entry->reserved6 | entry->reserved7 | entry->reserved8 | entry->reserved10, 0);
    entry = entry->next;
  }
  EXPECT_EQ(entry, nullptr);
}

TEST_F(Win32WindowedMode, LeavesTheInitialGlState) {
  ASSERT_EQ(Set(640, 480), 1);
  orvtest::ExpectInitialGlState();
}

TEST_F(Win32WindowedMode, TheSetEndsWithClearedBuffersAndTexturesCountAt32Bits) {
  orvtest::ExpectTheSetEndsWithClearedBuffers(library, [this] { return Set(640, 480); });
}

TEST_F(Win32WindowedMode, ASetAfterShutdownReusesTheWindowsPixelFormat) {
  ASSERT_EQ(Set(640, 480), 1);
  library.Shutdown();
  ASSERT_EQ(Set(640, 480), 1);
  const ClearColorRecord green{0.0f, 1.0f, 0.0f, 1.0f};
  library.ClearBuffer(1, 1, &green);
  std::uint16_t pixel = 0;
  library.ReadRect(100, 100, 1, 1, 0, &pixel);
  EXPECT_EQ(pixel, 0x07E0);
  library.Shutdown();
  int pixelFormatLines = 0;
  for (const std::string &line : LogFrom(0)) pixelFormatLines += line.rfind("SetupPixelFormat()", 0) == 0 ? 1 : 0;
  EXPECT_EQ(pixelFormatLines, 1);
}

TEST_F(Win32WindowedMode, AWindowThatIsGoneFailsGetDc) {
  const HWND gone = window.window();
  window.Destroy();
  video = orvtest::VideoRecord(gone, 640, 480, true);
  EXPECT_EQ(setMode(&video), 0);
  EXPECT_EQ(video.host1, 0x2222);
  const std::vector<std::string> log = LogFrom(9);
  EXPECT_EQ(log, (std::vector<std::string>{"SetMode(): 640x480 32 bits (windowed)", "GetDC() FAILED"}));
}

// A window whose pixel format the host already set to another one cannot take
// the library's: Windows sets a window's format only once.
TEST_F(Win32WindowedMode, AWindowWithAnotherPixelFormatFailsSetPixelFormat) {
  const HDC dc = GetDC(window.window());
  PIXELFORMATDESCRIPTOR wanted{};
  wanted.nSize = sizeof wanted;
  wanted.nVersion = 1;
  wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  wanted.cColorBits = 32;
  wanted.cDepthBits = 16;
  const int libraryChoice = ChoosePixelFormat(dc, &wanted);
  ASSERT_GT(libraryChoice, 0);
  int other = 0;
  PIXELFORMATDESCRIPTOR format{};
  const int formats = DescribePixelFormat(dc, 1, sizeof format, &format);
  for (int i = 1; i <= formats && other == 0; ++i) {
    DescribePixelFormat(dc, i, sizeof format, &format);
    if (i != libraryChoice && (format.dwFlags & PFD_DRAW_TO_WINDOW) != 0) other = i;
  }
  ASSERT_NE(other, 0) << "only one window pixel format";
  ASSERT_TRUE(SetPixelFormat(dc, other, &format));
  ReleaseDC(window.window(), dc);

  EXPECT_EQ(Set(640, 480), 0);
  const std::vector<std::string> log = LogFrom(9);
  EXPECT_EQ(log, (std::vector<std::string>{"SetMode(): 640x480 32 bits (windowed)",
                                           "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits",
                                           "SetPixelFormat() FAILED"}));
}

// The statistics count from the library's load on Wine's clock as well: the
// time from the second frame to Shutdown, or from the load with fewer frames.
TEST_F(Win32WindowedMode, ShutdownTimesFramesOnAMillisecondClockAndReleasesTheContext) {
  ASSERT_EQ(Set(640, 480), 1);
  library.FinishUpdate(0);
  Sleep(200);
  library.FinishUpdate(0);  // the timed period starts here
  for (int i = 0; i < 8; ++i) library.FinishUpdate(0);
  Sleep(400);
  library.Shutdown();
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  library.Shutdown();  // nothing left to release
  const std::vector<std::string> log = LogLines(dir);  // not yet readable: held
  EXPECT_TRUE(log.empty());
  const std::vector<std::string> lines = LogFrom(0);
  std::vector<std::string> statistics;
  for (const std::string &line : lines)
    if (line.rfind("Nb frames: ", 0) == 0) statistics.push_back(line);
  ASSERT_EQ(statistics.size(), 2u);
  long frames = 0;
  double seconds = 0, rate = 0;
  ASSERT_EQ(std::sscanf(statistics[0].c_str(), "Nb frames: %ld ;  Nb sec: %lf  ->  %lf fps", &frames, &seconds, &rate), 3)
      << statistics[0];
  EXPECT_EQ(frames, 10);
  EXPECT_GE(seconds, 0.40);
  EXPECT_LT(seconds, 1.5);  // from the second frame, not from the load
  EXPECT_NEAR(rate, 10 / seconds, 0.1);
  const std::size_t tail = lines.size();
  ASSERT_GE(tail, 7u);
  EXPECT_EQ(lines[tail - 7], "HWRAPI Shutdown()");
  EXPECT_EQ(lines[tail - 5], "UnSetRes()");
  EXPECT_EQ(lines[tail - 4], "HWRAPI Shutdown(DONE)");
  EXPECT_EQ(lines[tail - 3], "HWRAPI Shutdown()");
  EXPECT_EQ(lines[tail - 1], "HWRAPI Shutdown(DONE)");
}

TEST(Win32Clock, WithoutTwoFramesShutdownTimesFromTheLoad) {
  orvtest::ScopedTempDir dir;
  orvtest::Library library;
  ASSERT_TRUE(library.Load()) << library.error;
  Sleep(300);
  library.Shutdown();
  library.Unload();
  const std::string log = orvtest::ReadFile(dir.File("ogllog.txt"));
  long frames = -1;
  double seconds = 0;
  const std::size_t at = log.find("Nb frames: ");
  ASSERT_NE(at, std::string::npos) << log;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "Nb frames: %ld ;  Nb sec: %lf", &frames, &seconds), 2) << log;
  EXPECT_EQ(frames, 0);
  EXPECT_GE(seconds, 0.29);
  EXPECT_LT(seconds, 5.0);  // the load, not the machine's start
}

}  // namespace

namespace {

// A host that replaces its window (destroys A, creates B) gets B's own device
// context and pixel format, logged as for a first set; after Shutdown a third
// window works the same way.
TEST_F(Win32WindowedMode, EachNewWindowGetsItsOwnDeviceContextAndPixelFormat) {
  const auto setAndDraw = [&](HWND target, float green) {
    video = orvtest::VideoRecord(target, 320, 240, true);
    EXPECT_EQ(setMode(&video), 1);
    const ClearColorRecord color{0.0f, green, 1.0f, 1.0f};
    library.ClearBuffer(1, 1, &color);
    std::uint16_t pixel = 0;
    library.ReadRect(100, 100, 1, 1, 0, &pixel);
    EXPECT_EQ(pixel, green > 0.5f ? 0x07FF : 0x001F);
  };
  setAndDraw(window.window(), 1.0f);
  orvtest::TestWindow second{320, 240};
  window.Destroy();
  setAndDraw(second.window(), 0.0f);
  setAndDraw(second.window(), 1.0f);  // the same window keeps its format
  library.Shutdown();
  orvtest::TestWindow third{320, 240};
  setAndDraw(third.window(), 0.0f);
  library.Shutdown();

  std::vector<std::string> sets;  // the first two lines of every set
  const std::vector<std::string> lines = LogFrom(9);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].rfind("SetMode(): ", 0) == 0) sets.push_back(lines[i + 1]);
  const std::string pixelFormat = "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits";
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[0], pixelFormat);
  EXPECT_EQ(sets[1], "UnSetRes()");
  EXPECT_EQ(sets[2], "UnSetRes()");
  EXPECT_EQ(sets[3], pixelFormat);
  int pixelFormatLines = 0;
  for (const std::string &line : lines) pixelFormatLines += line == pixelFormat ? 1 : 0;
  EXPECT_EQ(pixelFormatLines, 3);
}

}  // namespace
