// The reference host's frames, capture on against capture off, in one loop:
// the host's scene (its game data, room, sprites, model and overlay) drawn
// through the library's exports at 640x480 and presented, batch against
// batch on the same context. The capture runs for the whole program; a
// batch without it has its switch off, which is all a library without a
// capture does. The writer thread compresses and writes during the capture
// batches as it would in a game, and is waited for, untimed, after each, so
// that its work never falls on a batch without the capture. The program also
// prints the capture's bytes per frame and per minute at 60 frames a second.
// Run on an X server: DISPLAY=:N capture_bench [benchmark flags].
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "capture/capture.h"
#include "data_file.h"
#include "defaults.h"
#include "paired.h"
#include "renderer.h"
#include "scene.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kBatch = 20;
constexpr char kCaptureFile[] = "bench.orvcap";

host::Scene *gScene = nullptr;
int gFrame = 0;
std::uint64_t gCapturedFrames = 0;

// A walk through the room as the host's tour makes it: the camera, the
// model's animation and the sprite that fades behind the panel.
void DrawTourFrame() {
  const float p = static_cast<float>(gFrame % 300) / 300.0f;
  constexpr float kTwoPi = 6.28318530718f;
  host::ViewContent view;
  view.camera = {60.0f * std::sin(2.0f * kTwoPi * p), 60.0f + 140.0f * (0.5f - 0.5f * std::cos(kTwoPi * p)), 48.0f,
                 4.0f * std::sin(3.0f * kTwoPi * p), 90.0f + 35.0f * std::sin(1.5f * kTwoPi * p)};
  view.modelFrame = gFrame / 2;
  view.modelTurn = 720.0f * p;
  const float sweep = std::fmod(3.0f * p, 1.0f);
  view.fadeSpriteX = -140.0f + 280.0f * (sweep < 0.5f ? 2.0f * sweep : 2.0f - 2.0f * sweep);
  gScene->DrawFrame(host::FrameSettings{}, view, view);
  FinishUpdate(0);
  ++gFrame;
}

void HostFrames(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  double offSeconds = 0, onSeconds = 0;
  bool offFirst = true;
  const auto batch = [](bool capturing) {
    capture::gRecording = capturing;
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) DrawTourFrame();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (capturing) {
      // Shutdown's wait for the writer, without the Shutdown.
      capture::Flush();
      gCapturedFrames += kBatch;
    }
    capture::gRecording = false;
    return seconds;
  };
  for (auto _ : state) {
    if (offFirst) {
      offSeconds += batch(false);
      onSeconds += batch(true);
    } else {
      onSeconds += batch(true);
      offSeconds += batch(false);
    }
    offFirst = !offFirst;
  }
  const double frames = static_cast<double>(state.iterations()) * kBatch;
  state.counters["bare_ns"] = offSeconds / frames * 1e9;
  state.counters["library_ns"] = onSeconds / frames * 1e9;
  state.counters["ratio"] = offSeconds > 0 ? onSeconds / offSeconds : 0.0;
}
BENCHMARK(HostFrames)->Name("capture/host_frames_640x480")->Repetitions(5)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  const bool filtered = orvbench::Filtered(argc, argv);
  benchmark::Initialize(&argc, argv);
  host::SceneData data;
  try {
    host::LoadSceneData(ORV_HOST_DEFAULT_WAD, ORV_HOST_DEFAULT_MODEL, ORV_HOST_DEFAULT_SKIN, data);
  } catch (const host::DataError &error) {
    std::fprintf(stderr, "capture_bench: %s\n", error.what());
    return 1;
  }
  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window(kWidth, kHeight);
  // The library's exports, linked into this program, as the host's table.
  host::Renderer r;
#define ORV_BENCH_BIND(name, argBytes) r.name = &name;
  ORV_EXPORT_LIST(ORV_BENCH_BIND)
#undef ORV_BENCH_BIND
  ModeEntry *first = nullptr;
  std::int32_t count = 0;
  r.GetModeList(&first, &count);
  HostVideoRecord video{};
  video.width = kWidth;
  video.height = kHeight;
  video.windowed = 1;
  video.bytesPerPixel = first != nullptr ? first->bytesPerPixel : 4;
  video.window = window.window();
  if (!window.ok() || first == nullptr || first->setMode(&video) != 1) {
    std::fprintf(stderr, "capture_bench: no 640x480 mode could be set (DISPLAY?)\n");
    return 1;
  }
  if (const char *problem = capture::Start(kCaptureFile)) {
    std::fprintf(stderr, "capture_bench: no capture: %s\n", problem);
    return 1;
  }
  capture::gRecording = false;
  host::Scene scene(r, data, kWidth, kHeight);
  gScene = &scene;
  scene.Start();
  orvbench::RatioTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
  const int missed = table.Print({{"capture/host_frames_640x480", "host frames 640x480, capture on / off", 1.10}}, filtered);
  r.Shutdown();
  capture::Stop(false);
  const auto bytes = std::filesystem::file_size(dir.File(kCaptureFile));
  if (gCapturedFrames > 0) {
    const double perFrame = static_cast<double>(bytes) / static_cast<double>(gCapturedFrames);
    std::printf("capture: %llu bytes for %llu frames: %.0f bytes a frame, %.1f MB a minute at 60 frames a second\n",
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(gCapturedFrames), perFrame,
                perFrame * 3600 / 1e6);
  }
  return orvbench::ExitStatus(missed);
}
