// ReadRect after a real mode set, on frame-buffer content painted with
// scissored clears of exact byte colours.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include "draw/draw.h"
#include "draw_fixture.h"
#include "gl_recorder.h"  // records GL calls: these programs are Linux only

namespace {

constexpr std::uint16_t kGuard = 0xA5C3;

class ReadbackTest : public orvtest::ModeTest {
 protected:
  // Paints window pixel (x, y) with the exact bytes r, g, b.
  static void Paint(int x, int y, int w, int h, int r, int g, int b) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, orvtest::kWidth, orvtest::kHeight);
    glDisable(GL_SCISSOR_TEST);
  }
  static std::uint16_t Expected565(int x, int y) {
    const orvtest::Rgb p = orvtest::BackPixel(x, y);
    return static_cast<std::uint16_t>(((p.r & 0xF8) << 8) | ((p.g & 0xFC) << 3) | (p.b >> 3));
  }
  // Paints row 60 with the byte cases (neighbours differ, no period of 8 or
  // 16) and reads them at several widths.
  void CheckByteCasesAcrossRows() {
    struct Case {
      int r, g, b;
      std::uint16_t expected;
    } cases[] = {{255, 255, 255, 0xFFFF}, {255, 0, 0, 0xF800},       {0, 255, 0, 0x07E0},       {0, 0, 255, 0x001F},
                 {8, 4, 8, 0x0821},       {7, 3, 7, 0x0000},         {0x9C, 0x5E, 0x31, 0x9AE6}, {0x07, 0xFF, 0x00, 0x07E0},
                 {0xF8, 0x03, 0xF9, 0xF81F}, {0x80, 0x80, 0x80, 0x8410}, {0x04, 0xFC, 0x07, 0x07E0}};
    constexpr int kCases = static_cast<int>(std::size(cases));
    const auto at = [&](int x) -> const Case & { return cases[(x * 7 / 3) % kCases]; };
    for (int x = 0; x < orvtest::kWidth; ++x) Paint(x, 60, 1, 1, at(x).r, at(x).g, at(x).b);
    // The windowed mode's frame may leave the client area a little smaller
    // than the mode (on Windows): the columns beyond it are outside the window.
    const int client = ClientSize()[0];
    for (int width : {7, 8, 16, 17, 31, 640}) {
      SCOPED_TRACE(width);
      std::vector<std::uint16_t> pixels;
      ASSERT_TRUE(ReadGuarded(0, 60, width, 1, pixels));
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(pixels[static_cast<std::size_t>(x)], x < client ? at(x).expected : 0) << x;
    }
  }
  // A destination of several megabytes, larger than a second-level cache,
  // is written past the cache in whole 64-byte lines: a row's first line,
  // its streamed lines and its tail must each land where they belong. A
  // width of 4001 starts every row at another place within a line, and the
  // rectangle reaches past every edge of the window.
  void CheckLargeDestination() {
    for (int x = 0; x < orvtest::kWidth; ++x)
      for (int y = 200; y < 203; ++y) Paint(x, y, 1, 1, (x * 5) & 0xFF, (x + 70 * y) & 0xFF, (x / 3) & 0xFF);
    const std::array<int, 2> client = ClientSize();
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(orvtest::kWidth) * orvtest::kHeight * 4);
    glReadPixels(0, 0, orvtest::kWidth, orvtest::kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    constexpr int kX = -3, kY = -100, kW = 4001, kH = 700;
    std::vector<std::uint16_t> pixels;
    ASSERT_TRUE(ReadGuarded(kX, kY, kW, kH, pixels));
    std::size_t wrong = 0;
    for (int r = 0; r < kH; ++r) {
      const int y = kY + kH - 1 - r;
      for (int i = 0; i < kW; ++i) {
        const int x = kX + i;
        std::uint16_t expected = 0;
        if (x >= 0 && y >= 0 && x < client[0] && y < client[1]) {
          const std::uint8_t *p = &frame[(static_cast<std::size_t>(y) * orvtest::kWidth + static_cast<std::size_t>(x)) * 4];
          expected = static_cast<std::uint16_t>(((p[0] & 0xF8) << 8) | ((p[1] & 0xFC) << 3) | (p[2] >> 3));
        }
        if (pixels[static_cast<std::size_t>(r) * kW + static_cast<std::size_t>(i)] != expected && wrong++ < 5)
          ADD_FAILURE() << "window pixel " << x << ", " << y;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
  std::array<int, 2> ClientSize() const {
    int x = 0, y = 0, width = 0, height = 0;
    window->Geometry(x, y, width, height);
    return {width, height};
  }
  // Reads into a buffer with guard words on both sides; false if a guard moved.
  bool ReadGuarded(int x, int y, int w, int h, std::vector<std::uint16_t> &pixels) {
    std::vector<std::uint16_t> buffer(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) + 16, kGuard);
    lib.ReadRect(x, y, w, h, 0, buffer.data() + 8);
    pixels.assign(buffer.begin() + 8, buffer.end() - 8);
    for (int i = 0; i < 8; ++i)
      if (buffer[static_cast<std::size_t>(i)] != kGuard || buffer[buffer.size() - 1 - static_cast<std::size_t>(i)] != kGuard)
        return false;
    return true;
  }
};

TEST_F(ReadbackTest, ConvertsToRgb565ByDroppingLowBits) {
  struct Case {
    int r, g, b;
    std::uint16_t expected;
  } cases[] = {{255, 255, 255, 0xFFFF}, {255, 0, 0, 0xF800}, {0, 255, 0, 0x07E0}, {0, 0, 255, 0x001F},
               {8, 4, 8, 0x0821},       {7, 3, 7, 0x0000},   {0x9C, 0x5E, 0x31, 0x9AE6}};
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) Paint(100 + i, 50, 1, 1, cases[i].r, cases[i].g, cases[i].b);
  std::vector<std::uint16_t> pixels;
  ASSERT_TRUE(ReadGuarded(100, 50, static_cast<int>(std::size(cases)), 1, pixels));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(pixels[i], cases[i].expected) << "case " << i;
}

// The same byte cases across whole rows, at widths that go through every
// step of the conversion (16 and 8 pixels at a time, and the tail).
TEST_F(ReadbackTest, ByteCasesAtEveryStepOfTheConversion) { CheckByteCasesAcrossRows(); }

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
// The read comes as GL_BGRA where the driver offers it, else as GL_RGB; the
// pixels are the same either way, under any pack state.
TEST_F(ReadbackTest, ReadsBgraWhereOfferedAndRgbOtherwise) {
  const auto *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  // Appended, not concatenated: GCC 12 at -O3 takes `" " + std::string` for
  // an overlapping copy (a false -Wrestrict).
  const bool bgra = extensions != nullptr &&
                    std::string(" ").append(extensions).append(" ").find(" GL_EXT_bgra ") != std::string::npos;
  std::vector<std::uint16_t> pixels;
  glrec::Start();
  ASSERT_TRUE(ReadGuarded(0, 0, 4, 4, pixels));
  glrec::Stop();
  EXPECT_EQ(orvtest::ArgsOf("glReadPixels").front(), bgra ? "0, 0, 4, 4, 0x80E1, 0x1401" : "0, 0, 4, 4, 0x1907, 0x1401");
}

class RgbReadbackTest : public ReadbackTest {
 protected:
  // A driver without GL_EXT_bgra, from before the first read.
  void SetUp() override {
    glrec::SetExtensionsOverride("GL_ARB_multitexture GL_EXT_abgr GL_EXT_bgra_not");
    ReadbackTest::SetUp();
  }
  void TearDown() override {
    ReadbackTest::TearDown();
    glrec::SetExtensionsOverride(nullptr);
  }
};

TEST_F(RgbReadbackTest, SamePixelsFromAnRgbRead) {
  // zink on this Mesa answers a GL_RGB read from before clears it still
  // holds back (a plain GL program shows it); on zink the library reads
  // GL_BGRA, which it offers.
  const auto *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  if (renderer != nullptr && std::string(renderer).rfind("zink", 0) == 0)
    GTEST_SKIP() << "zink's GL_RGB reads miss the clears it has not carried out yet";
  std::vector<std::uint16_t> pixels;
  glrec::Start();
  ASSERT_TRUE(ReadGuarded(0, 0, 4, 4, pixels));
  glrec::Stop();
  EXPECT_EQ(orvtest::ArgsOf("glReadPixels").front(), "0, 0, 4, 4, 0x1907, 0x1401");
  CheckByteCasesAcrossRows();
  orvtest::SetPackState({{GL_PACK_ALIGNMENT, 8}, {GL_PACK_ROW_LENGTH, 700}, {GL_PACK_SKIP_PIXELS, 5}});
  CheckByteCasesAcrossRows();
  orvtest::ResetPackState();
  CheckLargeDestination();
}
#endif

TEST_F(ReadbackTest, TopRowFirst) {
  Clear(0, 0, 0);
  Paint(10, 21, 1, 1, 255, 0, 0);  // (x, y + height - 1): the top-left
  Paint(12, 20, 1, 1, 0, 0, 255);  // (x + width - 1, y): the bottom-right
  Paint(11, 20, 1, 1, 0, 255, 0);
  std::vector<std::uint16_t> pixels;
  ASSERT_TRUE(ReadGuarded(10, 20, 3, 2, pixels));
  EXPECT_EQ(pixels, (std::vector<std::uint16_t>{0xF800, 0, 0, 0, 0x07E0, 0x001F}));
}

TEST_F(ReadbackTest, TightRowsForEveryWidth) {
  // A pattern that differs in every pixel of the rows read.
  for (int x = 0; x < orvtest::kWidth; x += 8)
    for (int y = 100; y < 104; ++y) Paint(x, y, 8, 1, (x * 3) & 0xFF, (y * 40) & 0xFF, (x / 8) & 0xFF);
  for (int width : {1, 2, 3, 5, 640, 641}) {
    SCOPED_TRACE(width);
    std::vector<std::uint16_t> pixels;
    ASSERT_TRUE(ReadGuarded(0, 100, width, 3, pixels)) << "written outside the destination";
    // Column 640 lies outside the window, where GL defines nothing: it reads as black.
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < width; ++i)
        ASSERT_EQ(pixels[static_cast<std::size_t>(r * width + i)], i < orvtest::kWidth ? Expected565(i, 102 - r) : 0)
            << "row " << r << " col " << i;
  }
  GLint alignment = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4) << "the pixel-store state is not changed";
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(ReadbackTest, EmptyOrOversizedRectanglesTouchNothing) {
  struct Case {
    int width, height;
  } cases[] = {{4, 0}, {0, 4}, {-3, 2}, {3, -2}, {0x7FFFFFFF, 0x7FFFFFFF}, {65536, 65536}};
  for (const Case &c : cases) {
    std::vector<std::uint16_t> buffer(64, kGuard);
    glrec::Start();
    lib.ReadRect(0, 0, c.width, c.height, 0, buffer.data());
    glrec::Stop();
    EXPECT_EQ(buffer, std::vector<std::uint16_t>(64, kGuard)) << c.width << "x" << c.height;
    EXPECT_TRUE(glrec::CallsNamed("glReadPixels").empty()) << c.width << "x" << c.height;
  }
  lib.ReadRect(0, 0, 4, 4, 0, nullptr);  // no destination: nothing happens
}
#endif

// Pixels beyond a window that the host made smaller after the mode set are
// left unwritten by GL: they must come back black, not as whatever the read
// buffer held from an earlier call.
TEST_F(ReadbackTest, PixelsBeyondAShrunkWindowReadAsBlack) {
  Paint(0, 0, orvtest::kWidth, orvtest::kHeight, 255, 255, 255);
  std::vector<std::uint16_t> pixels;
  const auto at = [&](int x, int y) {  // window pixel (x, y), top row first
    return pixels[static_cast<std::size_t>(orvtest::kHeight - 1 - y) * orvtest::kWidth + static_cast<std::size_t>(x)];
  };
  for (int i = 0; i < 3; ++i) {  // so that freed read buffers of this size hold white
    ASSERT_TRUE(ReadGuarded(0, 0, orvtest::kWidth, orvtest::kHeight, pixels));
    ASSERT_EQ(at(300, 200), 0xFFFF);
  }

  window->Resize(320, 240);
  lib.FinishUpdate(0);  // GL takes up the new size
  Paint(0, 0, 320, 240, 8, 4, 8);
  ASSERT_TRUE(ReadGuarded(0, 0, orvtest::kWidth, orvtest::kHeight, pixels));
  EXPECT_EQ(at(10, 10), 0x0821) << "inside the window";
  EXPECT_EQ(at(300, 220), 0x0821);
  EXPECT_EQ(at(320, 10), 0x0000) << "right of the window";
  EXPECT_EQ(at(10, 240), 0x0000) << "above the window";
  EXPECT_EQ(at(400, 300), 0x0000);
  EXPECT_EQ(at(639, 479), 0x0000);
}

// A window the host shrank in the middle of a frame: the GL keeps its larger
// buffers until the next swap. The read stays in the GL's coordinates (the
// lower-left corner of what it holds) and what lies beyond the window's new
// size reads black at once.
TEST_F(ReadbackTest, AWindowShrunkMidFrameIsReadAtItsNewSize) {
  Paint(0, 0, orvtest::kWidth, orvtest::kHeight, 255, 255, 255);
  Paint(0, 0, 320, 240, 8, 4, 8);
  std::vector<std::uint16_t> pixels;
  ASSERT_TRUE(ReadGuarded(0, 0, orvtest::kWidth, orvtest::kHeight, pixels));
  window->Resize(320, 240);  // no swap
  ASSERT_TRUE(ReadGuarded(0, 0, orvtest::kWidth, orvtest::kHeight, pixels));
  const auto at = [&](int x, int y) {  // window pixel (x, y), top row first
    return pixels[static_cast<std::size_t>(orvtest::kHeight - 1 - y) * orvtest::kWidth + static_cast<std::size_t>(x)];
  };
  EXPECT_EQ(at(0, 0), 0x0821);
  EXPECT_EQ(at(319, 239), 0x0821);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), std::uint16_t{0x0821}), 320 * 240);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), std::uint16_t{0}), orvtest::kWidth * orvtest::kHeight - 320 * 240);
}

#if !defined(_WIN32)
// A GL that reads the library's connection through xcb alone (as some
// drivers do when they take a frame's buffers) leaves the events it read in
// xcb's buffer, where neither Xlib's queue nor the socket shows them; the
// library reads the connection anyway 50 ms after its last read. Played here
// by an xcb round trip of the test's own on the library's connection.
TEST_F(ReadbackTest, AnEventLeftInXcbsBufferIsSeenWithinFiftyMilliseconds) {
  struct Cookie {  // xcb's request cookie, returned by value
    unsigned sequence;
  };
  using CurrentDisplay = void *(*)();  // the library's connection, as GLX knows it
  using Connection = void *(*)(void *);
  using Focus = Cookie (*)(void *);
  using FocusReply = void *(*)(void *, Cookie, void **);
  const auto unload = [](void *handle) {
    if (handle != nullptr) dlclose(handle);
  };
  const std::unique_ptr<void, decltype(unload)> xlibXcb(dlopen("libX11-xcb.so.1", RTLD_NOW), unload);
  const std::unique_ptr<void, decltype(unload)> xcb(dlopen("libxcb.so.1", RTLD_NOW), unload);
  if (xlibXcb == nullptr || xcb == nullptr) GTEST_SKIP() << "no libX11-xcb or libxcb to play the GL's reader with";
  const auto connection = reinterpret_cast<Connection>(dlsym(xlibXcb.get(), "XGetXCBConnection"));
  const auto focus = reinterpret_cast<Focus>(dlsym(xcb.get(), "xcb_get_input_focus"));
  const auto focusReply = reinterpret_cast<FocusReply>(dlsym(xcb.get(), "xcb_get_input_focus_reply"));
  const auto currentDisplay = reinterpret_cast<CurrentDisplay>(dlsym(RTLD_DEFAULT, "glXGetCurrentDisplay"));
  ASSERT_TRUE(connection != nullptr && focus != nullptr && focusReply != nullptr && currentDisplay != nullptr);

  Paint(0, 0, orvtest::kWidth, orvtest::kHeight, 255, 255, 255);
  Paint(0, 0, 320, 240, 8, 4, 8);
  std::vector<std::uint16_t> pixels;
  ASSERT_TRUE(ReadGuarded(0, 0, orvtest::kWidth, orvtest::kHeight, pixels));
  window->Resize(320, 240);  // no swap
  void *library = connection(currentDisplay());
  std::free(focusReply(library, focus(library), nullptr));  // takes the ConfigureNotify into xcb's buffer
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_TRUE(ReadGuarded(0, 0, orvtest::kWidth, orvtest::kHeight, pixels));
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), std::uint16_t{0x0821}), 320 * 240);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), std::uint16_t{0}), orvtest::kWidth * orvtest::kHeight - 320 * 240);
}
#endif

}  // namespace

namespace {

// Fault mended: a window that shrank and grew again is read over its whole area.
TEST_F(ReadbackTest, AWindowThatGrowsAgainIsReadWhole) {
  window->Resize(320, 240);
  lib.FinishUpdate(0);
  std::vector<std::uint16_t> small;
  ASSERT_TRUE(ReadGuarded(0, 0, 320, 240, small));  // a frame read while the window is small
  window->Resize(orvtest::kWidth, orvtest::kHeight);
  lib.FinishUpdate(0);
  Paint(0, 0, orvtest::kWidth, orvtest::kHeight, 8, 4, 8);
  std::vector<std::uint16_t> pixels;
  ASSERT_TRUE(ReadGuarded(0, 0, orvtest::kWidth, orvtest::kHeight, pixels));
  EXPECT_EQ(pixels.front(), 0x0821) << "top-left";
  EXPECT_EQ(pixels[static_cast<std::size_t>(orvtest::kWidth) * 100 + 600], 0x0821) << "beyond the smaller size";
  EXPECT_EQ(pixels.back(), 0x0821) << "bottom-right";
}

// A window that grew since the GL last took up its size (before the next
// swap): the GL's buffers still have the smaller size, so the pixels beyond it
// are not read, and come back black rather than as what the read buffer held
// from the frame before.
TEST_F(ReadbackTest, PixelsTheGlDoesNotHoldYetReadAsBlack) {
  Paint(0, 0, orvtest::kWidth, orvtest::kHeight, 255, 255, 255);
  std::vector<std::uint16_t> pixels;
  ASSERT_TRUE(ReadGuarded(0, 0, orvtest::kWidth, orvtest::kHeight, pixels));  // the read buffer holds white
  window->Resize(320, 240);
  lib.FinishUpdate(0);
  Paint(0, 0, 320, 240, 8, 4, 8);
  window->Resize(orvtest::kWidth, orvtest::kHeight);  // no swap yet
  ASSERT_TRUE(ReadGuarded(0, 0, orvtest::kWidth, orvtest::kHeight, pixels));
  const auto at = [&](int x, int y) {  // window pixel (x, y), top row first
    return pixels[static_cast<std::size_t>(orvtest::kHeight - 1 - y) * orvtest::kWidth + static_cast<std::size_t>(x)];
  };
  EXPECT_EQ(at(10, 10), 0x0821);
  EXPECT_EQ(at(319, 239), 0x0821);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), std::uint16_t{0x0821}), 320 * 240);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), std::uint16_t{0}), orvtest::kWidth * orvtest::kHeight - 320 * 240);
}

// A destination of several megabytes, larger than a second-level cache, is
// written past the cache in whole 64-byte lines.
TEST_F(ReadbackTest, ADestinationLargerThanTheCacheReadsEveryPixelRight) { CheckLargeDestination(); }

// Fault mended: rectangles anywhere in the 32-bit range, clipped to the
// window before GL sees them; what lies outside reads 0.
TEST_F(ReadbackTest, RectanglesFarOutsideTheWindowReadZero) {
  Paint(0, 0, orvtest::kWidth, orvtest::kHeight, 255, 255, 255);
  struct Case {
    std::int32_t x, y, width, height;
    int inside;  // pixels of the rectangle inside the window
  } cases[] = {
      {0, 2147480000, 1, 10000, 0},        // the top edge past INT32_MAX
      {0, 2147483000, 4, 1000, 0},
      {2147483000, 0, 1000, 4, 0},
      {-2147483647 - 1, 0, 4, 4, 0},
      {0, -2147483647 - 1, 4, 4, 0},
      {-2147483000, -2147483000, 2147483000 + 2, 2147483000 + 2, 0},  // too large: not read
      {2147483647, 2147483647, 1, 1, 0},  // x + width wraps in 32 bits
      {630, 470, 20, 20, 100},             // reaches past the top-right corner
      {-5, -5, 10, 10, 25},                // and past the bottom-left one
  };
  const std::array<int, 2> client = ClientSize();  // 640 x 480, or a little less inside a Windows frame
  cases[7].inside = std::max(0, client[0] - 630) * std::max(0, client[1] - 470);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    const std::uint64_t count = std::uint64_t(c.width) * std::uint64_t(c.height);
    if (count * 3 > 0xFFFFFFFFu) {  // no destination this large exists: nothing written
      std::vector<std::uint16_t> guard(16, kGuard);
      lib.ReadRect(c.x, c.y, c.width, c.height, 0, guard.data());
      EXPECT_EQ(guard, std::vector<std::uint16_t>(16, kGuard));
      continue;
    }
    std::vector<std::uint16_t> pixels;
    ASSERT_TRUE(ReadGuarded(c.x, c.y, c.width, c.height, pixels));
    const auto white = static_cast<int>(std::count(pixels.begin(), pixels.end(), std::uint16_t{0xFFFF}));
    EXPECT_EQ(white, c.inside);
    EXPECT_EQ(static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), std::uint16_t{0})),
              pixels.size() - static_cast<std::size_t>(c.inside));
  }
}

// Fault mended: whatever pixel-pack state the host left set, ReadRect reads
// the right pixels into the destination alone and leaves the state as it was.
TEST_F(ReadbackTest, HostPackStateChangesNothingRead) {
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 8; ++y) Paint(x, y, 1, 1, (x * 8) & 0xFF, (y * 32) & 0xFF, (x * y) & 0xFF);
  std::vector<std::vector<std::uint16_t>> expected;
  for (int width : {3, 4, 17}) {
    std::vector<std::uint16_t> rows;
    for (int r = 0; r < 4; ++r)
      for (int i = 0; i < width; ++i) rows.push_back(Expected565(1 + i, 2 + 3 - r));
    expected.push_back(rows);
  }
  for (const orvtest::HostPackState &host : orvtest::HostPackStates()) {
    SCOPED_TRACE(host.name);
    orvtest::SetPackState(host.values);
    const std::vector<GLint> before = orvtest::PackStateNow();
    std::vector<std::vector<std::uint16_t>> read;
    bool guarded = true;
    for (int width : {3, 4, 17}) {
      std::vector<std::uint16_t> pixels;
      guarded = ReadGuarded(1, 2, width, 4, pixels) && guarded;
      read.push_back(pixels);
    }
    const std::vector<GLint> after = orvtest::PackStateNow();
    orvtest::ResetPackState();
    EXPECT_TRUE(guarded) << "written outside the destination";
    EXPECT_EQ(read, expected);
    EXPECT_EQ(after, before);
  }
}

// The conversion itself, form by form (each limited to in turn, as the
// processor runs it) and with plain and non-temporal stores: rows of every
// width up to 100 and a few wide ones, starting at every 2-byte place within
// a 64-byte line, each pixel where it belongs and nothing written beside
// the rows. The streamed stores need whole aligned groups, so a wrong head,
// group or tail shows at some width and place.
TEST(ReadbackConversion, EveryFormAndStoreKindWritesEachRowExactly) {
  using draw::RowForm;
  const struct {
    const char *name;
    bool bgra;
    RowForm form;
  } forms[] = {
      {"BGRA, AVX-512", true, RowForm::kAvx512}, {"BGRA, AVX2", true, RowForm::kAvx2},
      {"BGRA, SSE2", true, RowForm::kSse2},      {"BGRA, scalar", true, RowForm::kScalar},
      {"RGB, SSSE3", false, RowForm::kSsse3},    {"RGB, scalar", false, RowForm::kScalar},
  };
  std::vector<int> widths;
  for (int w = 1; w <= 100; ++w) widths.push_back(w);
  for (int w : {127, 128, 129, 255, 256, 1000, 4001}) widths.push_back(w);
  constexpr int kRows = 3, kGap = 5, kLinePixels = 32;
  std::mt19937 random(22);
  std::vector<std::uint8_t> strip(4001u * 4u * kRows);
  for (std::uint8_t &byte : strip) byte = static_cast<std::uint8_t>(random());
  int ran = 0;
  for (const auto &f : forms) {
    const draw::RowForms inForce = draw::LimitRowForms(f.form);
    if ((f.bgra ? inForce.bgra : inForce.rgb) != f.form) continue;  // the processor lacks it
    ++ran;
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (stream ? ", streamed" : ", plain"));
      std::size_t wrong = 0;
      for (const int width : widths) {
        draw::StripPlan plan = draw::PlanStrips(f.bgra, width, kRows, 0);
        plan.stream = stream;
        const std::int64_t stride = width + kGap;
        const std::size_t pixels = static_cast<std::size_t>(stride * kRows + kLinePixels);
        std::vector<std::uint16_t> storage(pixels + 2 * kLinePixels, kGuard);
        // On a 64-byte line, whatever the allocator gave.
        std::uint16_t *const line = storage.data() + (kLinePixels - reinterpret_cast<std::uintptr_t>(storage.data()) %
                                                                        64 / 2) % kLinePixels;
        for (int offset = 0; offset < kLinePixels; ++offset) {
          std::fill(storage.begin(), storage.end(), kGuard);
          std::uint16_t *const top = line + offset;
          draw::ConvertStrip(plan, strip.data(), width, kRows, top + (kRows - 1) * stride, stride);
          draw::EndStrips(plan);
          for (std::size_t i = 0; i < storage.size(); ++i) {
            const std::int64_t at = static_cast<std::int64_t>(storage.data() + i - top);
            const std::int64_t row = at >= 0 ? at / stride : -1, column = at >= 0 ? at % stride : -1;
            std::uint16_t expected = kGuard;
            if (row >= 0 && row < kRows && column < width) {
              // Destination row r is strip row kRows - 1 - r (the strip is bottom row first).
              const std::int64_t source = ((kRows - 1 - row) * width + column) * plan.bytesPerPixel;
              const std::uint8_t *p = &strip[static_cast<std::size_t>(source)];
              const int r = f.bgra ? p[2] : p[0], g = p[1], b = f.bgra ? p[0] : p[2];
              expected = static_cast<std::uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
            }
            if (storage[i] != expected && wrong++ < 5)
              ADD_FAILURE() << "width " << width << ", offset " << offset << ": pixel " << at << " (row " << row
                            << ", column " << column << ") is " << storage[i] << ", not " << expected;
          }
        }
      }
      EXPECT_EQ(wrong, 0u);
    }
  }
  draw::LimitRowForms(RowForm::kAvx512);
  EXPECT_GE(ran, 2) << "the scalar forms run everywhere";
}

}  // namespace
