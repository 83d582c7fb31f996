// The session of the drawing benchmarks: the library loaded in a temporary
// directory of its own (its log goes there), a 640x480 windowed mode set on
// a window of the benchmark's own through the mode list, the benchmarks run
// and their ratios printed against their targets.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "host_records.h"
#include "library.h"
#include "paired.h"
#include "temp_dir.h"
#include "x_window.h"

namespace orvbench {

inline constexpr int kSessionWidth = 640;
inline constexpr int kSessionHeight = 480;

// `library` points at the session's library while the benchmarks run. The
// exit status: 0, 3 when a ratio misses its target, 1 without a mode.
inline int RunInWindowedSession(int argc, char **argv, const char *program, orvtest::Library *&library,
                                const std::vector<Target> &targets) {
  const bool filtered = Filtered(argc, argv);
  benchmark::Initialize(&argc, argv);
  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window(kSessionWidth, kSessionHeight);
  orvtest::Library lib;
  HostVideoRecord video = orvtest::VideoRecord(window.window(), kSessionWidth, kSessionHeight, true);
  const SetModeProc setMode = window.ok() && lib.Load() ? orvtest::ModeSetter(lib) : nullptr;
  if (setMode == nullptr || setMode(&video) != 1) {
    std::fprintf(stderr, "%s: no 640x480 mode could be set (DISPLAY?) %s\n", program, lib.error.c_str());
    return 1;
  }
  library = &lib;
  RatioTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
  const int missed = table.Print(targets, filtered);
  lib.Shutdown();
  library = nullptr;
  return ExitStatus(missed);
}

}  // namespace orvbench
