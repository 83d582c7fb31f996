// Texture conversion and upload beside their baselines, in one run:
//  (a) converting a 256 x 256 texture into TextureScratch, per format, against
//      a memcpy of the same 262144 output bytes;
//  (b) a first-use SetTexture of a 256 x 256 paletted texture and its flush
//      against the bare GL calls of the same upload and flush;
//  (c) SetTexture on a cached, bound record against an empty export of a
//      library loaded the same way, both called through the export pointer.
// Run on an X server: DISPLAY=:N texture_bench [benchmark flags].
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/gl.h"
#include "texture/texture.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

using driver::gState;

constexpr int kSide = 256;
constexpr std::size_t kTexels = std::size_t{kSide} * kSide;

std::vector<std::uint8_t> RandomBytes(std::size_t count) {
  std::mt19937 random(12345);
  std::vector<std::uint8_t> bytes(count);
  for (auto &byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

const std::vector<std::uint8_t> &HostTexels() {
  static const std::vector<std::uint8_t> texels = RandomBytes(kTexels * 4);
  return texels;
}

void LoadPalette() {
  const std::vector<std::uint8_t> bytes = RandomBytes(256 * 4);
  PaletteEntry palette[256];
  std::memcpy(palette, bytes.data(), sizeof palette);
  const GammaRecord gamma{140, 127, 100};
  SetPalette(palette, &gamma);
}

TextureRecord MakeRecord(std::int32_t format, std::uint8_t flags) {
  TextureRecord record{};
  record.format = format;
  record.data = HostTexels().data();
  record.flags = flags;
  record.width = kSide;
  record.height = kSide;
  return record;
}

// ---- (a) conversion into the scratch buffer ----------------------------------

void BM_MemcpyScratch(benchmark::State &state) {
  const std::uint8_t *source = HostTexels().data();
  for (auto _ : state) {
    std::memcpy(gState.textureScratch, source, kTexels * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTexels * 4));
}

void BM_Convert(benchmark::State &state, std::int32_t format, std::uint8_t flags) {
  LoadPalette();
  const TextureRecord record = MakeRecord(format, flags);
  for (auto _ : state) {
    texture::ConvertTexels(record, gState.textureScratch);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTexels * 4));
}

// ---- (b) first use: convert, name, upload, parameters, and the flush --------

void SetUploadState() {
  gState.textureBitsPerTexel = 32;  // as a mode set leaves them
  gState.textureInternalFormat = GL_RGBA;
  gState.minFilter = GL_LINEAR;
  gState.magFilter = GL_LINEAR;
}

void BM_FirstUseSetTexture(benchmark::State &state) {
  LoadPalette();
  SetUploadState();
  TextureRecord record = MakeRecord(TEX_PALETTED, 0);
  for (auto _ : state) {
    SetTexture(&record);
    ClearMipMapCache();
  }
  glFinish();
}

// The bare calls; with `copy`, the converted texels are first copied into the
// scratch buffer, the least that any conversion into it costs: the floor of
// the ratio to the bare calls.
void BareGlUpload(benchmark::State &state, bool copy) {
  LoadPalette();
  SetUploadState();
  std::vector<std::uint8_t> converted(kTexels * 4);
  const TextureRecord record = MakeRecord(TEX_PALETTED, 0);
  texture::ConvertTexels(record, converted.data());
  const GLuint name = FIRST_TEXTURE_NAME;
  const std::uint8_t *texels = copy ? gState.textureScratch : converted.data();
  for (auto _ : state) {
    if (copy) std::memcpy(gState.textureScratch, converted.data(), kTexels * 4);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLfloat{GL_CLAMP});
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLfloat{GL_CLAMP});
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLfloat{GL_LINEAR});
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLfloat{GL_LINEAR});
    glDeleteTextures(1, &name);
  }
  glFinish();
}
void BM_FirstUseBareGl(benchmark::State &state) { BareGlUpload(state, false); }
void BM_FirstUseCopyAndBareGl(benchmark::State &state) { BareGlUpload(state, true); }

// ---- (c) a cached, bound record through the shipped library's export ----------

// SetTexture as a host resolves it from a loaded library.
SetTextureProc LoadSetTexture(const char *path) {
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  return library ? reinterpret_cast<SetTextureProc>(dlsym(library, "SetTexture")) : nullptr;
}

void CallThrough(benchmark::State &state, SetTextureProc proc) {
  SetTextureProc volatile pointer = proc;
  // A host keeps its records in its own data, not in the caller's frame.
  static TextureRecord record;
  record = MakeRecord(TEX_RGBA, 0);
  record.width = 4;
  record.height = 4;
  pointer(&record);  // first use: uploaded, cached and bound
  for (auto _ : state) pointer(&record);
}

void CallExport(benchmark::State &state, const char *path) {
  const SetTextureProc proc = LoadSetTexture(path);
  if (proc == nullptr) {
    state.SkipWithError(dlerror());
    return;
  }
  CallThrough(state, proc);
}
void BM_CachedEmptyCall(benchmark::State &state) { CallExport(state, ORV_BENCH_EMPTY_EXPORT_PATH); }
void BM_CachedSetTexture(benchmark::State &state) { CallExport(state, ORV_TEST_LIBRARY_PATH); }

// Collects the times of every run so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    // With repetitions the median stands for the benchmark; alone, its run.
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times[run.run_name.str()] = run.GetAdjustedRealTime();
        medians.insert(run.run_name.str());
      } else if (run.run_type == Run::RT_Iteration && medians.count(run.run_name.str()) == 0) {
        times[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::set<std::string> medians;
};

struct Comparison {
  const char *measured;
  const char *baseline;
  double target;
};

}  // namespace

BENCHMARK(BM_MemcpyScratch);
BENCHMARK_CAPTURE(BM_Convert, Paletted, TEX_PALETTED, 0);
BENCHMARK_CAPTURE(BM_Convert, PalettedTransparent, TEX_PALETTED, TEX_TRANSPARENT_INDEX);
BENCHMARK_CAPTURE(BM_Convert, PalettedAlpha, TEX_PALETTED_ALPHA, 0);
BENCHMARK_CAPTURE(BM_Convert, PalettedAlphaTransparent, TEX_PALETTED_ALPHA, TEX_TRANSPARENT_INDEX);
BENCHMARK_CAPTURE(BM_Convert, LuminanceAlpha, TEX_LUMINANCE_ALPHA, 0);
BENCHMARK(BM_FirstUseBareGl);
BENCHMARK(BM_FirstUseCopyAndBareGl);
BENCHMARK(BM_FirstUseSetTexture);
BENCHMARK(BM_CachedEmptyCall);
BENCHMARK(BM_CachedSetTexture);


int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  orvtest::ScopedTempDir directory;  // the loaded library writes its log here
  orvtest::GlTestContext context(64, 64);
  if (!context.ok()) {
    std::fprintf(stderr, "texture_bench: no GL context (is DISPLAY set?)\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const Comparison comparisons[] = {
      {"BM_Convert/Paletted", "BM_MemcpyScratch", 4.0},
      {"BM_Convert/PalettedTransparent", "BM_MemcpyScratch", 4.0},
      {"BM_Convert/PalettedAlpha", "BM_MemcpyScratch", 4.0},
      {"BM_Convert/PalettedAlphaTransparent", "BM_MemcpyScratch", 4.0},
      {"BM_Convert/LuminanceAlpha", "BM_MemcpyScratch", 3.0},
      {"BM_FirstUseSetTexture", "BM_FirstUseBareGl", 1.3},
      {"BM_FirstUseCopyAndBareGl", "BM_FirstUseBareGl", 0.0},  // the floor: no target
      {"BM_CachedSetTexture", "BM_CachedEmptyCall", 1.5},
  };
  std::printf("\n%-38s %-20s %8s %8s\n", "measured", "baseline", "ratio", "target");
  for (const Comparison &c : comparisons) {
    const auto measured = reporter.times.find(c.measured);
    const auto baseline = reporter.times.find(c.baseline);
    if (measured == reporter.times.end() || baseline == reporter.times.end() || baseline->second <= 0) continue;
    const double ratio = measured->second / baseline->second;
    if (c.target <= 0) {
      std::printf("%-38s %-20s %8.2f %8s (reference)\n", c.measured, c.baseline, ratio, "-");
      continue;
    }
    std::printf("%-38s %-20s %8.2f %7.1fx %s\n", c.measured, c.baseline, ratio, c.target,
                ratio <= c.target ? "met" : "MISSED");
  }
  return 0;
}
