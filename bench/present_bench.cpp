// The players' display against the bare GL work, in sessions whose option
// file asks for it (the library loaded as a host loads it, a windowed mode
// set through the mode list):
//  - a frame at render_scale = 2 (640x480 drawn into 1280x960 and scaled
//    down at FinishUpdate) against the same drawing of four times the pixels
//    bare, into a 1280x960 buffer, and a plain swap;
//  - the present of a 1920x1080 frame (960x540 at render_scale = 2) against
//    the frame's drawing alone: reported;
//  - max_fps = 100: the spacing of 300 frames, median and 99th percentile.
//
//   DISPLAY=:N present_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

// A loaded library with a windowed mode set under `options`.
struct Session {
  orvtest::ScopedTempDir dir;
  std::unique_ptr<orvtest::TestWindow> window;
  orvtest::Library lib;
  bool ok = false;
  Session(const char *options, int width, int height) {
    orvtest::WriteFile(dir.File("orvane_gl.ini"), options);
    window = std::make_unique<orvtest::TestWindow>(width, height);
    if (!window->ok() || !lib.Load()) return;
    HostVideoRecord video = orvtest::VideoRecord(window->window(), width, height, true);
    ModeEntry *first = nullptr;
    std::int32_t count = 0;
    lib.GetModeList(&first, &count);
    ok = first != nullptr && first->setMode(&video) == 1;
    gLib = &lib;
    gWidth = width;
    gHeight = height;
  }
  ~Session() {
    if (lib.handle != nullptr) lib.Shutdown();
    gLib = nullptr;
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
void BareWalls() {
  Walls([](const PolyVertex *quad) {
    glColor4f(0.5f, 0.6f, 0.7f, 1.0f);
    glBegin(GL_TRIANGLE_FAN);
    for (int k = 0; k < 4; ++k) glVertex3f(quad[k].x, quad[k].y, quad[k].z);
    glEnd();
  });
}
void LibraryWalls() {
  static const SurfaceRecord surface{0, 128, 153, 178, 255};
  Walls([](const PolyVertex *quad) { gLib->DrawPolygon(&surface, quad, 4, DRAW_DEPTH_WRITE | DRAW_MODULATE | DRAW_NO_TEXTURE); });
}

// The library's frame at render_scale = 2 (the exports, the scaling and the
// swap), and the same drawing bare over a viewport of four times the mode's
// pixels in the same offscreen buffer. The bare side has no swap (the window
// is the library's), so the ratio charges the library with its window's swap
// as well as with the scaling.
void FrameAtScaleTwo(benchmark::State &state) {
  const ClearColorRecord black{0, 0, 0, 1};
  Paired(
      state, 4,
      [] {
        glViewport(0, 0, 2 * gWidth, 2 * gHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        BareWalls();
        glFinish();
      },
      [&black] {
        gLib->ClearBuffer(1, 1, &black);
        LibraryWalls();
        gLib->FinishUpdate(0);
        glFinish();
      });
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

int RunSession(const char *options, int width, int height, const char *name, void (*bench)(benchmark::State &),
               const orvbench::Target &target, bool filtered) {
  Session session(options, width, height);
  if (!session.ok) {
    std::fprintf(stderr, "present_bench: no %dx%d mode with %s(DISPLAY?)\n", width, height, options);
    return -1;
  }
  benchmark::ClearRegisteredBenchmarks();
  benchmark::RegisterBenchmark(name, bench)->Repetitions(5)->MinTime(0.3);
  orvbench::RatioTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
  return table.Print({target}, filtered);
}

}  // namespace

int main(int argc, char **argv) {
  const bool filtered = orvbench::Filtered(argc, argv);
  benchmark::Initialize(&argc, argv);
  int missed = 0;
  const int scaled = RunSession("render_scale = 2\n", 640, 480, "FrameAtScaleTwo", FrameAtScaleTwo,
                                {"FrameAtScaleTwo", "frame at render_scale 2 (640x480), against 4x the pixels bare", 1.10},
                                filtered);
  const int present = RunSession("render_scale = 2\n", 960, 540, "Present1920x1080", Present1920x1080,
                                 {"Present1920x1080", "present of a 1920x1080 frame, against its drawing alone", 0}, filtered);
  if (scaled < 0 || present < 0) return 1;
  missed += scaled + present;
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
