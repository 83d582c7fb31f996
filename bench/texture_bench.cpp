// Texture conversion and upload beside their baselines, paired in one loop:
//  (a) converting a 256 x 256 texture into TextureScratch, per format, against
//      the same conversion as a plain loop over the texels;
//  (b) a first-use SetTexture and its flush, at 64 x 64 and 256 x 256,
//      paletted and RGBA, against the sum of its necessary parts: the
//      conversion alone into the scratch buffer (none for RGBA) and the bare
//      bind, upload, parameter and delete calls;
//  (c) SetTexture on a cached, bound record against an empty export of a
//      library loaded the same way, both called through the export pointer,
//      and on a cached record that is not bound against a bare bind.
// The first uses run with the bilinear filters (one level) and, through
// gluBuild2DMipmaps on both sides, with the trilinear ones.
//  (d) GetTextureUsed of a cache of 50,000 textures against a walk of the
//      list (reported).
// Run on an X server: DISPLAY=:N texture_bench [benchmark flags].
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "driver/driver.h"
#include "paired.h"
#include "platform/gl.h"
#include "texture/texture.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

using driver::gState;
using orvbench::Paired;

constexpr int kLargestSide = 256;
constexpr std::size_t kLargestTexels = std::size_t{kLargestSide} * kLargestSide;
constexpr int kRepetitions = 5;

std::vector<std::uint8_t> RandomBytes(std::size_t count) {
  std::mt19937 random(12345);
  std::vector<std::uint8_t> bytes(count);
  for (auto &byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

const std::vector<std::uint8_t> &HostTexels() {
  static const std::vector<std::uint8_t> texels = RandomBytes(kLargestTexels * 4);
  return texels;
}

void LoadPalette() {
  const std::vector<std::uint8_t> bytes = RandomBytes(256 * 4);
  PaletteEntry palette[256];
  std::memcpy(palette, bytes.data(), sizeof palette);
  const GammaRecord gamma{140, 127, 100};
  SetPalette(palette, &gamma);
}

TextureRecord MakeRecord(std::int32_t format, std::uint8_t flags, int side) {
  TextureRecord record{};
  record.format = format;
  record.data = HostTexels().data();
  record.flags = flags;
  record.width = static_cast<std::uint16_t>(side);
  record.height = static_cast<std::uint16_t>(side);
  return record;
}

// ---- (a) conversion into the scratch buffer ----------------------------------

// The conversion as a plain loop over the texels, one palette lookup (or
// luminance spread) and one store each: what the library's vector code must
// beat. A memcpy of the output bytes is no steady yardstick for it, as the
// copy runs from the cache at a speed no lookup can follow.
void PlainConvert(const TextureRecord &record, std::uint8_t *out) {
  const auto *in = static_cast<const std::uint8_t *>(record.data);
  std::uint32_t palette[256];
  std::memcpy(palette, gState.gammaPalette, sizeof palette);
  const bool transparent = (record.flags & TEX_TRANSPARENT_INDEX) != 0;
  if (transparent) palette[TRANSPARENT_INDEX] = 0;
  const std::size_t count = std::size_t(record.width) * record.height;
  auto store = [out](std::size_t i, std::uint32_t texel) { std::memcpy(out + 4 * i, &texel, 4); };
  if (record.format == TEX_PALETTED) {
    for (std::size_t i = 0; i < count; ++i) store(i, palette[in[i]]);
  } else if (record.format == TEX_PALETTED_ALPHA && transparent) {
    for (std::size_t i = 0; i < count; ++i) store(i, palette[in[2 * i]]);
  } else if (record.format == TEX_PALETTED_ALPHA) {
    for (std::size_t i = 0; i < count; ++i)
      store(i, (palette[in[2 * i]] & 0x00FFFFFFu) | std::uint32_t{in[2 * i + 1]} << 24);
  } else {  // luminance alpha, the alpha kept inside the disc only
    for (int row = 0; row < record.height; ++row) {
      const texture::ColumnSpan span = texture::MaskedRowSpan(record.width, record.height, row);
      const std::size_t start = std::size_t(row) * record.width;
      auto run = [&](int from, int to, std::uint32_t alphaMask) {
        for (std::size_t i = start + std::size_t(from); i < start + std::size_t(to); ++i)
          store(i, std::uint32_t{in[2 * i]} * 0x00010101u | (std::uint32_t{in[2 * i + 1]} << 24 & alphaMask));
      };
      run(0, span.first, 0);
      run(span.first, span.end, 0xFF000000u);
      run(span.end, record.width, 0);
    }
  }
}

// The vector code must be no slower than the plain loop. Its lead varies
// from one process to the next (0.54x to 0.87x of the loop for the same
// format, steady within a run), with where the buffers happen to lie.
void Convert(benchmark::State &state, std::int32_t format, std::uint8_t flags) {
  LoadPalette();
  const TextureRecord record = MakeRecord(format, flags, kLargestSide);
  Paired(
      state, 4,
      [&record] {
        PlainConvert(record, gState.textureScratch);
        benchmark::ClobberMemory();
      },
      [&record] {
        texture::ConvertTexels(record, gState.textureScratch);
        benchmark::ClobberMemory();
      });
}

// ---- (b) first use: convert, name, upload, parameters, and the flush --------

// The filters of the bilinear mode (one level) or of the trilinear one
// (mipmaps, built by GLU).
enum class Levels { kOne, kMipmaps };
GLenum MinFilter(Levels levels) { return levels == Levels::kMipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR; }

void SetUploadState(Levels levels) {
  gState.textureBitsPerTexel = 32;  // as a mode set leaves them
  gState.textureInternalFormat = GL_RGBA;
  gState.minFilter = static_cast<std::int32_t>(MinFilter(levels));
  gState.magFilter = GL_LINEAR;
}

// The calls that a first use and its flush cannot do without, with the
// texels where the library uploads them from.
void BareUpload(int side, const void *texels, Levels levels) {
  const GLuint name = FIRST_TEXTURE_NAME;
  glBindTexture(GL_TEXTURE_2D, name);
  if (levels == Levels::kMipmaps) {
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, side, side, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  }
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLfloat{GL_CLAMP});
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLfloat{GL_CLAMP});
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLfloat{GL_LINEAR});
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(MinFilter(levels)));
  glDeleteTextures(1, &name);
}

void FirstUse(benchmark::State &state, std::int32_t format, int side, Levels levels = Levels::kOne) {
  LoadPalette();
  SetUploadState(levels);
  static TextureRecord record;  // held by the cache between SetTexture and the flush
  record = MakeRecord(format, 0, side);
  const bool converts = texture::FormatOf(format).convert != nullptr;
  const int batch = side >= 256 ? 4 : 32;
  Paired(
      state, batch,
      [side, converts, levels] {
        if (converts) {
          texture::ConvertTexels(record, gState.textureScratch);
          BareUpload(side, gState.textureScratch, levels);
        } else {
          BareUpload(side, record.data, levels);
        }
      },
      [] {
        SetTexture(&record);
        ClearMipMapCache();
      });
  glFinish();
  SetUploadState(Levels::kOne);
}

// ---- (c) a cached, bound record through the shipped library's export ----------

struct LoadedExports {
  SetTextureProc setTexture = nullptr;
  ClearMipMapCacheProc clearCache = nullptr;  // absent from the empty export's library
};

// The exports as a host resolves them from a loaded library; each library is
// loaded once for the whole run.
LoadedExports Resolve(const char *path) {
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return {};
  return {reinterpret_cast<SetTextureProc>(dlsym(library, "SetTexture")),
          reinterpret_cast<ClearMipMapCacheProc>(dlsym(library, "ClearMipMapCache"))};
}

void Cached(benchmark::State &state) {
  static const LoadedExports empty = Resolve(ORV_BENCH_EMPTY_EXPORT_PATH);
  static const LoadedExports library = Resolve(ORV_TEST_LIBRARY_PATH);
  if (empty.setTexture == nullptr || library.setTexture == nullptr || library.clearCache == nullptr) {
    state.SkipWithError("cannot load the libraries");
    return;
  }
  // A host keeps its records in its own data, not in the caller's frame. The
  // record is filled in only while no cache holds it: each repetition starts
  // and ends with a flush.
  static TextureRecord record;
  library.clearCache();
  record = MakeRecord(TEX_RGBA, 0, 4);
  SetTextureProc volatile emptyCall = empty.setTexture;
  SetTextureProc volatile libraryCall = library.setTexture;
  libraryCall(&record);  // first use: uploaded, cached and bound
  Paired(state, 1000, [emptyCall] { emptyCall(&record); }, [libraryCall] { libraryCall(&record); });
  library.clearCache();
}

// A cached record that is not the bound one: the host draws with another
// texture each time, and each call binds, against the bare bind of the same
// names.
void CachedRebind(benchmark::State &state) {
  static const LoadedExports library = Resolve(ORV_TEST_LIBRARY_PATH);
  if (library.setTexture == nullptr || library.clearCache == nullptr) {
    state.SkipWithError("cannot load the library");
    return;
  }
  static TextureRecord records[2];
  library.clearCache();
  records[0] = MakeRecord(TEX_RGBA, 0, 4);
  records[1] = MakeRecord(TEX_RGBA, 0, 4);
  SetTextureProc volatile libraryCall = library.setTexture;
  libraryCall(&records[0]);  // first uses: both uploaded and cached
  libraryCall(&records[1]);
  static GLuint names[2];
  names[0] = records[0].textureName;
  names[1] = records[1].textureName;
  static int next = 0;
  Paired(
      state, 1000,
      [] {
        next ^= 1;
        glBindTexture(GL_TEXTURE_2D, names[next]);
      },
      [libraryCall] {
        next ^= 1;
        libraryCall(&records[next]);
      });
  library.clearCache();
}

// ---- (d) GetTextureUsed of a large cache ---------------------------------------

// The count the library keeps, against the walk of the list it replaced:
// every record from cacheHead along cacheNext, width x height x 4 bytes.
void TextureUsed(benchmark::State &state) {
  SetUploadState(Levels::kOne);
  ClearMipMapCache();
  static std::vector<TextureRecord> records;
  records.assign(50000, MakeRecord(TEX_RGBA, 0, 1));
  for (TextureRecord &record : records) SetTexture(&record);
  Paired(
      state, 4,
      [] {
        std::uint32_t total = 0;
        for (const TextureRecord *r = gState.cacheHead; r != nullptr; r = r->cacheNext)
          total += std::uint32_t{r->width} * r->height * 4u;
        benchmark::DoNotOptimize(total);
      },
      [] { benchmark::DoNotOptimize(GetTextureUsed()); });
  ClearMipMapCache();
}

}  // namespace

BENCHMARK_CAPTURE(Convert, Paletted, TEX_PALETTED, 0)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(Convert, PalettedTransparent, TEX_PALETTED, TEX_TRANSPARENT_INDEX)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(Convert, PalettedAlpha, TEX_PALETTED_ALPHA, 0)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(Convert, PalettedAlphaTransparent, TEX_PALETTED_ALPHA, TEX_TRANSPARENT_INDEX)
    ->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(Convert, LuminanceAlpha, TEX_LUMINANCE_ALPHA, 0)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(FirstUse, Paletted64, TEX_PALETTED, 64)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(FirstUse, Paletted256, TEX_PALETTED, 256)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(FirstUse, Rgba64, TEX_RGBA, 64)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(FirstUse, Rgba256, TEX_RGBA, 256)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(FirstUse, Paletted64Mipmapped, TEX_PALETTED, 64, Levels::kMipmaps)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(FirstUse, Paletted256Mipmapped, TEX_PALETTED, 256, Levels::kMipmaps)->Repetitions(kRepetitions);
BENCHMARK_CAPTURE(FirstUse, Rgba256Mipmapped, TEX_RGBA, 256, Levels::kMipmaps)->Repetitions(kRepetitions);
BENCHMARK(Cached)->Repetitions(kRepetitions);
BENCHMARK(CachedRebind)->Repetitions(kRepetitions);
BENCHMARK(TextureUsed)->Repetitions(kRepetitions);

int main(int argc, char **argv) {
  const bool filtered = orvbench::Filtered(argc, argv);
  benchmark::Initialize(&argc, argv);
  orvtest::ScopedTempDir directory;  // the loaded library writes its log here
  orvtest::GlTestContext context(64, 64);
  if (!context.ok()) {
    std::fprintf(stderr, "texture_bench: no GL context (is DISPLAY set?)\n");
    return 1;
  }
  orvbench::RatioTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
  benchmark::Shutdown();
  const int missed = table.Print(
      {
          {"Convert/Paletted", "convert 256x256 paletted vs a plain loop", 1.0},
          {"Convert/PalettedTransparent", "convert 256x256 paletted, transparent index vs a plain loop", 1.0},
          {"Convert/PalettedAlpha", "convert 256x256 paletted alpha vs a plain loop", 1.0},
          {"Convert/PalettedAlphaTransparent", "convert 256x256 paletted alpha, transparent vs a plain loop", 1.0},
          {"Convert/LuminanceAlpha", "convert 256x256 luminance alpha vs a plain loop", 1.0},
          {"FirstUse/Paletted64", "first-use SetTexture 64x64 paletted vs convert + bare GL", 1.15},
          {"FirstUse/Paletted256", "first-use SetTexture 256x256 paletted vs convert + bare GL", 1.15},
          {"FirstUse/Rgba64", "first-use SetTexture 64x64 RGBA vs bare GL", 1.05},
          {"FirstUse/Rgba256", "first-use SetTexture 256x256 RGBA vs bare GL", 1.05},
          {"FirstUse/Paletted64Mipmapped", "first-use SetTexture 64x64 paletted, mipmaps vs conv. + bare", 1.05},
          {"FirstUse/Paletted256Mipmapped", "first-use SetTexture 256x256 paletted, mipmaps vs conv. + bare", 1.05},
          {"FirstUse/Rgba256Mipmapped", "first-use SetTexture 256x256 RGBA, mipmaps vs bare GL", 1.05},
          {"Cached", "cached SetTexture vs an empty export", 1.5},
          {"CachedRebind", "cached SetTexture of another record vs a bare glBindTexture", 1.10},
          {"TextureUsed", "GetTextureUsed, 50,000 textures vs a walk of the list", 0},
      },
      filtered);
  return orvbench::ExitStatus(missed);
}
