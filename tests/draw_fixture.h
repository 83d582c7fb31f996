// A host's view of the library for the drawing and view tests: the shipped
// library loaded by name in a fresh directory, with a real windowed 640x480
// mode set on a real X window, plus the small pieces of arithmetic the tests
// use to compute expected matrices and pixels on their own.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gl_recorder.h"
#include "library.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "x_window.h"

namespace orvtest {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

// Column-major like GL.
using Mat4 = std::array<double, 16>;

inline constexpr double kPi = 3.14159265358979323846;
inline Mat4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
inline Mat4 Multiply(const Mat4 &a, const Mat4 &b) {
  Mat4 r{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
      r[col * 4 + row] = sum;
    }
  return r;
}
inline Mat4 Scale(double x, double y, double z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }
inline Mat4 Translate(double x, double y, double z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
// Rotation about a coordinate axis (0 = x, 1 = y), right-handed, in degrees.
inline Mat4 Rotate(double degrees, int axis, double sign = 1.0) {
  const double a = degrees * kPi / 180.0 * sign;
  const double c = std::cos(a), s = std::sin(a);
  if (axis == 0) return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}
// The perspective matrix from its definition: f = cot(fovy / 2).
inline Mat4 Perspective(double fovy, double aspect, double zNear, double zFar) {
  const double f = 1.0 / std::tan(fovy * kPi / 360.0);
  return {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (zFar + zNear) / (zNear - zFar), -1,
          0, 0, 2 * zFar * zNear / (zNear - zFar), 0};
}

inline Mat4 GlMatrix(GLenum which) {
  Mat4 m{};
  glGetDoublev(which, m.data());
  return m;
}
inline std::array<GLint, 4> GlViewport() {
  std::array<GLint, 4> v{};
  glGetIntegerv(GL_VIEWPORT, v.data());
  return v;
}

// GL keeps matrices in single precision; compare relative to the element.
inline ::testing::AssertionResult MatrixNear(const Mat4 &actual, const Mat4 &expected, double tolerance = 2e-6) {
  for (int i = 0; i < 16; ++i) {
    const double bound = tolerance * std::max(1.0, std::fabs(expected[i]));
    if (!(std::fabs(actual[i] - expected[i]) <= bound)) {
      // A stream, not string concatenation: GCC 12 at -O3 reports a false
      // -Wrestrict inside libstdc++ for `"literal" + std::string`.
      ::testing::AssertionResult failure = ::testing::AssertionFailure();
      failure << "element " << i << ": " << actual[i] << " vs " << expected[i] << "\nactual:";
      for (double v : actual) failure << " " << v;
      return failure;
    }
  }
  return ::testing::AssertionSuccess();
}

struct Rgb {
  int r, g, b;
};
inline Rgb BackPixel(int x, int y) {
  GLubyte p[4] = {0, 0, 0, 0};
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}
inline ::testing::AssertionResult PixelNear(Rgb actual, Rgb expected, int tolerance = 2) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << actual.r << ", " << actual.g << ", " << actual.b
                                       << ") expected (" << expected.r << ", " << expected.g << ", " << expected.b
                                       << ")";
}
inline float DepthAt(int x, int y) {
  GLfloat d = -1;
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
  return d;
}

// The recorded calls named `name` (top level), as argument texts.
inline std::vector<std::string> ArgsOf(const std::string &name) {
  std::vector<std::string> args;
  for (const glrec::Call &call : glrec::CallsNamed(name)) args.push_back(call.args);
  return args;
}
inline std::vector<float> ParseFloats(const std::string &text) {
  std::vector<float> values;
  const char *p = text.c_str();
  while (*p != 0) {
    char *end = nullptr;
    const float v = std::strtof(p, &end);
    if (end == p) {
      ++p;
      continue;
    }
    values.push_back(v);
    p = end;
  }
  return values;
}

// The square of host vertices x0..x1, y0..y1 at depth z, counter-clockwise,
// with texture coordinates 0..1.
inline std::array<PolyVertex, 4> Quad(float x0, float y0, float x1, float y1, float z) {
  return {{{x0, y0, 0, z, 0, 0}, {x1, y0, 0, z, 1, 0}, {x1, y1, 0, z, 1, 1}, {x0, y1, 0, z, 0, 1}}};
}
// Without a camera (modelview diag(1, 1, -1)) and with the normal projection
// of 90 degrees over the whole window, a host point (x, y, z) lands at window
// (320 + 320 x / z, 240 + 240 y / z). The quad covering window pixels
// [wx0, wx1) x [wy0, wy1) at depth z:
inline std::array<PolyVertex, 4> WindowQuad(double wx0, double wy0, double wx1, double wy1, float z) {
  auto hx = [z](double wx) { return static_cast<float>((wx - 320.0) / 320.0 * z); };
  auto hy = [z](double wy) { return static_cast<float>((wy - 240.0) / 240.0 * z); };
  return Quad(hx(wx0), hy(wy0), hx(wx1), hy(wy1), z);
}

// Pixel-pack states a host may have left set when it calls the library, each
// a list of parameters and values (the rest at GL's defaults).
struct PackParameterValue {
  GLenum name;
  GLint value;
};
struct HostPackState {
  const char *name;
  std::vector<PackParameterValue> values;
};
// GL_PACK_INVERT_MESA, a pack parameter of its own where GL_MESA_pack_invert is offered.
inline constexpr GLenum kPackInvertMesa = 0x8758;
inline bool HasPackInvert() {
  const auto *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  return extensions != nullptr && std::string(" ") .append(extensions).append(" ").find(" GL_MESA_pack_invert ") !=
                                      std::string::npos;
}
inline const std::vector<HostPackState> &HostPackStates() {
  static std::vector<HostPackState> states = {
      {"alignment 8", {{GL_PACK_ALIGNMENT, 8}}},
      {"alignment 1", {{GL_PACK_ALIGNMENT, 1}}},
      {"row length 640", {{GL_PACK_ROW_LENGTH, 640}}},
      {"skip pixels 3", {{GL_PACK_SKIP_PIXELS, 3}}},
      {"skip rows 2", {{GL_PACK_SKIP_ROWS, 2}}},
      {"swap bytes", {{GL_PACK_SWAP_BYTES, GL_TRUE}}},
      {"LSB first", {{GL_PACK_LSB_FIRST, GL_TRUE}}},
      {"all at once",
       {{GL_PACK_ALIGNMENT, 8}, {GL_PACK_ROW_LENGTH, 700}, {GL_PACK_SKIP_PIXELS, 5}, {GL_PACK_SKIP_ROWS, 3},
        {GL_PACK_SWAP_BYTES, GL_TRUE}, {GL_PACK_LSB_FIRST, GL_TRUE}}},
  };
  static const bool invert = HasPackInvert();
  if (invert && states.back().values.front().name != kPackInvertMesa)
    states.push_back({"rows inverted", {{kPackInvertMesa, GL_TRUE}, {GL_PACK_ALIGNMENT, 8}}});
  return states;
}
// Every pack parameter of GL 1.1 (and GL_PACK_INVERT_MESA where offered), in a
// fixed order, as GL holds them now.
inline std::vector<GLint> PackStateNow() {
  const GLenum names[] = {GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST, GL_PACK_ROW_LENGTH,
                          GL_PACK_SKIP_ROWS,  GL_PACK_SKIP_PIXELS, GL_PACK_ALIGNMENT};
  std::vector<GLint> values;
  for (GLenum name : names) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    values.push_back(value);
  }
  if (HasPackInvert()) {
    GLint value = -1;
    glGetIntegerv(kPackInvertMesa, &value);
    values.push_back(value);
  }
  return values;
}
inline void SetPackState(const std::vector<PackParameterValue> &values) {
  for (const PackParameterValue &v : values) glPixelStorei(v.name, v.value);
}
inline void ResetPackState() {
  SetPackState({{GL_PACK_ALIGNMENT, 4}, {GL_PACK_ROW_LENGTH, 0}, {GL_PACK_SKIP_PIXELS, 0}, {GL_PACK_SKIP_ROWS, 0},
                {GL_PACK_SWAP_BYTES, GL_FALSE}, {GL_PACK_LSB_FIRST, GL_FALSE}});
  if (HasPackInvert()) glPixelStorei(kPackInvertMesa, GL_FALSE);
}

// The library after a real windowed SetMode of 640x480 at 4 bytes per pixel.
// `renderer`, when given, stands in for the driver's renderer text during the
// mode set (for the driver-quirk cases).
class ModeTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUpMode(nullptr); }
  void TearDown() override {
#if ORV_GL_RECORDER
    glrec::Stop();
#endif
    if (lib.Shutdown != nullptr) lib.Shutdown();
#if ORV_GL_RECORDER
    glrec::SetRendererOverride(nullptr);
#endif
  }

  void SetUpMode(const char *renderer) {
    ASSERT_TRUE(DisplayAvailable()) << "no X display";
    dir = std::make_unique<ScopedTempDir>();
    // A burst of test processes connecting at once can have the server
    // refuse a connection now and then; a refused window is tried again.
    for (int attempt = 0; attempt < 5 && (window == nullptr || !window->ok()); ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
#if defined(_WIN32)
      window = std::make_unique<TestWindow>(kWidth, kHeight);
#else
      window = windowDepthBits == 0 ? std::make_unique<TestWindow>(kWidth, kHeight)
                                    : std::make_unique<TestWindow>(kWidth, kHeight, windowDepthBits);
#endif
    }
    if (windowDepthBits != 0 && !window->ok()) GTEST_SKIP() << "no window with " << windowDepthBits << " depth bits";
    ASSERT_TRUE(window->ok());
    ASSERT_TRUE(lib.Load()) << lib.error;
    ModeEntry *first = nullptr;
    std::int32_t count = 0;
    lib.GetModeList(&first, &count);
    ModeEntry *mode = first;
    while (mode != nullptr && !(mode->width == kWidth && mode->height == kHeight)) mode = mode->next;
    ASSERT_NE(mode, nullptr) << "no 640x480 mode in the list";
    mode_ = mode;
#if ORV_GL_RECORDER
    glrec::SetRendererOverride(renderer);
    SetModeAgain();
    glrec::SetRendererOverride(nullptr);
#else
    ASSERT_EQ(renderer, nullptr) << "a renderer text can stand in only where GL calls are recorded";
    SetModeAgain();
#endif
  }
  // The same windowed 640x480 mode set once more.
  void SetModeAgain() {
    HostVideoRecord video{};
    video.width = kWidth;
    video.height = kHeight;
    video.windowed = 1;
    video.bytesPerPixel = 4;
    video.window = window->window();
    ASSERT_EQ(mode_->setMode(&video), 1) << ReadFile(dir->File("ogllog.txt"));
  }

  // Clears colour (to the given bytes) and depth (to 1.0) through the library.
  void Clear(float r, float g, float b) {
    const ClearColorRecord color{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
    lib.ClearBuffer(1, 1, &color);
  }
  // An untextured, opaque, depth-writing quad in the given colour.
  void Wall(const std::array<PolyVertex, 4> &quad, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const SurfaceRecord surface{0, r, g, b, 255};
    lib.DrawPolygon(&surface, quad.data(), 4, DRAW_DEPTH_WRITE | DRAW_MODULATE | DRAW_NO_TEXTURE);
  }

  // Set before SetUp: the window's visual has a GL configuration with this
  // many depth bits (0: the screen's default visual, as a host makes it).
  int windowDepthBits = 0;
  std::unique_ptr<ScopedTempDir> dir;
  std::unique_ptr<TestWindow> window;
  Library lib;
  ModeEntry *mode_ = nullptr;
};

}  // namespace orvtest
