// The offscreen frame of render_scale and msaa, windowed, on real GL: smooth
// edges and otherwise the scale-1 picture, ReadRect in mode pixels as the
// mean of the frame pixels each covers, the fade's alpha as at scale 1, lines
// one mode pixel wide, a host's own GL calls landing in the frame, and mode
// sets that remake the frame and leave no GL object behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "gl_recorder.h"  // only where ORV_GL_RECORDER records GL calls
#include "present_fixture.h"

namespace {

using orvtest::Channels;
using orvtest::FrameSession;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::array<std::uint8_t, 4> kWhite = {255, 255, 255, 255};

// A white triangle on black whose three edges all slant.
std::vector<std::uint16_t> TriangleScene(FrameSession &session) {
  session.Clear(0, 0, 0);
  session.Polygon({{100, 100}, {540, 160}, {260, 420}}, kWhite);
  return session.ReadAll();
}

bool SessionOk(FrameSession &session) { return session.ok() && session.lib.handle != nullptr; }

// The options that draw into a multisampled frame are skipped where the
// driver has none.
bool Multisampled(const std::string &options) { return options.find("msaa") != std::string::npos; }

struct SmoothCase {
  const char *options;
  int scale;  // frame pixels per mode pixel
};
constexpr SmoothCase kSmoothCases[] = {
    {"render_scale = 2\n", 2}, {"render_scale = 3\n", 3}, {"render_scale = 4\n", 4}, {"msaa = 4\n", 1},
    {"render_scale = 2\nmsaa = 4\n", 2}};

// Edge pixels take values between black and white, where the scale-1 frame
// has none; every other pixel is the scale-1 pixel exactly, and each edge
// pixel lies within the values of its scale-1 neighbours (a bound that holds
// whatever rasterisation rules the GL chose within its latitude).
TEST(OffscreenFrame, EdgesAreSmoothAndTheRestIsTheScaleOneFrame) {
  ASSERT_TRUE(orvtest::DisplayAvailable());
  std::vector<std::uint16_t> plain;
  {
    FrameSession session("");
    ASSERT_TRUE(SessionOk(session));
    EXPECT_EQ(orvtest::BoundFramebuffer(), 0) << "no option: the window's own buffer";
    plain = TriangleScene(session);
  }
  const auto red = [](std::uint16_t pixel) { return Channels(pixel).r; };
  int plainEdges = 0;
  for (std::uint16_t pixel : plain) plainEdges += red(pixel) != 0 && red(pixel) != 248;
  ASSERT_EQ(plainEdges, 0) << "a flat, aliased triangle";
  for (const SmoothCase &test : kSmoothCases) {
    SCOPED_TRACE(test.options);
    FrameSession session(test.options);
    ASSERT_TRUE(SessionOk(session));
    if (Multisampled(test.options) && orvtest::MaxSamples() < 2) {
      std::printf("skipped %s: the driver has no multisampling\n", test.options);
      continue;
    }
    const orvtest::FrameBufferInfo frame = orvtest::BoundColorBuffer();
    EXPECT_EQ(frame.width, kWidth * test.scale);
    EXPECT_EQ(frame.height, kHeight * test.scale);
    const std::vector<std::uint16_t> smooth = TriangleScene(session);
    int edges = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
        int lo = 255, hi = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = std::clamp(x + dx, 0, kWidth - 1), ny = std::clamp(y + dy, 0, kHeight - 1);
            const int v = red(plain[static_cast<std::size_t>(ny) * kWidth + nx]);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
        const int v = red(smooth[i]);
        if (lo == hi) {
          ASSERT_EQ(smooth[i], plain[i]) << "pixel " << x << ", " << y << " away from an edge";
        } else {
          ASSERT_GE(v, lo) << x << ", " << y;
          ASSERT_LE(v, hi) << x << ", " << y;
        }
        edges += v != 0 && v != 248;
      }
    // The three edges cross about 700 pixel rows and columns in all.
    EXPECT_GT(edges, 300) << "pixels with values between the triangle and the background";
  }
}

// The host reads the frame itself (its GL calls see the offscreen frame) and
// averages each mode pixel's frame pixels; ReadRect gives those means as
// RGB565, top row first, and 0 outside the mode.
TEST(OffscreenFrame, ReadRectGivesTheMeanOfTheFramePixelsOfEachModePixel) {
  ASSERT_TRUE(orvtest::DisplayAvailable());
  for (int scale : {2, 3}) {
    SCOPED_TRACE(scale);
    FrameSession session("render_scale = " + std::to_string(scale) + "\n");
    ASSERT_TRUE(SessionOk(session));
    session.Clear(0.1f, 0.2f, 0.3f);
    session.Polygon({{90, 80}, {170, 95}, {120, 140}}, {250, 120, 40, 255});
    const int x = 85, y = 75, width = 90, height = 70;
    std::vector<GLubyte> frame(static_cast<std::size_t>(width * scale) * static_cast<std::size_t>(height * scale) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x * scale, y * scale, width * scale, height * scale, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const std::vector<std::uint16_t> read = session.Read(x, y, width, height);
    std::set<std::uint16_t> values;
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column) {
        int mean[3] = {0, 0, 0};
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
              sum += frame[((static_cast<std::size_t>(row * scale + dy) * width * scale) + column * scale + dx) * 4 + c];
          mean[c] = (2 * sum + scale * scale) / (2 * scale * scale);
        }
        const std::uint16_t expected =
            static_cast<std::uint16_t>(((mean[0] & 0xF8) << 8) | ((mean[1] & 0xFC) << 3) | (mean[2] >> 3));
        const std::size_t at = static_cast<std::size_t>(height - 1 - row) * width + column;
        ASSERT_EQ(read[at], expected) << "mode pixel " << x + column << ", " << y + row;
        values.insert(expected);
      }
    EXPECT_GT(values.size(), 4u) << "the rectangle holds edge pixels of mixed values";

    // Clipped to the mode, not to the frame: beyond 640 x 480 reads 0.
    const std::vector<std::uint16_t> all = session.ReadAll();
    const std::vector<std::uint16_t> corner = session.Read(600, 440, 80, 80);
    for (int row = 0; row < 80; ++row)
      for (int column = 0; column < 80; ++column) {
        const int windowX = 600 + column, windowY = 519 - row;
        const std::uint16_t expected =
            windowX < kWidth && windowY < kHeight ? all[static_cast<std::size_t>(kHeight - 1 - windowY) * kWidth + windowX] : 0;
        ASSERT_EQ(corner[static_cast<std::size_t>(row) * 80 + column], expected) << windowX << ", " << windowY;
      }
  }
}

// A sprite behind the right edge of a wall: 8 x 8 mode samples around its
// centre decide its alpha, so every frame gives the scale-1 picture.
TEST(OffscreenFrame, TheFadeCountsModePixelsAsAtScaleOne) {
  ASSERT_TRUE(orvtest::DisplayAvailable());
  // The wall covers the mode columns left of each of these.
  const int walls[] = {318, 320, 330};
  const char *frames[] = {"", "render_scale = 2\n", "render_scale = 3\n", "msaa = 4\n"};
  std::vector<int> plainRed;
  for (const char *options : frames) {
    SCOPED_TRACE(options);
    FrameSession session(options);
    ASSERT_TRUE(SessionOk(session));
    if (Multisampled(options) && orvtest::MaxSamples() < 2) continue;
    for (std::size_t w = 0; w < std::size(walls); ++w) {
      session.Clear(0, 0, 0);
      const double right = walls[w];
      session.Polygon({{0, 200}, {right, 200}, {right, 280}, {0, 280}},
                      {0, 0, 255, 255}, 1.0f);
      // The reference point, the middle of vertices 0 and 2, is at mode
      // (320.5, 240.5): the block covers columns 316 to 323.
      session.Polygon({{300, 220}, {341, 220}, {341, 261}, {300, 261}}, kWhite, 2.0f,
                      BLEND_TRANSLUCENT | DRAW_MODULATE | DRAW_NO_TEXTURE | DRAW_OCCLUSION_FADE);
      const int red = Channels(session.Read(335, 240, 1, 1)[0]).r;
      if (options[0] == '\0') {
        plainRed.push_back(red);
      } else {
        EXPECT_EQ(red, plainRed[w]) << "wall to " << walls[w];
      }
    }
  }
  ASSERT_EQ(plainRed.size(), 3u);
  // Visible shares 48/64, 32/64 and none: alpha 0.75, 0.5, not drawn.
  EXPECT_NEAR(plainRed[0], 0.75 * 255, 9);
  EXPECT_NEAR(plainRed[1], 0.5 * 255, 9);
  EXPECT_EQ(plainRed[2], 0);
}

// ClipRect's rectangle is in mode pixels at every scale: a polygon larger
// than its view fills exactly that rectangle, as at scale 1.
TEST(OffscreenFrame, ClipRectsAreInModePixels) {
  ASSERT_TRUE(orvtest::DisplayAvailable());
  std::vector<std::uint16_t> plain;
  for (const char *options : {"", "render_scale = 2\n", "render_scale = 3\n"}) {
    SCOPED_TRACE(options);
    FrameSession session(options);
    ASSERT_TRUE(SessionOk(session));
    session.Clear(0, 0, 0);
    // Host rows 60 to 219 (top-left origin) are window rows 260 to 419.
    session.lib.ClipRect(100, 60, 300, 220, 0.9f);
    session.Polygon({{-5000, -5000}, {5000, -5000}, {5000, 5000}, {-5000, 5000}}, kWhite);
    const std::vector<std::uint16_t> frame = session.ReadAll();
    if (options[0] == '\0') {
      plain = frame;
      const auto at = [&plain](int x, int y) { return plain[static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x]; };
      ASSERT_EQ(at(100, 260), 0xFFFF);
      ASSERT_EQ(at(299, 419), 0xFFFF);
      ASSERT_EQ(at(99, 260), 0);
      ASSERT_EQ(at(300, 419), 0);
      ASSERT_EQ(at(100, 259), 0);
      ASSERT_EQ(at(299, 420), 0);
    } else {
      EXPECT_EQ(frame, plain);
    }
  }
}

// A 2D line is as wide as a mode pixel: its column sums to one line's worth
// of colour, where a line one frame pixel wide would give a half.
TEST(OffscreenFrame, LinesStayOneModePixelWide) {
  ASSERT_TRUE(orvtest::DisplayAvailable());
  for (const char *options : {"", "render_scale = 2\n", "render_scale = 4\n"}) {
    SCOPED_TRACE(options);
    FrameSession session(options);
    ASSERT_TRUE(SessionOk(session));
    session.Clear(0, 0, 0);
    // Draw2DLine's y grows downwards: y = -0.25 is window row 300 (centre 300.0 up to 300.5).
    const PolyVertex from{-0.5f, -60.25f / 240.0f, 0, 0, 0, 0};
    const PolyVertex to{0.5f, -60.25f / 240.0f, 0, 0, 0, 0};
    session.lib.Draw2DLine(&from, &to, 0xFF00FF00u);
    const std::vector<std::uint16_t> column = session.Read(320, 296, 1, 9);
    int green = 0;
    for (std::uint16_t pixel : column) green += Channels(pixel).g;
    EXPECT_GE(green, 240) << "one line's worth of green in the column";
    EXPECT_LE(green, 2 * 252) << "and not much more";
  }
}

// The host's own GL calls draw into the frame too, and only FinishUpdate
// shows it; msaa gives a multisampled frame of at most the samples asked.
TEST(OffscreenFrame, AHostsOwnGlCallsDrawIntoTheFrame) {
  ASSERT_TRUE(orvtest::DisplayAvailable());
  for (const char *options : {"render_scale = 2\n", "msaa = 4\n"}) {
    SCOPED_TRACE(options);
    FrameSession session(options);
    ASSERT_TRUE(SessionOk(session));
    if (Multisampled(options) && orvtest::MaxSamples() < 2) continue;
    EXPECT_NE(orvtest::BoundFramebuffer(), 0);
    const orvtest::FrameBufferInfo frame = orvtest::BoundColorBuffer();
    if (Multisampled(options)) {
      EXPECT_GE(frame.samples, 2);
      EXPECT_LE(frame.samples, 4);
    } else {
      EXPECT_EQ(frame.samples, 0);
    }
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(session.Read(10, 10, 1, 1)[0], 0x07E0);
    session.lib.FinishUpdate(0);
    EXPECT_NE(orvtest::BoundFramebuffer(), 0) << "drawing goes on in the frame after the present";
  }
}

// max_fps: FinishUpdate returns no sooner than one period after the previous
// one returned, on the window's own path and on the offscreen frame's. Only
// the lower bound is checked: how much later a loaded machine wakes the
// program is the benchmark's to report.
TEST(OffscreenFrame, MaxFpsSpacesFinishUpdateByAtLeastThePeriod) {
  ASSERT_TRUE(orvtest::DisplayAvailable());
  using Clock = std::chrono::steady_clock;
  for (const char *options : {"max_fps = 50\n", "max_fps = 50\nrender_scale = 2\n"}) {
    SCOPED_TRACE(options);
    FrameSession session(options);
    ASSERT_TRUE(SessionOk(session));
    session.lib.FinishUpdate(0);
    Clock::time_point last = Clock::now();
    for (int frame = 0; frame < 5; ++frame) {
      session.Clear(0, 0, 0);
      session.lib.FinishUpdate(0);
      const Clock::time_point now = Clock::now();
      // The library reads its clock just before it returns, this test just
      // after: the two readings may sit a little apart.
      const double milliseconds = std::chrono::duration<double, std::milli>(now - last).count();
      EXPECT_GE(milliseconds, 20.0 - 0.5) << "frame " << frame;
      last = now;
    }
  }
}

#if ORV_GL_RECORDER
// The framebuffer objects and renderbuffers the library makes, counted
// through the recorder.
int Count(const std::vector<std::string> &calls, const std::string &prefix) {
  int count = 0;
  for (const std::string &call : calls) count += call.rfind(prefix, 0) == 0;
  return count;
}
#endif

// A hundred mode sets of two sizes: each frame has the mode's size times the
// scale, the GL holds only the current one, and at Shutdown every object the
// library made has been deleted.
TEST(OffscreenFrame, ModeSetsRemakeTheFrameAndLeaveNoObjectBehind) {
  ASSERT_TRUE(orvtest::DisplayAvailable());
  FrameSession session("render_scale = 2\n");
  ASSERT_TRUE(SessionOk(session));
#if ORV_GL_RECORDER
  glrec::Start();
#endif
  for (int i = 0; i < 100; ++i) {
    const int width = i % 2 == 0 ? 320 : 640;
    const int height = i % 2 == 0 ? 240 : 480;
    ASSERT_EQ(session.SetMode(width, height, true), 1);
    const orvtest::FrameBufferInfo frame = orvtest::BoundColorBuffer();
    ASSERT_EQ(frame.width, 2 * width);
    ASSERT_EQ(frame.height, 2 * height);
  }
  using IsObject = GLboolean(APIENTRY *)(GLuint);
  const auto isFramebuffer = orvtest::GlEntry<IsObject>("glIsFramebuffer");
  const auto isRenderbuffer = orvtest::GlEntry<IsObject>("glIsRenderbuffer");
  int framebuffers = 0, renderbuffers = 0;
  for (GLuint name = 1; name < 1000; ++name) {
    framebuffers += isFramebuffer(name);
    renderbuffers += isRenderbuffer(name);
  }
  EXPECT_EQ(framebuffers, 1);
  EXPECT_EQ(renderbuffers, 2) << "colour and depth";
  session.lib.Shutdown();
#if ORV_GL_RECORDER
  glrec::Stop();
  const std::vector<std::string> calls = glrec::Calls();
  // Deleted too: the frame of the set before the recording began.
  EXPECT_EQ(Count(calls, "glGenFramebuffers"), 100);
  EXPECT_EQ(Count(calls, "glDeleteFramebuffers"), 101);
  EXPECT_EQ(Count(calls, "glGenRenderbuffers"), 200);
  EXPECT_EQ(Count(calls, "glDeleteRenderbuffers"), 202);
#endif
  // A mode set after Shutdown makes the frame again.
  ASSERT_EQ(session.SetMode(640, 480, true), 1);
  EXPECT_EQ(orvtest::BoundColorBuffer().width, 1280);
}

#if ORV_GL_RECORDER
// A whole session under stand-in driver texts (null: the driver's own): its
// GL calls, the triangle read back, and the log without its timing line.
struct Recorded {
  std::vector<std::string> calls;
  std::vector<std::uint16_t> pixels;
  std::vector<std::string> log;
};
Recorded RecordSession(const std::string &options, const char *version, const char *extensions) {
  Recorded result;
  glrec::SetVersionOverride(version);
  glrec::SetExtensionsOverride(extensions);
  glrec::Start();
  {
    FrameSession session(options);
    EXPECT_TRUE(SessionOk(session));
    if (SessionOk(session)) result.pixels = TriangleScene(session);
    session.lib.FinishUpdate(0);
    for (const std::string &line : session.Log())
      if (line.rfind("Nb frames:", 0) != 0) result.log.push_back(line);
  }
  glrec::Stop();
  glrec::SetVersionOverride(nullptr);
  glrec::SetExtensionsOverride(nullptr);
  for (const std::string &call : glrec::Calls()) result.calls.push_back(call);
  return result;
}

std::vector<std::string> Without(const std::vector<std::string> &calls, const std::string &prefix) {
  std::vector<std::string> kept;
  for (const std::string &call : calls)
    if (call.rfind(prefix, 0) != 0) kept.push_back(call);
  return kept;
}

// A GL 2.1 without the framebuffer extensions: one line, and the session is
// the one without options but for the two questions that found it out.
TEST(OffscreenFrame, WithoutFramebufferObjectsOneLineAndTheWindowsOwnBuffer) {
  ASSERT_TRUE(orvtest::DisplayAvailable());
  const char *version = "2.1 Mesa";
  const char *extensions = "GL_EXT_bgra GL_ARB_multisample GL_EXT_framebuffer_object";
  const Recorded plain = RecordSession("", version, extensions);
  const Recorded asked = RecordSession("render_scale = 2\nmsaa = 4\n", version, extensions);
  EXPECT_EQ(asked.pixels, plain.pixels);
  EXPECT_EQ(Without(asked.calls, "glGetString"), Without(plain.calls, "glGetString"));
  EXPECT_EQ(asked.calls.size(), plain.calls.size() + 2) << "the version and the extensions, once";
  std::vector<std::string> expected = plain.log;
  expected.insert(expected.begin() + 1, {"Option: render_scale = 2", "Option: msaa = 4"});
  const auto flags = std::find_if(expected.begin(), expected.end(), [](const std::string &line) { return line.rfind("oglflags", 0) == 0; });
  ASSERT_NE(flags, expected.end());
  expected.insert(flags + 1, "Option: render_scale = 2, msaa = 4 ignored (the driver has no framebuffer objects with blits)");
  EXPECT_EQ(asked.log, expected);
}

// Before GL 3.0 the EXT entry points serve, with the same picture.
TEST(OffscreenFrame, AGlBeforeThreeUsesTheExtEntryPoints) {
  ASSERT_TRUE(orvtest::DisplayAvailable());
  const Recorded core = RecordSession("render_scale = 2\n", nullptr, nullptr);
  const Recorded ext = RecordSession("render_scale = 2\n", "2.1 Mesa",
                                     "GL_EXT_bgra GL_EXT_framebuffer_object GL_EXT_framebuffer_blit GL_EXT_framebuffer_multisample");
  EXPECT_EQ(ext.pixels, core.pixels);
  const auto asked = [](const Recorded &session, const std::string &name) {
    return std::count(session.calls.begin(), session.calls.end(), "glXGetProcAddressARB(" + name + ")") > 0;
  };
  EXPECT_TRUE(asked(core, "glBlitFramebuffer"));
  EXPECT_FALSE(asked(core, "glBlitFramebufferEXT"));
  EXPECT_TRUE(asked(ext, "glBlitFramebufferEXT"));
  EXPECT_TRUE(asked(ext, "glRenderbufferStorageMultisampleEXT"));
  EXPECT_FALSE(asked(ext, "glBlitFramebuffer"));
}
#endif

// Each lowering of the options is logged: a frame larger than the GL holds,
// a sample count above the driver's largest.
TEST(OffscreenFrame, WhatTheGlCannotHoldIsLoweredWithALogLine) {
  ASSERT_TRUE(orvtest::DisplayAvailable());
  GLint largest = 0;
  {
    FrameSession probe("modes = 5000x100\nrender_scale = 4\nmsaa = 16\n", 5000, 100);
    ASSERT_TRUE(SessionOk(probe));
    glGetIntegerv(0x84E8, &largest);  // GL_MAX_RENDERBUFFER_SIZE
    const int samples = orvtest::MaxSamples();
    const int scale = std::min(4, static_cast<int>(largest) / 5000);
    if (samples >= 2) {
      EXPECT_EQ(orvtest::BoundColorBuffer().width, 5000 * scale);
      EXPECT_LE(orvtest::BoundColorBuffer().samples, 16);
      EXPECT_GE(orvtest::BoundColorBuffer().samples, std::min(samples, 16));
    }
    const std::vector<std::string> log = probe.Log();
    const auto has = [&](const std::string &start) {
      return std::any_of(log.begin(), log.end(), [&](const std::string &line) { return line.rfind(start, 0) == 0; });
    };
    if (scale < 4) {
      EXPECT_TRUE(has("Option: render_scale = 4 lowered to " + std::to_string(scale) + " for 5000x100 (the GL's largest frame is "));
    }
    EXPECT_TRUE(has(samples >= 2 ? "Option: msaa = 16 uses " : "Option: msaa ignored (the driver has no multisampled framebuffers)"));
  }
}

}  // namespace
