// The drawing operations against the bare GL calls each must issue, on the
// same context in the same run: the library is loaded as a host loads it and
// a windowed 640x480 mode is set; every pair is reported as a ratio at the end
// (bench/paired.h).
//
//   DISPLAY=:N draw_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "defaults.h"
#include "draw/draw.h"
#include "library.h"
#include "md2.h"
#include "paired.h"
#include "windowed_session.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

constexpr int kWidth = orvbench::kSessionWidth;
constexpr int kHeight = orvbench::kSessionHeight;

orvtest::Library *gLib = nullptr;

void ClearFrame() {
  const ClearColorRecord black{0, 0, 0, 1};
  gLib->ClearBuffer(1, 1, &black);
  glFinish();
}

using orvbench::Paired;

void EmitFan(const PolyVertex *v, int count) {
  glBegin(GL_TRIANGLE_FAN);
  for (int i = 0; i < count; ++i) {
    glTexCoord2f(v[i].s, v[i].t);
    glVertex3f(v[i].x, v[i].y, v[i].z);
  }
  glEnd();
}

// ---- A 4-vertex textured fan, the word unchanged -------------------------------
// A small quad (a few pixels) in front of the default view, so that the cost
// measured is the call path rather than rasterisation.
const PolyVertex kFan[4] = {
    {-0.02f, -0.02f, 0, 10, 0, 0}, {0.02f, -0.02f, 0, 10, 1, 0}, {0.02f, 0.02f, 0, 10, 1, 1}, {-0.02f, 0.02f, 0, 10, 0, 1}};
constexpr DrawFlags kFanFlags = DRAW_DEPTH_WRITE;

void Fan(benchmark::State &state) {
  if (!orvbench::SessionSize(kWidth, kHeight)) return state.SkipWithError("no 640x480 mode");
  ClearFrame();
  gLib->SetBlend(kFanFlags);
  Paired(state, 256, [] { EmitFan(kFan, 4); }, [] { gLib->DrawPolygon(nullptr, kFan, 4, kFanFlags); });
}

// ---- A faded sprite in open view: projection, 8 x 8 depth read, fan --------------
constexpr DrawFlags kSpriteFlags = BLEND_TRANSLUCENT | DRAW_MODULATE | DRAW_OCCLUSION_FADE;
const SurfaceRecord kSpriteSurface{0, 255, 255, 255, 200};

// The bare work of one faded sprite: its projection, depth read, colours and
// fan (the read waits for the GL to draw what came before it).
GLdouble gModelview[16], gProjection[16];
GLint gViewport[4];
void TakeView() {
  glGetDoublev(GL_MODELVIEW_MATRIX, gModelview);
  glGetDoublev(GL_PROJECTION_MATRIX, gProjection);
  glGetIntegerv(GL_VIEWPORT, gViewport);
}
void BareSprite(const PolyVertex *fan) {
  static const GLfloat color[4] = {1, 1, 1, 200 / 255.0f};
  GLfloat block[64];
  glColor4fv(color);
  GLdouble x = 0, y = 0, z = 0;
  gluProject((fan[0].x + fan[2].x) * 0.5, (fan[0].y + fan[2].y) * 0.5, fan[0].z, gModelview, gProjection, gViewport, &x,
             &y, &z);
  glReadPixels(static_cast<GLint>(x) - 4, static_cast<GLint>(y) - 4, 8, 8, GL_DEPTH_COMPONENT, GL_FLOAT, block);
  int passed = 0;
  for (float d : block) passed += z <= d;
  const GLfloat faded[4] = {color[0], color[1], color[2], color[3] * static_cast<float>(passed) / 64.0f};
  glColor4fv(faded);
  EmitFan(fan, 4);
}

void Sprite(benchmark::State &state) {
  if (!orvbench::SessionSize(kWidth, kHeight)) return state.SkipWithError("no 640x480 mode");
  ClearFrame();
  gLib->SetBlend(kSpriteFlags);
  TakeView();
  // Each sprite is followed by a call that draws what is batched, on both
  // sides: ClearBuffer without buffers. A lone sprite is the batch's worst case.
  Paired(
      state, 8,
      [] {
        BareSprite(kFan);
        gLib->ClearBuffer(0, 0, nullptr);
      },
      [] {
        gLib->DrawPolygon(&kSpriteSurface, kFan, 4, kSpriteFlags);
        gLib->ClearBuffer(0, 0, nullptr);
      });
}

// Many sprites per wait, to show the library's own cost of a faded sprite,
// which the wait for the GL hides in the row above (0.1 to 0.5 ms for the
// GL to draw before it reads): 64 small sprites across the window, then the
// call that draws them. The bare side reads every block before the fans, in
// the order the batched library issues them, so both wait once per 64. In
// the open all 64 are drawn; behind a wall none is, and with nothing drawn
// the reads never wait: that row is the sprites' call sequence alone.
std::vector<std::array<PolyVertex, 4>> SpriteGrid() {
  std::vector<std::array<PolyVertex, 4>> sprites;
  for (int i = 0; i < 64; ++i) {
    const float x = -0.8f + 0.2f * static_cast<float>(i % 8), y = -0.8f + 0.2f * static_cast<float>(i / 8);
    sprites.push_back({{{x - 0.01f, y - 0.01f, 0, 1, 0, 0},
                        {x + 0.01f, y - 0.01f, 0, 1, 1, 0},
                        {x + 0.01f, y + 0.01f, 0, 1, 1, 1},
                        {x - 0.01f, y + 0.01f, 0, 1, 0, 1}}});
  }
  return sprites;
}
const std::vector<std::array<PolyVertex, 4>> &Grid() {
  static const std::vector<std::array<PolyVertex, 4>> sprites = SpriteGrid();
  return sprites;
}

void BareSprites(const std::vector<std::array<PolyVertex, 4>> &sprites) {
  static const GLfloat color[4] = {1, 1, 1, 200 / 255.0f};
  float visibility[64];
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    const PolyVertex *fan = sprites[i].data();
    GLdouble x = 0, y = 0, z = 0;
    gluProject((fan[0].x + fan[2].x) * 0.5, (fan[0].y + fan[2].y) * 0.5, fan[0].z, gModelview, gProjection, gViewport,
               &x, &y, &z);
    GLfloat block[64];
    glReadPixels(static_cast<GLint>(x) - 4, static_cast<GLint>(y) - 4, 8, 8, GL_DEPTH_COMPONENT, GL_FLOAT, block);
    int passed = 0;
    for (float d : block) passed += z <= d;
    visibility[i] = static_cast<float>(passed) / 64.0f;
  }
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    glColor4fv(color);
    if (visibility[i] < 0.05f) continue;
    const GLfloat faded[4] = {color[0], color[1], color[2], color[3] * visibility[i]};
    glColor4fv(faded);
    EmitFan(sprites[i].data(), 4);
  }
  gLib->ClearBuffer(0, 0, nullptr);
}
void LibrarySprites(const std::vector<std::array<PolyVertex, 4>> &sprites) {
  for (const auto &sprite : sprites) gLib->DrawPolygon(&kSpriteSurface, sprite.data(), 4, kSpriteFlags);
  gLib->ClearBuffer(0, 0, nullptr);
}

void Sprites64(benchmark::State &state) {
  const bool hidden = state.range(0) != 0;
  if (!orvbench::SessionSize(kWidth, kHeight)) return state.SkipWithError("no 640x480 mode");
  ClearFrame();
  if (hidden) {
    const std::array<PolyVertex, 4> wall = {
        {{-2, -2, 0, 0.95f, 0, 0}, {2, -2, 0, 0.95f, 1, 0}, {2, 2, 0, 0.95f, 1, 1}, {-2, 2, 0, 0.95f, 0, 1}}};
    gLib->DrawPolygon(nullptr, wall.data(), 4, DRAW_DEPTH_WRITE);
    glFinish();
  }
  gLib->SetBlend(kSpriteFlags);
  TakeView();
  Paired(state, 1, [] { BareSprites(Grid()); }, [] { LibrarySprites(Grid()); });
}

// ---- The fade's depth block: integers scaled back against floats ---------------------
// Both sides bare GL: what the library gains where its mode set found that the
// integers, scaled back, give the same floats (24 depth bits here).
void DepthBlockFormats(benchmark::State &state) {
  if (!orvbench::SessionSize(kWidth, kHeight)) return state.SkipWithError("no 640x480 mode");
  ClearFrame();
  GLint bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &bits);
  if (bits < 1 || bits > 24) return state.SkipWithError("a depth buffer of more than 24 bits is read as floats");
  static int shift;
  static double scale;
  shift = 32 - bits;
  scale = 1.0 / static_cast<double>((1u << bits) - 1u);
  Paired(
      state, 64,
      [] {
        GLfloat block[64];
        glReadPixels(316, 236, 8, 8, GL_DEPTH_COMPONENT, GL_FLOAT, block);
        benchmark::DoNotOptimize(block);
      },
      [] {
        GLuint read[64];
        GLfloat block[64];
        glReadPixels(316, 236, 8, 8, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, read);
        for (int i = 0; i < 64; ++i) block[i] = static_cast<GLfloat>(static_cast<double>(read[i] >> shift) * scale);
        benchmark::DoNotOptimize(block);
      });
}

// ---- ReadRect -------------------------------------------------------------------------
// Against its floor: the same strips read bare and the same conversion into
// the same destination, with none of the library's code around them (the
// window bound, the pack state, the unwritten-pixel marker, the buffer). Also
// beside the documented read (GL_RGB) and a bare read of the same pixels in
// the driver's fastest format (GL_BGRA), for reference. Each size is a
// windowed mode of its own, read whole from a cleared frame (opaque black).
constexpr GLenum kBgra = 0x80E1;  // GL_BGRA

// The destination a host reads into: one kept from frame to frame (hot), one
// allocated for each read as the reference host does for a screenshot
// (fresh), or the next of a ring larger than every cache (cold).
enum class Into { kHot, kFresh, kCold };

struct Destinations {
  int width = 0, height = 0;
  std::vector<std::vector<std::uint16_t>> ring;
  std::size_t next = 0;
  std::uint16_t *Take(Into into) {
    if (into == Into::kHot) return ring[0].data();
    next = next + 1 < ring.size() ? next + 1 : 0;
    return ring[next].data();
  }
};
Destinations &DestinationsFor(int width, int height, Into into) {
  static Destinations d;
  constexpr std::size_t kRingBytes = std::size_t{96} << 20;
  const std::size_t pixels = std::size_t(width) * std::size_t(height);
  const std::size_t count = into == Into::kCold ? std::max<std::size_t>(2, kRingBytes / (pixels * 2)) : 1;
  if (d.width != width || d.height != height || d.ring.size() < count) {
    d.ring.assign(count, std::vector<std::uint16_t>(pixels, 1));  // written once: no page faults in the loop
    d.width = width;
    d.height = height;
  }
  return d;
}

// A bare read's buffer, and the floor's strip buffer, on a cache line as the
// library's is.
std::uint8_t *Scratch(std::size_t bytes) {
  static std::vector<std::uint8_t> storage;
  if (storage.size() < bytes + 64) storage.assign(bytes + 64, 0);
  const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
  return storage.data() + (64 - address % 64) % 64;
}

void BareRead(int width, int height, GLenum format) {
  std::uint8_t *scratch = Scratch(std::size_t(width) * std::size_t(height) * 4);
  glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, scratch);
  benchmark::DoNotOptimize(scratch);
}

// ReadRect's reads and conversion alone; `otherStores` takes the store kind
// the library does not choose for this size.
void FloorRead(int width, int height, std::uint16_t *destination, bool otherStores = false) {
  draw::StripPlan plan =
      draw::PlanStrips(true, width, height, std::uint64_t(width) * std::uint64_t(height) * sizeof *destination);
  if (otherStores) plan.stream = !plan.stream;
  std::uint8_t *strip = Scratch(static_cast<std::size_t>(plan.stripRows) * std::size_t(width) * plan.bytesPerPixel);
  for (int y0 = 0; y0 < height; y0 += static_cast<int>(plan.stripRows)) {
    const int rows = std::min(static_cast<int>(plan.stripRows), height - y0);
    glReadPixels(0, y0, width, rows, plan.format, GL_UNSIGNED_BYTE, strip);
    draw::ConvertStrip(plan, strip, width, rows, destination + std::size_t(height - 1 - y0) * std::size_t(width), width);
  }
  draw::EndStrips(plan);
  benchmark::DoNotOptimize(destination);
}

void LibraryRead(int width, int height, std::uint16_t *destination) {
  gLib->ReadRect(0, 0, width, height, 0, destination);
  benchmark::DoNotOptimize(destination);
}

// A fresh destination, as the reference host takes one for each screenshot.
template <typename Read>
void IntoFresh(int width, int height, Read read) {
  std::vector<std::uint16_t> pixels(std::size_t(width) * std::size_t(height));
  read(pixels.data());
  benchmark::DoNotOptimize(pixels.data());
}

bool ReadSession(benchmark::State &state, int width, int height) {
  if (orvbench::SessionSize(width, height)) return true;
  state.SkipWithError("the mode cannot be set");
  return false;
}

void ReadRectFloor(benchmark::State &state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  if (!ReadSession(state, w, h)) return;
  Destinations &d = DestinationsFor(w, h, Into::kHot);
  Paired(state, 1, [&] { FloorRead(w, h, d.Take(Into::kHot)); }, [&] { LibraryRead(w, h, d.Take(Into::kHot)); });
}
void ReadRectFreshFloor(benchmark::State &state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  if (!ReadSession(state, w, h)) return;
  Paired(
      state, 1, [&] { IntoFresh(w, h, [&](std::uint16_t *p) { FloorRead(w, h, p); }); },
      [&] { IntoFresh(w, h, [&](std::uint16_t *p) { LibraryRead(w, h, p); }); });
}
// The library's store kind for the size against the other one, both in the
// floor's form, into a hot or a cold destination.
void ReadRectStores(benchmark::State &state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const Into into = state.range(2) != 0 ? Into::kCold : Into::kHot;
  if (!ReadSession(state, w, h)) return;
  Destinations &d = DestinationsFor(w, h, into);
  const bool streamed = draw::PlanStrips(true, w, h, std::uint64_t(w) * std::uint64_t(h) * 2).stream;
  state.SetLabel(streamed ? "chosen: streamed" : "chosen: plain");
  Paired(state, 1, [&] { FloorRead(w, h, d.Take(into), true); }, [&] { FloorRead(w, h, d.Take(into)); });
}
// The same, with the host's first pass over the pixels after each read (an
// OR of them all): what streamed stores cost the host when it reads the
// destination next.
void ReadRectStoresThenRead(benchmark::State &state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  if (!ReadSession(state, w, h)) return;
  Destinations &d = DestinationsFor(w, h, Into::kHot);
  const std::size_t count = std::size_t(w) * std::size_t(h);
  auto readThenUse = [&](bool otherStores) {
    std::uint16_t *pixels = d.Take(Into::kHot);
    FloorRead(w, h, pixels, otherStores);
    std::uint16_t any = 0;
    for (std::size_t i = 0; i < count; ++i) any = static_cast<std::uint16_t>(any | pixels[i]);
    benchmark::DoNotOptimize(any);
  };
  Paired(state, 1, [&] { readThenUse(true); }, [&] { readThenUse(false); });
}
void ReadRect(benchmark::State &state) {
  if (!ReadSession(state, kWidth, kHeight)) return;
  Destinations &d = DestinationsFor(kWidth, kHeight, Into::kHot);
  Paired(state, 1, [] { BareRead(kWidth, kHeight, GL_RGB); }, [&] { LibraryRead(kWidth, kHeight, d.Take(Into::kHot)); });
}
void ReadRectBgra(benchmark::State &state) {
  if (!ReadSession(state, kWidth, kHeight)) return;
  Destinations &d = DestinationsFor(kWidth, kHeight, Into::kHot);
  Paired(state, 1, [] { BareRead(kWidth, kHeight, kBgra); }, [&] { LibraryRead(kWidth, kHeight, d.Take(Into::kHot)); });
}
// A small rectangle, where what the library adds around the read (the
// pixel-store state kept and restored, the window bound) weighs most; once
// with the default pack state and once with a host's own.
void ReadRectSmall(benchmark::State &state) {
  if (!ReadSession(state, kWidth, kHeight)) return;
  static std::uint16_t small[64];
  Paired(state, 16, [] { BareRead(8, 8, kBgra); }, [] { LibraryRead(8, 8, small); });
}
void ReadRectHostPackState(benchmark::State &state) {
  if (!ReadSession(state, kWidth, kHeight)) return;
  static std::uint16_t small[64];
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  glPixelStorei(GL_PACK_ROW_LENGTH, 700);
  glPixelStorei(GL_PACK_SKIP_ROWS, 3);
  Paired(state, 16,
         [] {
           glPixelStorei(GL_PACK_ALIGNMENT, 4);  // the bare read with a tight layout, as the library must
           glPixelStorei(GL_PACK_ROW_LENGTH, 0);
           glPixelStorei(GL_PACK_SKIP_ROWS, 0);
           BareRead(8, 8, kBgra);
           glPixelStorei(GL_PACK_ALIGNMENT, 8);
           glPixelStorei(GL_PACK_ROW_LENGTH, 700);
           glPixelStorei(GL_PACK_SKIP_ROWS, 3);
         },
         [] { LibraryRead(8, 8, small); });
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
}

// ---- DrawMD2 of a 500-triangle command list -------------------------------------------
// 50 strips and fans of 12 vertices (10 triangles each) over 600 frame vertices.
struct Model {
  std::vector<ModelVertex> vertices;
  std::vector<std::int32_t> commands;
  ModelFrameRecord frame{};
  TransformRecord place{0, 0, -20, 0, 30};
  Model() {
    for (int i = 0; i < 600; ++i)
      vertices.push_back({static_cast<float>(i % 12) * 0.01f, static_cast<float>(i / 12) * 0.01f, 0, {}});
    for (int strip = 0; strip < 50; ++strip) {
      commands.push_back(strip % 2 == 0 ? 12 : -12);
      for (int k = 0; k < 12; ++k) {
        const Md2CommandVertex entry{static_cast<float>(k) / 12.0f, 0.5f, strip * 12 + k};
        std::int32_t words[3];
        static_assert(sizeof words == sizeof entry);
        std::memcpy(words, &entry, sizeof words);
        commands.insert(commands.end(), words, words + 3);
      }
    }
    commands.push_back(0);
    frame.vertices = vertices.data();
  }
};
constexpr DrawFlags kModelFlags = 0x40001121u;

// The calls DrawMD2 must make for a command list over a frame's vertices.
void BareMd2(const std::int32_t *commands, const ModelVertex *vertices, const TransformRecord &place) {
  const float pitch = 0.0f;
  glBegin(GL_TRIANGLE_FAN);  // the state's empty fan
  glEnd();
  glPushMatrix();
  glLoadIdentity();
  glScalef(1.0f, 1.6f, 1.0f);
  glRotatef(pitch, -1.0f, 0.0f, 0.0f);
  glTranslatef(place.x, place.y, place.z);
  glRotatef(place.angleY, 0.0f, 1.0f, 0.0f);
  const std::int32_t *command = commands;
  while (*command != 0) {
    const std::int32_t count = *command++;
    glBegin(count > 0 ? GL_TRIANGLE_STRIP : GL_TRIANGLE_FAN);
    const int n = count > 0 ? count : -count;
    const auto *entry = reinterpret_cast<const Md2CommandVertex *>(command);
    for (int i = 0; i < n; ++i) {
      const ModelVertex &v = vertices[entry[i].vertexIndex];
      glTexCoord2f(entry[i].s, entry[i].t);
      glVertex3f(v.x * 0.5f, v.y * 0.5f, v.z * 0.5f);
    }
    glEnd();
    command += 3 * n;
  }
  glPopMatrix();
}

void Md2(benchmark::State &state) {
  static const Model model;
  if (!orvbench::SessionSize(kWidth, kHeight)) return state.SkipWithError("no 640x480 mode");
  ClearFrame();
  gLib->SetBlend(kModelFlags);
  Paired(
      state, 4, [] { BareMd2(model.commands.data(), model.vertices.data(), model.place); },
      [] { gLib->DrawMD2(model.commands.data(), &model.frame, &model.place); });
}

// The reference host's model, sydney.md2: its own command lists (strips and
// fans of about 5 vertices) over its first frame, a little way off.
struct RealModel {
  host::Md2Model md2;
  ModelFrameRecord frame{};
  TransformRecord place{0, -20, -150, 0, 30};
  std::string error;
  RealModel() {
    try {
      md2 = host::ReadMd2(ORV_HOST_DEFAULT_MODEL);
      frame.vertices = md2.frames.at(0).data();
    } catch (const std::exception &e) {
      error = e.what();
    }
  }
};

void Md2Real(benchmark::State &state) {
  static const RealModel model;
  if (!model.error.empty()) return state.SkipWithError(model.error.c_str());
  if (!orvbench::SessionSize(kWidth, kHeight)) return state.SkipWithError("no 640x480 mode");
  std::int64_t strips = 0, vertices = 0;
  for (const std::int32_t *c = model.md2.commands.data(); *c != 0; c += 1 + 3 * std::abs(*c)) {
    ++strips;
    vertices += std::abs(*c);
  }
  char label[64];
  std::snprintf(label, sizeof label, "%lld strips and fans, %.1f vertices each", static_cast<long long>(strips),
                static_cast<double>(vertices) / static_cast<double>(strips));
  state.SetLabel(label);
  ClearFrame();
  gLib->SetBlend(kModelFlags);
  Paired(
      state, 4, [] { BareMd2(model.md2.commands.data(), model.frame.vertices, model.place); },
      [] { gLib->DrawMD2(model.md2.commands.data(), &model.frame, &model.place); });
}

}  // namespace

BENCHMARK(Fan)->Repetitions(5)->MinTime(0.3);
BENCHMARK(Sprite)->Repetitions(5)->MinTime(0.3);
BENCHMARK(Sprites64)->Arg(0)->Arg(1)->Repetitions(5)->MinTime(0.3);
BENCHMARK(Md2)->Repetitions(5)->MinTime(0.3);
BENCHMARK(Md2Real)->Repetitions(5)->MinTime(0.3);
BENCHMARK(DepthBlockFormats)->Repetitions(5)->MinTime(0.3);
BENCHMARK(ReadRect)->Repetitions(5)->MinTime(0.3);
BENCHMARK(ReadRectBgra)->Repetitions(5)->MinTime(0.3);
BENCHMARK(ReadRectSmall)->Repetitions(5)->MinTime(0.3);
BENCHMARK(ReadRectHostPackState)->Repetitions(5)->MinTime(0.3);
// Size by size, so that each mode is set once.
void ReadRectRows(benchmark::internal::Benchmark *b) { b->Repetitions(5)->MinTime(0.3); }
BENCHMARK(ReadRectStoresThenRead)->Args({320, 240})->Apply(ReadRectRows);
BENCHMARK(ReadRectFloor)->Args({640, 480})->Apply(ReadRectRows);
BENCHMARK(ReadRectFreshFloor)->Args({640, 480})->Apply(ReadRectRows);
BENCHMARK(ReadRectStores)->Args({640, 480, 0})->Args({640, 480, 1})->Apply(ReadRectRows);
BENCHMARK(ReadRectStoresThenRead)->Args({640, 480})->Apply(ReadRectRows);
BENCHMARK(ReadRectFloor)->Args({1024, 768})->Apply(ReadRectRows);
BENCHMARK(ReadRectFreshFloor)->Args({1024, 768})->Apply(ReadRectRows);
BENCHMARK(ReadRectStores)->Args({1024, 768, 0})->Args({1024, 768, 1})->Apply(ReadRectRows);
BENCHMARK(ReadRectStoresThenRead)->Args({1024, 768})->Apply(ReadRectRows);
BENCHMARK(ReadRectFloor)->Args({1920, 1080})->Apply(ReadRectRows);
BENCHMARK(ReadRectFreshFloor)->Args({1920, 1080})->Apply(ReadRectRows);
BENCHMARK(ReadRectStores)->Args({1920, 1080, 0})->Args({1920, 1080, 1})->Apply(ReadRectRows);
BENCHMARK(ReadRectStoresThenRead)->Args({1920, 1080})->Apply(ReadRectRows);

int main(int argc, char **argv) {
  const std::vector<orvbench::Target> targets = {
      {"Fan", "DrawPolygon, 4-vertex textured fan, word unchanged", 1.10},
      {"Sprite", "DrawPolygon, faded sprite (projection, 8x8 depth read, fan)", 1.10},
      {"Sprites64/0", "DrawPolygon, 64 faded sprites in the open, one wait", 1.10},
      {"Sprites64/1", "DrawPolygon, 64 faded sprites behind a wall, no wait", 1.10},
      {"Md2", "DrawMD2, 500-triangle command list", 1.10},
      {"Md2Real", "DrawMD2, sydney.md2's command lists", 1.10},
      {"ReadRectFloor/640/480", "ReadRect 640x480 vs its strips read bare + conversion", 1.05},
      {"ReadRectFloor/1024/768", "ReadRect 1024x768 vs its strips read bare + conversion", 1.05},
      {"ReadRectFloor/1920/1080", "ReadRect 1920x1080 vs its strips read bare + conversion", 1.05},
      {"ReadRectFreshFloor/640/480", "ReadRect 640x480 into a fresh destination vs the same floor", 1.05},
      {"ReadRectFreshFloor/1024/768", "ReadRect 1024x768 into a fresh destination vs the same floor", 1.05},
      {"ReadRectFreshFloor/1920/1080", "ReadRect 1920x1080 into a fresh destination vs the same floor", 1.05},
      // Reference rows: the bare reads of other work, a call's fixed cost
      // beside a read that costs less than it, and the store kinds.
      {"DepthBlockFormats", "8x8 depth block as integers scaled back vs as floats (bare)", 0},
      {"ReadRect", "ReadRect 640x480 vs the documented GL_RGB read", 0},
      {"ReadRectBgra", "ReadRect 640x480 vs a bare GL_BGRA read", 0},
      {"ReadRectSmall", "ReadRect 8x8 vs a bare GL_BGRA read", 0},
      {"ReadRectHostPackState", "ReadRect 8x8 under a host's pack state vs bare", 0},
      {"ReadRectStoresThenRead/320/240", "ReadRect floor 320x240 + host's pass, chosen stores vs other", 0},
      {"ReadRectStoresThenRead/640/480", "ReadRect floor 640x480 + host's pass, chosen stores vs other", 0},
      {"ReadRectStoresThenRead/1024/768", "ReadRect floor 1024x768 + host's pass, chosen stores vs other", 0},
      {"ReadRectStoresThenRead/1920/1080", "ReadRect floor 1920x1080 + host's pass, chosen stores vs other", 0},
      {"ReadRectStores/640/480/0", "ReadRect floor 640x480, chosen stores vs the other, hot", 0},
      {"ReadRectStores/640/480/1", "ReadRect floor 640x480, chosen stores vs the other, cold", 0},
      {"ReadRectStores/1024/768/0", "ReadRect floor 1024x768, chosen stores vs the other, hot", 0},
      {"ReadRectStores/1024/768/1", "ReadRect floor 1024x768, chosen stores vs the other, cold", 0},
      {"ReadRectStores/1920/1080/0", "ReadRect floor 1920x1080, chosen stores vs the other, hot", 0},
      {"ReadRectStores/1920/1080/1", "ReadRect floor 1920x1080, chosen stores vs the other, cold", 0},
  };
  return orvbench::RunInWindowedSession(argc, argv, "draw_bench", gLib, targets);
}
