// A host that destroys its window while the library renders into it: the
// library's X errors never reach the host's error handler nor end the
// process, every export is harmless until a mode is set on a live window, and
// then everything works again. Each case runs in a child process of its own,
// so that a process the library lets die is reported as such.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "library.h"
#include "mode_host.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

int gHostErrors = 0;
int CountingHandler(Display *, XErrorEvent *) {
  ++gHostErrors;
  return 0;
}

// The first export called after the window is gone.
enum class First { kClearAfterSwap, kFadedPolygon, kReadRect, kSwap };

struct Case {
  const char *name;
  First first;
  bool hostHandler;
  bool shutdownBeforeNewWindow;  // otherwise the new window's SetMode replaces the old one
};

constexpr Case kCases[] = {
    {"ClearBuffer after a swap, Xlib's default handler", First::kClearAfterSwap, false, true},
    {"ClearBuffer after a swap, host handler", First::kClearAfterSwap, true, true},
    {"faded DrawPolygon mid-frame, default handler", First::kFadedPolygon, false, true},
    {"faded DrawPolygon mid-frame, host handler", First::kFadedPolygon, true, false},
    {"ReadRect mid-frame, host handler", First::kReadRect, true, false},
    {"FinishUpdate mid-frame, default handler", First::kSwap, false, false},
};

HostVideoRecord Windowed(Window window) { return orvtest::VideoRecord(window, 640, 480, true); }

std::array<PolyVertex, 4> Square(float half, float z) {
  return {{{-half, -half, 0, z, 0, 0}, {half, -half, 0, z, 1, 0}, {half, half, 0, z, 1, 1}, {-half, half, 0, z, 0, 1}}};
}

class Host {
 public:
  explicit Host(orvtest::Library &lib) : lib_(lib) {}
  void Clear() {
    const ClearColorRecord color{1.0f, 0.0f, 0.0f, 1.0f};
    lib_.ClearBuffer(1, 1, &color);
  }
  void Wall() {
    const SurfaceRecord surface{0, 0, 255, 0, 255};
    lib_.DrawPolygon(&surface, Square(1.0f, 2.0f).data(), 4, DRAW_DEPTH_WRITE | DRAW_MODULATE | DRAW_NO_TEXTURE);
  }
  void FadedSprite() {
    const SurfaceRecord surface{0, 0, 0, 255, 255};
    lib_.DrawPolygon(&surface, Square(0.5f, 1.0f).data(), 4, BLEND_TRANSLUCENT | DRAW_MODULATE | DRAW_OCCLUSION_FADE);
  }
  // Reads a block through the library into a buffer that starts dirty.
  std::vector<std::uint16_t> Read(int width, int height) {
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width * height), 0xA5A5);
    lib_.ReadRect(0, 0, width, height, 0, pixels.data());
    return pixels;
  }

 private:
  orvtest::Library &lib_;
};

// Every export once, in an order that starts with `first`.
void CallEveryExport(orvtest::Library &lib, First first) {
  Host host(lib);
  switch (first) {
    case First::kClearAfterSwap: host.Clear(); break;
    case First::kFadedPolygon: host.FadedSprite(); break;
    case First::kReadRect: EXPECT_EQ(host.Read(16, 16), std::vector<std::uint16_t>(16 * 16, 0)); break;
    case First::kSwap: lib.FinishUpdate(0); break;
  }
  host.FadedSprite();
  host.Wall();
  host.Clear();
  const std::vector<std::uint16_t> pixels = host.Read(64, 48);
  EXPECT_EQ(pixels, std::vector<std::uint16_t>(64 * 48, 0)) << "ReadRect after the window is gone reads zeros";
  std::array<std::uint8_t, 16 * 16 * 4> texels{};
  texels.fill(0x80);
  TextureRecord texture{};
  texture.format = TEX_RGBA;
  texture.data = texels.data();
  texture.width = 16;
  texture.height = 16;
  lib.SetTexture(&texture);
  lib.SetTexture(&texture);
  const PolyVertex from{0, 0, 0, 1, 0, 0};
  const PolyVertex to{1, 1, 0, 1, 0, 0};
  lib.Draw2DLine(&from, &to, 0xFFFFFFFFu);
  const TransformRecord camera{1, 2, 3, 10, 20};
  lib.SetTransform(&camera);
  lib.ClipRect(0, 0, 320, 240, 0.9f);
  lib.SetSpecialState(SPECIAL_FOG_ENABLE, 1);
  lib.SetSpecialState(SPECIAL_FILTER_MODE, FILTER_TRILINEAR);
  lib.SetSpecialState(SPECIAL_DEPTH_CLEAR, 0);
  PaletteEntry palette[256] = {};
  const GammaRecord gamma{127, 127, 127};
  lib.SetPalette(palette, &gamma);
  lib.SetBlend(BLEND_ADDITIVE);
  const std::int32_t commands[] = {-3, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0};
  const ModelVertex vertices[3] = {{0, 0, 10, {}}, {1, 0, 10, {}}, {0, 1, 10, {}}};
  const ModelFrameRecord frame{{}, vertices};
  lib.DrawMD2(commands, &frame, &camera);
  lib.GetTextureUsed();
  lib.ClearMipMapCache();
  host.FadedSprite();
  lib.FinishUpdate(0);
  lib.FinishUpdate(0);
  EXPECT_EQ(glXGetCurrentContext(), nullptr) << "no context stays current on a window that is gone";
  EXPECT_EQ(host.Read(8, 8), std::vector<std::uint16_t>(64, 0));
}

// One case from start to end in this (child) process; the exit code tells
// the parent whether every check held.
[[noreturn]] void RunCase(const Case &c) {
  orvtest::ScopedTempDir dir;
  orvtest::Library lib;
  orvtest::TestWindow window(640, 480);
  if (!window.ok() || !lib.Load()) _exit(20);
  SetModeProc setMode = orvtest::ModeSetter(lib);
  HostVideoRecord video = Windowed(window.window());
  if (setMode == nullptr || setMode(&video) != 1) _exit(21);
  if (c.hostHandler) XSetErrorHandler(CountingHandler);
  Host host(lib);
  host.Clear();
  host.Wall();
  lib.FinishUpdate(0);
  if (c.first != First::kClearAfterSwap) {
    host.Clear();
    host.Wall();
  }
  const Window gone = window.window();
  window.Destroy();
  CallEveryExport(lib, c.first);
  if (c.shutdownBeforeNewWindow) {
    lib.Shutdown();
    lib.Shutdown();
  }
  EXPECT_EQ(gHostErrors, 0) << "an error of the library's connection reached the host's handler";
  if (c.hostHandler) {
    // The host's own errors still reach its handler.
    XMapWindow(window.display(), gone);
    XSync(window.display(), False);
    EXPECT_EQ(gHostErrors, 1);
  }

  // A new window: the next mode set works as usual.
  orvtest::TestWindow next(640, 480);
  video = Windowed(next.window());
  EXPECT_EQ(setMode(&video), 1) << orvtest::ReadFile(dir.File("ogllog.txt"));
  host.Clear();
  EXPECT_EQ(host.Read(4, 4), std::vector<std::uint16_t>(16, 0xF800)) << "red, read back after the new mode set";
  lib.FinishUpdate(0);
  lib.Shutdown();
  lib.Unload();
  _exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(LostWindow, EveryExportIsHarmlessAfterTheHostDestroysItsWindowAndTheNextModeSetWorks) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) RunCase(c);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the host process died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a check failed (see above) or Xlib ended the process";
    }
  }
}

}  // namespace
