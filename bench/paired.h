// What every benchmark program shares: a library operation timed beside its
// baseline in one loop, and the table of ratios against their targets.
//
// A benchmark hands Paired its baseline and the library's operation; each
// iteration times one batch of each, swapping their order every iteration, so
// that drift of the machine (other processes, llvmpipe's threads) falls on
// both alike. Every repetition gives one ratio; the table reports their median
// and range, and RatioTable::Missed tells the program whether a median missed
// its target, for `scripts/bench.sh --check`.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace orvbench {

template <typename Baseline, typename Library>
void Paired(benchmark::State &state, int batch, Baseline baseline, Library library) {
  using Clock = std::chrono::steady_clock;
  double baselineSeconds = 0, librarySeconds = 0;
  bool baselineFirst = true;
  auto timed = [batch](auto &&operation) {
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i) operation();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  for (auto _ : state) {
    if (baselineFirst) {
      baselineSeconds += timed(baseline);
      librarySeconds += timed(library);
    } else {
      librarySeconds += timed(library);
      baselineSeconds += timed(baseline);
    }
    baselineFirst = !baselineFirst;
  }
  const double operations = static_cast<double>(state.iterations()) * batch;
  state.counters["bare_ns"] = baselineSeconds / operations * 1e9;
  state.counters["library_ns"] = librarySeconds / operations * 1e9;
  state.counters["ratio"] = baselineSeconds > 0 ? librarySeconds / baselineSeconds : 0.0;
}

// One line of the table: the benchmark's name as registered, what it
// measures, and the largest median ratio that meets the target (0: printed
// for reference only).
struct Target {
  const char *name;
  const char *label;
  double limit;
};

// Collects the per-repetition counters of Paired benchmarks.
class RatioTable : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto ratio = run.counters.find("ratio");
      if (ratio == run.counters.end()) continue;
      const std::string &args = run.run_name.args;
      Figures &f = figures_[run.run_name.function_name + (args.empty() ? "" : "/" + args)];
      f.ratio.push_back(ratio->second);
      f.bare.push_back(run.counters.at("bare_ns"));
      f.library.push_back(run.counters.at("library_ns"));
    }
  }

  // Prints median and range of each target's ratio; returns the number of
  // medians above their limits (a missing benchmark counts as missed unless a
  // filter left it out on purpose).
  int Print(const std::vector<Target> &targets, bool filtered) const {
    int missed = 0;
    std::printf("\n%-62s %10s %10s %7s %15s %7s\n", "median of repetitions", "bare ns", "library ns", "ratio",
                "range", "target");
    for (const Target &t : targets) {
      const auto found = figures_.find(t.name);
      if (found == figures_.end()) {
        if (!filtered) {
          std::printf("%-62s %10s %10s %7s %15s %7.2f MISSED (not run)\n", t.label, "-", "-", "-", "-", t.limit);
          ++missed;
        }
        continue;
      }
      const Figures &f = found->second;
      const double ratio = Median(f.ratio);
      const auto [low, high] = std::minmax_element(f.ratio.begin(), f.ratio.end());
      char range[32];
      std::snprintf(range, sizeof range, "[%.3f-%.3f]", *low, *high);
      const bool met = t.limit <= 0 || ratio <= t.limit;
      if (!met) ++missed;
      if (t.limit > 0) {
        std::printf("%-62s %10.1f %10.1f %7.3f %15s %7.2f %s (%zu reps)\n", t.label, Median(f.bare), Median(f.library),
                    ratio, range, t.limit, met ? "ok" : "MISSED", f.ratio.size());
      } else {
        std::printf("%-62s %10.1f %10.1f %7.3f %15s %7s reference (%zu reps)\n", t.label, Median(f.bare),
                    Median(f.library), ratio, range, "-", f.ratio.size());
      }
    }
    return missed;
  }

 private:
  struct Figures {
    std::vector<double> ratio, bare, library;
  };
  static double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * 0.5;
  }
  std::map<std::string, Figures> figures_;
};

// True when the command line names benchmarks to run (the table then reports
// only those).
inline bool Filtered(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--benchmark_filter=", 0) == 0) return true;
  return false;
}

// The exit status of a benchmark program: 3 when a target was missed.
inline int ExitStatus(int missed) { return missed > 0 ? 3 : 0; }

}  // namespace orvbench
