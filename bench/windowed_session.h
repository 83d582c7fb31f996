// The session of the drawing benchmarks: the library loaded in a temporary
// directory of its own (its log goes there), a 640x480 windowed mode set on
// a window of the benchmark's own through the mode list, the benchmarks run
// and their ratios printed against their targets. A benchmark that needs
// another size sets it for itself (SessionSize); the others ask for 640x480.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "host_records.h"
#include "library.h"
#include "paired.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "x_window.h"

namespace orvbench {

inline constexpr int kSessionWidth = 640;
inline constexpr int kSessionHeight = 480;

struct Session {
  orvtest::TestWindow *window;
  orvtest::Library *library;
  SetModeProc setMode;
  int width, height;
};
inline Session *gSession = nullptr;

// Sets a windowed mode of width x height on the session's window unless it
// is set already, and lets the GL take the window's new size up (at a swap)
// before it clears the frame. False when the mode cannot be set.
inline bool SessionSize(int width, int height) {
  Session &s = *gSession;
  if (s.width == width && s.height == height) return true;
  HostVideoRecord video = orvtest::VideoRecord(s.window->window(), width, height, true);
  if (s.setMode(&video) != 1) return false;
  s.width = width;
  s.height = height;
  const ClearColorRecord black{0, 0, 0, 1};
  for (int i = 0; i < 2; ++i) {
    s.library->ClearBuffer(1, 1, &black);
    s.library->FinishUpdate(0);
  }
  s.library->ClearBuffer(1, 1, &black);
  glFinish();
  return true;
}

// `library` points at the session's library while the benchmarks run. The
// exit status: 0, 3 when a ratio misses its target, 1 without a mode.
inline int RunInWindowedSession(int argc, char **argv, const char *program, orvtest::Library *&library,
                                const std::vector<Target> &targets) {
  const bool filtered = Filtered(argc, argv);
  benchmark::Initialize(&argc, argv);
  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window(kSessionWidth, kSessionHeight);
  orvtest::Library lib;
  Session session{&window, &lib, window.ok() && lib.Load() ? orvtest::ModeSetter(lib) : nullptr, 0, 0};
  gSession = &session;
  if (session.setMode == nullptr || !SessionSize(kSessionWidth, kSessionHeight)) {
    std::fprintf(stderr, "%s: no 640x480 mode could be set (DISPLAY?) %s\n", program, lib.error.c_str());
    return 1;
  }
  library = &lib;
  RatioTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
  const int missed = table.Print(targets, filtered);
  lib.Shutdown();
  library = nullptr;
  gSession = nullptr;
  return ExitStatus(missed);
}

}  // namespace orvbench
