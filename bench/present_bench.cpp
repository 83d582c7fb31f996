// The players' display against the bare GL work, in sessions whose option
// file asks for it (the library loaded as a host loads it, a windowed mode
// set through the mode list):
//  - a frame at render_scale = 2 against the same frame drawn by a second
//    session at scale 1 with four times the pixels (2W x 2H), each through
//    the exports and each presented into its own window by FinishUpdate;
//    the second session is a copy of the library loaded beside the first,
//    and each side makes its own context current before its frames. Run at
//    640x480 (the 1280x960 window of the scale-1 side shows only what the
//    1024x768 screen holds of it beside the scaled window, which makes its
//    swap cheaper than a real one: the ratio errs against the library) and
//    at 320x240 (both windows wholly on the screen);
//  - the present of a 1920x1080 frame (960x540 at render_scale = 2) against
//    the frame's drawing alone: reported;
//  - max_fps = 100: the spacing of 300 frames, median and 99th percentile.
//
//   DISPLAY=:N present_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_records.h"
#include "library.h"
#include "paired.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

using orvbench::Paired;

orvtest::Library *gLib = nullptr;
int gWidth = 0;
int gHeight = 0;

// A loaded library with a windowed mode set under `options`; `copy` loads a
// copy of the shipped file, a library of its own beside one already loaded.
struct Session {
  orvtest::ScopedTempDir dir;
  std::unique_ptr<orvtest::TestWindow> window;
  orvtest::Library lib;
  bool ok = false;
  // The GL context the mode set made current, for a side that has to make
  // it current again.
  Display *display = nullptr;
  GLXDrawable drawable = 0;
  GLXContext context = nullptr;
  Session(const char *options, int width, int height, bool copy = false) {
    orvtest::WriteFile(dir.File("orvane_gl.ini"), options);
    std::string path = orvtest::LibraryPath();
    if (copy) {
      const std::string copied = dir.File("liborvane_gl_copy.so");
      std::error_code error;
      if (!std::filesystem::copy_file(path, copied, error)) return;
      path = copied;
    }
    window = std::make_unique<orvtest::TestWindow>(width, height);
    if (!window->ok() || !lib.Load(path)) return;
    HostVideoRecord video = orvtest::VideoRecord(window->window(), width, height, true);
    ModeEntry *first = nullptr;
    std::int32_t count = 0;
    lib.GetModeList(&first, &count);
    ok = first != nullptr && first->setMode(&video) == 1;
    display = glXGetCurrentDisplay();
    drawable = glXGetCurrentDrawable();
    context = glXGetCurrentContext();
    gLib = &lib;
    gWidth = width;
    gHeight = height;
  }
  ~Session() {
    if (lib.handle != nullptr) {
      MakeCurrent();
      lib.Shutdown();
    }
    gLib = nullptr;
  }
  void MakeCurrent() const {
    if (context != nullptr && glXGetCurrentContext() != context) glXMakeContextCurrent(display, drawable, drawable, context);
  }
  // The window at (x, y) of the screen (a mode set puts it at the corner).
  void Move(int x, int y) const {
    XMoveWindow(window->display(), window->window(), x, y);
    XSync(window->display(), False);
  }
};

// Twelve overlapping opaque walls that cover the view, each a quad of the 2D
// view; at the depth of 1 they fill the window pixel for pixel.
void Walls(const std::function<void(const PolyVertex *)> &draw) {
  for (int i = 0; i < 12; ++i) {
    const float shift = static_cast<float>(i) * 0.01f;
    const PolyVertex quad[4] = {{-1 + shift, -1, 0, 1, 0, 0}, {1, -1, 0, 1, 1, 0}, {1, 1 - shift, 0, 1, 1, 1}, {-1 + shift, 1, 0, 1, 0, 1}};
    draw(quad);
  }
}
void LibraryWalls(orvtest::Library &lib) {
  static const SurfaceRecord surface{0, 128, 153, 178, 255};
  Walls([&lib](const PolyVertex *quad) { lib.DrawPolygon(&surface, quad, 4, DRAW_DEPTH_WRITE | DRAW_MODULATE | DRAW_NO_TEXTURE); });
}

// One frame of a session: cleared, the walls, presented, finished.
void LibraryFrame(Session &session) {
  static const ClearColorRecord black{0, 0, 0, 1};
  session.MakeCurrent();
  session.lib.ClearBuffer(1, 1, &black);
  LibraryWalls(session.lib);
  session.lib.FinishUpdate(0);
  glFinish();
}

// The frame at render_scale = 2 of a W x H session beside the same frame of
// a 2W x 2H session at scale 1: the same exports, the same drawing of the
// same number of pixels, each presented into its own window.
Session *gScaled = nullptr;
Session *gPlain = nullptr;
void FrameAtScaleTwo(benchmark::State &state) {
  Paired(
      state, 4, [] { LibraryFrame(*gPlain); }, [] { LibraryFrame(*gScaled); });
}

// The present of a 1920x1080 frame: the frame drawn alike on both sides, the
// library's side presented too.
void Present1920x1080(benchmark::State &state) {
  const ClearColorRecord grey{0.5f, 0.5f, 0.5f, 1};
  Paired(
      state, 4,
      [&grey] {
        gLib->ClearBuffer(1, 1, &grey);
        glFinish();
      },
      [&grey] {
        gLib->ClearBuffer(1, 1, &grey);
        gLib->FinishUpdate(0);
        glFinish();
      });
}

// The spacing of frames under max_fps = 100, each frame a clear.
struct Spacing {
  double medianMs, percentile99Ms;
};
Spacing FrameSpacing(int frames) {
  using Clock = std::chrono::steady_clock;
  const ClearColorRecord black{0, 0, 0, 1};
  std::vector<double> intervals;
  auto last = Clock::now();
  for (int i = 0; i <= frames; ++i) {
    gLib->ClearBuffer(1, 1, &black);
    gLib->FinishUpdate(0);
    const auto now = Clock::now();
    if (i > 0) intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  std::sort(intervals.begin(), intervals.end());
  return {intervals[intervals.size() / 2], intervals[intervals.size() * 99 / 100]};
}

int RunBenchmark(const char *name, void (*bench)(benchmark::State &), const orvbench::Target &target, bool filtered) {
  benchmark::ClearRegisteredBenchmarks();
  benchmark::RegisterBenchmark(name, bench)->Repetitions(5)->MinTime(0.3);
  orvbench::RatioTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
  return table.Print({target}, filtered);
}

bool Report(const Session &session, const char *options, int width, int height) {
  if (!session.ok) std::fprintf(stderr, "present_bench: no %dx%d mode with %s(DISPLAY?)\n", width, height, options);
  return session.ok;
}

// A W x H session at render_scale = 2 beside a 2W x 2H one at scale 1. The
// scaled window is wholly on the screen and above the other: right of it
// where the screen is wide enough, otherwise over part of it (which only
// makes the scale-1 side's swap cheaper).
int RunScaleTwo(int width, int height, const orvbench::Target &target, bool filtered) {
  Session plain("", 2 * width, 2 * height);
  Session scaled("render_scale = 2\n", width, height, true);
  if (!Report(plain, "", 2 * width, 2 * height) || !Report(scaled, "render_scale = 2\n", width, height)) return -1;
  const Screen *screen = DefaultScreenOfDisplay(scaled.window->display());
  scaled.Move(std::min(2 * width, WidthOfScreen(screen) - width), 0);
  XRaiseWindow(scaled.window->display(), scaled.window->window());
  XSync(scaled.window->display(), False);
  gPlain = &plain;
  gScaled = &scaled;
  const int missed = RunBenchmark(target.name, FrameAtScaleTwo, target, filtered);
  gPlain = gScaled = nullptr;
  return missed;
}

int RunSession(const char *options, int width, int height, const char *name, void (*bench)(benchmark::State &),
               const orvbench::Target &target, bool filtered) {
  Session session(options, width, height);
  if (!Report(session, options, width, height)) return -1;
  return RunBenchmark(name, bench, target, filtered);
}

}  // namespace

int main(int argc, char **argv) {
  const bool filtered = orvbench::Filtered(argc, argv);
  benchmark::Initialize(&argc, argv);
  int missed = 0;
  const int large = RunScaleTwo(640, 480,
                                {"FrameAtScaleTwo640x480", "frame at render_scale 2 (640x480), against 1280x960 at scale 1", 1.10},
                                filtered);
  const int small = RunScaleTwo(320, 240,
                                {"FrameAtScaleTwo320x240", "frame at render_scale 2 (320x240), against 640x480 at scale 1", 0},
                                filtered);
  const int present = RunSession("render_scale = 2\n", 960, 540, "Present1920x1080", Present1920x1080,
                                 {"Present1920x1080", "present of a 1920x1080 frame, against its drawing alone", 0}, filtered);
  if (large < 0 || small < 0 || present < 0) return 1;
  missed += large + small + present;
  if (!filtered) {
    Session session("max_fps = 100\n", 64, 64);
    if (!session.ok) return 1;
    const Spacing spacing = FrameSpacing(300);
    const double period = 10.0;
    const bool met = std::fabs(spacing.medianMs - period) <= 0.02 * period && spacing.percentile99Ms - period <= 1.0;
    std::printf("\nmax_fps = 100, 300 frames: median interval %.3f ms (%+.2f %%), 99th percentile %.3f ms: %s "
                "(targets: median within 2 %%, 99th percentile within 1 ms)\n",
                spacing.medianMs, (spacing.medianMs - period) / period * 100.0, spacing.percentile99Ms, met ? "ok" : "MISSED");
    missed += met ? 0 : 1;
  }
  return orvbench::ExitStatus(missed);
}
