// What the options change in a whole host session on real GL: nothing at all
// without options (log and GL calls as without a file), the swap interval
// read back from GLX, the anisotropy parameter read back and its call after
// the four texture parameters, a grazing floor rendered differently, and a
// windowed set of an extra mode of any size.
#include <gtest/gtest.h>

#include <GL/glx.h>

#include <algorithm>
#include <iterator>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gl_recorder.h"
#include "host_records.h"
#include "library.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

constexpr GLenum kTextureMaxAnisotropy = 0x84FE;
constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF;
constexpr int kSize = 256;

// A 64 x 64 texture of thin stripes, which a floor seen at a grazing angle
// blurs to grey unless filtered anisotropically.
std::vector<std::uint8_t> StripeTexels() {
  std::vector<std::uint8_t> texels(64 * 64 * 4);
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) {
      const std::uint8_t value = ((i / 2 + j / 2) % 2) != 0 ? 255 : 0;
      std::uint8_t *texel = &texels[static_cast<std::size_t>(i * 64 + j) * 4];
      texel[0] = value;
      texel[1] = static_cast<std::uint8_t>(255 - value);
      texel[2] = value;
      texel[3] = 255;
    }
  return texels;
}

// The current drawable's swap interval, read back through GLX_MESA_swap_control:
// Mesa's software rasteriser has no GLX_SWAP_INTERVAL_EXT drawable attribute
// (its query of it crashes), while the MESA query answers for every driver.
// Looked up before any recording starts.
using GetSwapInterval = int (*)();
GetSwapInterval gGetSwapInterval = nullptr;
unsigned SwapInterval() { return gGetSwapInterval != nullptr ? static_cast<unsigned>(gGetSwapInterval()) : 99u; }

struct SessionResult {
  std::vector<std::string> log;
  std::vector<std::string> calls;
  std::vector<std::uint16_t> pixels;
  GLfloat anisotropy = -1.0f;       // the texture's parameter after its upload
  GLfloat driverAnisotropy = -1.0f;  // the driver's largest
  unsigned swapInterval = 99;
  bool setModeOk = false;
};

void SetVariable(const char *name, const char *value) {
  if (value != nullptr) setenv(name, value, 1);
  else unsetenv(name);
}

// A host session as the reference host drives one, in a directory of its
// own with `options` as orvane_gl.ini (none when null), of `width` x
// `height`: mode list, windowed set, trilinear filtering, one textured
// floor seen at a grazing angle, a readback, two frames and the shutdown.
SessionResult RunSession(const char *options, int width = kSize, int height = kSize, int modeSets = 1) {
  SessionResult result;
  orvtest::ScopedTempDir dir;
  if (options != nullptr) orvtest::WriteFile(dir.File("orvane_gl.ini"), options);
  orvtest::TestWindow window(width, height);
  EXPECT_TRUE(window.ok());
  orvtest::Library lib;
  EXPECT_TRUE(lib.Load()) << lib.error;
  if (lib.handle == nullptr) return result;
  glrec::Start();
  lib.Init(0);
  ModeEntry *first = nullptr;
  std::int32_t count = 0;
  lib.GetModeList(&first, &count);
  HostVideoRecord video = orvtest::VideoRecord(window.window(), width, height, true, first->bytesPerPixel);
  for (int i = 0; i < modeSets; ++i) result.setModeOk = first->setMode(&video) == 1;
  // The cache holds the record until Shutdown flushes it.
  const std::vector<std::uint8_t> texels = StripeTexels();
  TextureRecord texture{};
  if (result.setModeOk) {
    result.swapInterval = SwapInterval();
    glGetFloatv(kMaxTextureMaxAnisotropy, &result.driverAnisotropy);
    lib.SetSpecialState(SPECIAL_FILTER_MODE, FILTER_TRILINEAR);
    const ClearColorRecord black{0, 0, 0, 1};
    lib.ClearBuffer(1, 1, &black);
    texture.format = TEX_RGBA;
    texture.data = texels.data();
    texture.flags = TEX_WRAP_S | TEX_WRAP_T;
    texture.width = 64;
    texture.height = 64;
    lib.SetTexture(&texture);
    glGetTexParameterfv(GL_TEXTURE_2D, kTextureMaxAnisotropy, &result.anisotropy);
    // Without a camera the view looks along +z: a floor 10 units below the
    // eye from 1 to 400 units ahead, its texture repeated 100 times.
    const SurfaceRecord surface{0, 255, 255, 255, 255};
    PolyVertex floor[4] = {{-40, -10, 0, 1, 0, 0}, {40, -10, 0, 1, 8, 0}, {40, -10, 0, 400, 8, 100}, {-40, -10, 0, 400, 0, 100}};
    lib.DrawPolygon(&surface, floor, 4, DRAW_DEPTH_WRITE);
    result.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    lib.ReadRect(0, 0, width, height, 0, result.pixels.data());
    lib.FinishUpdate(0);
    lib.FinishUpdate(0);
  }
  lib.Shutdown();
  glrec::Stop();
  result.calls = glrec::Calls();
  lib.Unload();
  // The statistics line holds the time the frames took.
  for (std::string line : orvtest::LogLines(dir)) {
    if (line.rfind("Nb frames:", 0) == 0) line = line.substr(0, line.find(';'));
    result.log.push_back(line);
  }
  return result;
}

class SessionOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orvtest::DisplayAvailable()) << "no X display";
    gGetSwapInterval = reinterpret_cast<GetSwapInterval>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte *>("glXGetSwapIntervalMESA")));
    Clear();
  }
  void TearDown() override { Clear(); }
  static void Clear() {
    for (const char *name : {"ORVANE_GL_MODES", "ORVANE_GL_VSYNC", "ORVANE_GL_ANISOTROPY", "ORVANE_GL_FULLSCREEN", "ORVANE_GL_SCALING",
                             "ORVANE_GL_SCALING_FILTER", "ORVANE_GL_RENDER_SCALE", "ORVANE_GL_MSAA", "ORVANE_GL_MAX_FPS"})
      SetVariable(name, nullptr);
  }
};

// The default session is the same call for call and line for line with no
// file, an empty one, one of comments and an empty section, and level 1.
TEST_F(SessionOptions, WithoutOptionsTheLogAndTheGlCallsAreUnchanged) {
  const SessionResult plain = RunSession(nullptr);
  ASSERT_TRUE(plain.setModeOk);
  ASSERT_GT(plain.calls.size(), 50u);
  ASSERT_GT(plain.log.size(), 10u);
  for (const char *options : {"", "# vsync = off\n\n[renderer]\n; anisotropy = 16\n"}) {
    SCOPED_TRACE(options);
    const SessionResult same = RunSession(options);
    EXPECT_EQ(same.log, plain.log);
    EXPECT_EQ(same.calls, plain.calls);
    EXPECT_EQ(same.pixels, plain.pixels);
  }
  const SessionResult levelOne = RunSession("anisotropy = 1\n");
  EXPECT_EQ(levelOne.calls, plain.calls) << "level 1 adds no GL call";
  EXPECT_EQ(levelOne.pixels, plain.pixels);
  ASSERT_EQ(levelOne.log.size(), plain.log.size() + 1);
  EXPECT_EQ(levelOne.log[1], "Option: anisotropy = 1");
}

// The players' display at the values that need no frame of the library's
// own (full screen on the desktop in a windowed session, scale 1, no
// multisampling, no cap) changes the log by its option lines alone: the GL
// calls and the pixels are those of a session without options.
TEST_F(SessionOptions, DisplayOptionsThatNeedNoFrameChangeOnlyTheLog) {
  const SessionResult plain = RunSession(nullptr);
  ASSERT_TRUE(plain.setModeOk);
  const SessionResult neutral = RunSession(
      "fullscreen = desktop\nscaling = integer\nscaling_filter = nearest\nrender_scale = 1\nmsaa = off\nmax_fps = off\n");
  ASSERT_TRUE(neutral.setModeOk);
  EXPECT_EQ(neutral.calls, plain.calls);
  EXPECT_EQ(neutral.pixels, plain.pixels);
  std::vector<std::string> expected = plain.log;
  expected.insert(expected.begin() + 1, {"Option: fullscreen = desktop", "Option: scaling = integer", "Option: scaling_filter = nearest",
                                         "Option: render_scale = 1", "Option: msaa = off", "Option: max_fps = off"});
  EXPECT_EQ(neutral.log, expected);
}

TEST_F(SessionOptions, AnisotropyIsSetAfterTheFourParametersUpToTheDriversLargest) {
  const SessionResult plain = RunSession(nullptr);
  ASSERT_TRUE(plain.setModeOk);
  if (plain.driverAnisotropy <= 1.0f) GTEST_SKIP() << "the driver has no anisotropic filtering";
  EXPECT_EQ(plain.anisotropy, 1.0f) << "a new texture's own level";

  const SessionResult four = RunSession("anisotropy = 4\n");
  EXPECT_EQ(four.anisotropy, 4.0f);
  std::vector<std::string> parameters;
  for (const std::string &call : four.calls)
    if (call.rfind("glTexParameterf(0xDE1", 0) == 0) parameters.push_back(call);
  EXPECT_EQ(parameters, (std::vector<std::string>{"glTexParameterf(0xDE1, 0x2802, 10497)", "glTexParameterf(0xDE1, 0x2803, 10497)",
                                                  "glTexParameterf(0xDE1, 0x2800, 9729)", "glTexParameterf(0xDE1, 0x2801, 9987)",
                                                  "glTexParameterf(0xDE1, 0x84FE, 4)"}));
  // One extension query and one query of the largest level at the mode set.
  const auto largestQueries = [](const SessionResult &session) {
    std::size_t queries = 0;
    for (const std::string &call : session.calls) queries += call == "glGetFloatv(0x84FF)";
    return queries;
  };
  EXPECT_EQ(largestQueries(four), largestQueries(plain) + 1);
  EXPECT_EQ(four.calls.size(), plain.calls.size() + 3) << "glGetString(GL_EXTENSIONS), glGetFloatv and the parameter";

  // The level the driver really takes is logged.
  const SessionResult most = RunSession("anisotropy = 1024\n");
  EXPECT_EQ(most.anisotropy, plain.driverAnisotropy);
  const std::string lowered = "Option: anisotropy = " + std::to_string(static_cast<int>(plain.driverAnisotropy)) +
                              " (the driver's largest; 1024 was asked for)";
  EXPECT_EQ(std::count(most.log.begin(), most.log.end(), lowered), 1) << lowered;
  EXPECT_EQ(std::count(four.log.begin(), four.log.end(), lowered), 0);

  // At a grazing angle the stripes stay sharper: many floor pixels differ.
  const SessionResult sharp = RunSession("anisotropy = 16\n");
  ASSERT_EQ(sharp.pixels.size(), plain.pixels.size());
  int differing = 0, floorPixels = 0;
  for (std::size_t i = 0; i < plain.pixels.size(); ++i) {
    floorPixels += plain.pixels[i] != 0;
    differing += sharp.pixels[i] != plain.pixels[i];
  }
  EXPECT_GT(floorPixels, kSize * kSize / 4);
  EXPECT_GT(differing, floorPixels / 10) << differing << " of " << floorPixels << " floor pixels differ";
}

std::vector<std::string> SwapCalls(const SessionResult &session) {
  std::vector<std::string> calls;
  for (const std::string &call : session.calls)
    if (call.rfind("glXSwapInterval", 0) == 0 || call.rfind("glXGetProcAddress", 0) == 0 ||
        call.rfind("glXQueryExtensionsString", 0) == 0)
      calls.push_back(call);
  return calls;
}

constexpr char kVsyncIgnored[] = "Option: vsync ignored (the driver has no swap control)";

std::size_t Count(const std::vector<std::string> &lines, const std::string &line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Each successful mode set sets the interval; unset, nothing is asked of
// GLX. Through the recorder's stand-in for a driver with swap control the
// interval passed is seen at each set.
TEST_F(SessionOptions, VsyncSetsTheSwapIntervalAtEveryModeSetAndUnsetMakesNoCall) {
  glrec::SetSwapControlStandIn(true);
  const SessionResult plain = RunSession(nullptr, kSize, kSize, 2);
  ASSERT_TRUE(plain.setModeOk);
  EXPECT_EQ(SwapCalls(plain), std::vector<std::string>{});
  EXPECT_EQ(glrec::StandInSwapInterval(), -1);

  for (const auto &[options, interval] : {std::pair{"vsync = off\n", 0}, std::pair{"vsync = ON\n", 1}}) {
    SCOPED_TRACE(options);
    glrec::SetSwapControlStandIn(true);
    const SessionResult session = RunSession(options, kSize, kSize, 2);
    ASSERT_TRUE(session.setModeOk);
    const std::string set = "glXSwapIntervalMESA(" + std::to_string(interval) + ")";
    const std::vector<std::string> once = {"glXQueryExtensionsString()", "glXGetProcAddressARB(glXSwapIntervalMESA)", set};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(SwapCalls(session), twice);
    EXPECT_EQ(glrec::StandInSwapInterval(), interval);
    // After everything else the mode set does.
    const auto last = std::find(session.calls.rbegin(), session.calls.rend(), set);
    ASSERT_NE(last, session.calls.rend());
    EXPECT_EQ(*std::prev(last.base(), 4), "glClear(0x4100)");
    EXPECT_EQ(session.log[1], std::string("Option: vsync = ") + (interval != 0 ? "on" : "off"));
    EXPECT_EQ(session.log.size(), plain.log.size() + 1);
  }
  glrec::SetSwapControlStandIn(false);

  SetVariable("ORVANE_GL_VSYNC", "on");
  glrec::SetSwapControlStandIn(true);
  const SessionResult overridden = RunSession("vsync = off\n");
  EXPECT_EQ(overridden.log[1], "Option: vsync = on (from ORVANE_GL_VSYNC)");
  EXPECT_EQ(glrec::StandInSwapInterval(), 1);
  glrec::SetSwapControlStandIn(false);
}

// The driver itself: where it lists swap control the interval reads back,
// otherwise the whole load gives one line for it. (Mesa's software
// rasteriser on the test server's screen lists neither extension.)
TEST_F(SessionOptions, VsyncOnTheRealDriverReadsBackOrIsReportedOnce) {
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string extensions = glXQueryExtensionsString(display, DefaultScreen(display));
  XCloseDisplay(display);
  const bool listed = extensions.find("GLX_MESA_swap_control") != std::string::npos ||
                      extensions.find("GLX_EXT_swap_control") != std::string::npos;
  for (unsigned interval : {0u, 1u}) {
    const SessionResult session = RunSession(interval != 0 ? "vsync = on\n" : "vsync = off\n", kSize, kSize, 2);
    ASSERT_TRUE(session.setModeOk);
    if (!listed) {
      EXPECT_EQ(Count(session.log, kVsyncIgnored), 1u) << "one line for both mode sets";
      EXPECT_EQ(Count(session.calls, "glXQueryExtensionsString()"), 2u);
    } else {
      EXPECT_EQ(Count(session.log, kVsyncIgnored), session.swapInterval == interval ? 0u : 1u);
    }
  }
}

// Windowed, any size of the option works, also one the display does not offer.
TEST_F(SessionOptions, AWindowedSetOfAnExtraModeOfAnySize) {
  SetVariable("ORVANE_GL_MODES", "300x700");
  const SessionResult tall = RunSession(nullptr, 300, 700);
  ASSERT_TRUE(tall.setModeOk);
  EXPECT_EQ(tall.log[1], "Option: modes = 300x700 (from ORVANE_GL_MODES)");
  EXPECT_EQ(tall.log[11], "Mode: 300x700");
  bool viewport = false;
  for (const std::string &call : tall.calls) viewport |= call == "glViewport(0, 0, 300, 700)";
  EXPECT_TRUE(viewport);
  int rows = 0;
  for (int row = 0; row < 700; ++row) rows += tall.pixels[static_cast<std::size_t>(row) * 300 + 150] != 0;
  EXPECT_GT(rows, 100) << "rows of the floor";
}

}  // namespace
