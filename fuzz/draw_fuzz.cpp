// Every drawing and state call with whatever a host may pass, after a real
// windowed mode set: polygons of 0 to 300 vertices with any floats and draw
// words, bursts of faded sprites that fill the fade queue, lines, clip
// rectangles, cameras, special states, MD2 lists whose indices lie in their
// frame, blends, clears, a host's own pixel-pack state, the window destroyed
// under the library, and readbacks anywhere.
//
// The pixels are checked twice over. Each input runs two times from the same
// state, once one call at a time and once with the fade batching: every
// ReadRect and the final frame must be the same bit for bit (batching is
// invisible to a host, and llvmpipe draws the same pixels wherever the depth
// reads fall). And every ReadRect must hold the frame as the fuzzer reads it
// itself, in RGB565, with the pixels outside the window 0, nothing written
// past the rectangle and the host's pack state left as it was. After each
// call the GL state the library promises between calls is checked: the
// modelview matrix mode, texturing on, one matrix on each stack. Half the
// inputs run in debug mode.
#include <fuzzer/FuzzedDataProvider.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "draw/draw.h"
#include "driver/driver.h"
#include "orvane_gl.h"
#include "session.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr std::uint16_t kGuard = 0xA5C3;

[[noreturn]] void Fail(const char *what, long a = 0, long b = 0) {
  std::fprintf(stderr, "draw fuzz: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

float AnyFloat(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeFloatingPointInRange<float>(-2.0f, 2.0f);
    case 1: return in.ConsumeFloatingPointInRange<float>(-2000.0f, 2000.0f);
    case 2: return static_cast<float>(in.ConsumeIntegralInRange<int>(-10, 10));
    default: {
      const std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;  // NaN, infinities and denormals included
    }
  }
}

DrawFlags AnyFlags(FuzzedDataProvider &in) {
  if (in.ConsumeBool()) return in.ConsumeIntegral<std::uint32_t>();
  constexpr DrawFlags kModes[] = {BLEND_OPAQUE, BLEND_ADDITIVE, BLEND_MASKED, BLEND_TRANSLUCENT, BLEND_OVER, BLEND_DARKEN};
  DrawFlags flags = kModes[in.ConsumeIntegralInRange<int>(0, 5)];
  const std::uint32_t bits = in.ConsumeIntegral<std::uint8_t>();
  flags |= (bits & 0x7Fu) << 8;  // DRAW_DEPTH_WRITE ... DRAW_OCCLUSION_FADE
  return flags;
}

std::vector<PolyVertex> gVertices(300);

void PolygonOp(FuzzedDataProvider &in) {
  const std::uint32_t count = in.ConsumeIntegralInRange<std::uint32_t>(0, 300);
  for (std::uint32_t i = 0; i < count; ++i) {
    gVertices[i] = PolyVertex{AnyFloat(in), AnyFloat(in), 0.0f, AnyFloat(in), AnyFloat(in), AnyFloat(in)};
  }
  SurfaceRecord surface{0, in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
                        in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>()};
  const bool withSurface = in.ConsumeBool();
  const bool withVertices = count > 0 || in.ConsumeBool();
  DrawPolygon(withSurface ? &surface : nullptr, withVertices ? gVertices.data() : nullptr, count, AnyFlags(in));
}

void LineOp(FuzzedDataProvider &in) {
  PolyVertex from{AnyFloat(in), AnyFloat(in), 0, 0, 0, 0};
  PolyVertex to{AnyFloat(in), AnyFloat(in), 0, 0, 0, 0};
  const int nulls = in.ConsumeIntegralInRange<int>(0, 3);
  Draw2DLine(nulls & 1 ? nullptr : &from, nulls & 2 ? nullptr : &to, in.ConsumeIntegral<std::uint32_t>());
}

std::int32_t AnyCoordinate(FuzzedDataProvider &in, int size) {
  return in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-size, 2 * size)
                          : in.ConsumeIntegral<std::int32_t>();
}

void ClipOp(FuzzedDataProvider &in) {
  const std::int32_t minX = AnyCoordinate(in, kWidth), minY = AnyCoordinate(in, kHeight);
  const std::int32_t maxX = AnyCoordinate(in, kWidth), maxY = AnyCoordinate(in, kHeight);
  ClipRect(minX, minY, maxX, maxY, in.ConsumeBool() ? 0.9f : AnyFloat(in));
}

void TransformOp(FuzzedDataProvider &in) {
  TransformRecord camera{AnyFloat(in), AnyFloat(in), AnyFloat(in), AnyFloat(in), AnyFloat(in)};
  SetTransform(in.ConsumeBool() ? &camera : nullptr);
}

void SpecialOp(FuzzedDataProvider &in) {
  constexpr std::uint32_t kIds[] = {SPECIAL_FOG_ENABLE,     SPECIAL_FOG_COLOR, SPECIAL_FOG_DENSITY,
                                    SPECIAL_FIELD_OF_VIEW,  SPECIAL_POLYGON_SMOOTH, SPECIAL_TINT,
                                    SPECIAL_FILTER_MODE,    SPECIAL_DEPTH_CLEAR};
  const std::uint32_t id = in.ConsumeBool() ? kIds[in.ConsumeIntegralInRange<int>(0, 7)] : in.ConsumeIntegral<std::uint32_t>();
  const std::int32_t value = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-2, 180) : in.ConsumeIntegral<std::int32_t>();
  SetSpecialState(id, value);
}

std::vector<ModelVertex> gModelVertices(64);
std::vector<std::int32_t> gCommands;

void Md2Op(FuzzedDataProvider &in) {
  const int vertices = in.ConsumeIntegralInRange<int>(1, 64);
  for (int i = 0; i < vertices; ++i) gModelVertices[static_cast<std::size_t>(i)] = ModelVertex{AnyFloat(in), AnyFloat(in), AnyFloat(in), {0, 0, 0}};
  gCommands.clear();
  for (int command = in.ConsumeIntegralInRange<int>(0, 6); command > 0; --command) {
    const std::int32_t count = in.ConsumeIntegralInRange<std::int32_t>(-20, 20);
    if (count == 0) break;
    gCommands.push_back(count);
    for (std::int32_t k = 0; k < (count < 0 ? -count : count); ++k) {
      const float s = AnyFloat(in), t = AnyFloat(in);
      std::int32_t words[3];
      std::memcpy(&words[0], &s, 4);
      std::memcpy(&words[1], &t, 4);
      words[2] = in.ConsumeIntegralInRange<std::int32_t>(0, vertices - 1);
      gCommands.insert(gCommands.end(), words, words + 3);
    }
  }
  gCommands.push_back(0);
  ModelFrameRecord frame{{0, 0, 0, 0}, gModelVertices.data()};
  TransformRecord place{AnyFloat(in), AnyFloat(in), AnyFloat(in), AnyFloat(in), AnyFloat(in)};
  DrawMD2(gCommands.data(), &frame, in.ConsumeBool() ? &place : nullptr);
}

void ClearOp(FuzzedDataProvider &in) {
  ClearColorRecord colour{AnyFloat(in), AnyFloat(in), AnyFloat(in), AnyFloat(in)};
  const std::uint32_t clearColor = in.ConsumeIntegral<std::uint32_t>();
  const std::uint32_t clearDepth = in.ConsumeIntegral<std::uint32_t>();
  ClearBuffer(clearColor, clearDepth, in.ConsumeBool() ? &colour : nullptr);
}

std::vector<std::uint16_t> gPixels;
// What the ReadRect calls of a run read, one after another, to be compared
// with the other run's.
std::vector<std::uint16_t> gRead;

// The host's pixel-pack state, which the library must read under and leave
// as it is.
struct PackState {
  GLint alignment = 4, rowLength = 0, skipPixels = 0, skipRows = 0, swapBytes = 0, lsbFirst = 0;
  bool operator==(const PackState &) const = default;
};
PackState gPack;

PackState CurrentPack() {
  PackState p;
  glGetIntegerv(GL_PACK_ALIGNMENT, &p.alignment);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &p.rowLength);
  glGetIntegerv(GL_PACK_SKIP_PIXELS, &p.skipPixels);
  glGetIntegerv(GL_PACK_SKIP_ROWS, &p.skipRows);
  glGetIntegerv(GL_PACK_SWAP_BYTES, &p.swapBytes);
  glGetIntegerv(GL_PACK_LSB_FIRST, &p.lsbFirst);
  return p;
}

[[noreturn]] void FailPack(const char *what) {
  const PackState now = CurrentPack();
  std::fprintf(stderr, "draw fuzz: pack state set %d %d %d %d %d %d, found %d %d %d %d %d %d\n", gPack.alignment,
               gPack.rowLength, gPack.skipPixels, gPack.skipRows, gPack.swapBytes, gPack.lsbFirst, now.alignment,
               now.rowLength, now.skipPixels, now.skipRows, now.swapBytes, now.lsbFirst);
  Fail(what);
}

void ApplyPack(const PackState &p) {
  glPixelStorei(GL_PACK_ALIGNMENT, p.alignment);
  glPixelStorei(GL_PACK_ROW_LENGTH, p.rowLength);
  glPixelStorei(GL_PACK_SKIP_PIXELS, p.skipPixels);
  glPixelStorei(GL_PACK_SKIP_ROWS, p.skipRows);
  glPixelStorei(GL_PACK_SWAP_BYTES, p.swapBytes);
  glPixelStorei(GL_PACK_LSB_FIRST, p.lsbFirst);
}

void PackOp(FuzzedDataProvider &in) {
  constexpr GLint kAlignments[] = {1, 2, 4, 8};
  gPack.alignment = kAlignments[in.ConsumeIntegralInRange<int>(0, 3)];
  gPack.rowLength = in.ConsumeIntegralInRange<GLint>(0, 100);
  gPack.skipPixels = in.ConsumeIntegralInRange<GLint>(0, 20);
  gPack.skipRows = in.ConsumeIntegralInRange<GLint>(0, 20);
  gPack.swapBytes = in.ConsumeBool();
  gPack.lsbFirst = in.ConsumeBool();
  if (!orvfuzz::WindowLost()) ApplyPack(gPack);
}

// The window's pixels as the fuzzer reads them itself, in RGB565, bottom row
// first; read with the default pack state, the host's put back after.
std::vector<std::uint16_t> OwnFrame() {
  std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4);
  ApplyPack(PackState{});
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  ApplyPack(gPack);
  std::vector<std::uint16_t> frame(std::size_t{kWidth} * kHeight);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const std::uint8_t *p = &rgba[i * 4];
    frame[i] = static_cast<std::uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
  }
  return frame;
}

// A readback anywhere: at most 4096 pixels are asked for, from any position.
void Read(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  const std::size_t pixels = width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
  gPixels.assign(pixels + 16, kGuard);
  ReadRect(x, y, width, height, 0, gPixels.data());
  for (std::size_t i = pixels; i < gPixels.size(); ++i) {
    if (gPixels[i] != kGuard) Fail("ReadRect wrote past the rectangle", long(i));
  }
  if (pixels == 0) {
    if (gPixels[0] != kGuard) Fail("an empty ReadRect wrote a pixel");
    return;
  }
  if (!orvfuzz::WindowLost() && !(CurrentPack() == gPack)) FailPack("ReadRect changed the host's pack state");
  // ReadRect has drawn everything queued: the frame is complete here.
  const std::vector<std::uint16_t> frame = orvfuzz::WindowLost() ? std::vector<std::uint16_t>() : OwnFrame();
  for (std::int32_t row = 0; row < height; ++row) {
    const std::int64_t windowY = std::int64_t{y} + height - 1 - row;  // top row first
    for (std::int32_t column = 0; column < width; ++column) {
      const std::int64_t windowX = std::int64_t{x} + column;
      const bool inside = windowX >= 0 && windowX < kWidth && windowY >= 0 && windowY < kHeight;
      const std::uint16_t value = gPixels[std::size_t(row) * std::size_t(width) + std::size_t(column)];
      // Once the window is gone, what the library reads before it notices
      // is not the fuzzer's to know (it reads zeros from then on).
      if (inside && frame.empty()) continue;
      const std::uint16_t expected = inside ? frame[std::size_t(windowY) * kWidth + std::size_t(windowX)] : 0;
      if (value != expected) Fail("a ReadRect pixel is not the frame's (x, y)", long(windowX), long(windowY));
    }
  }
  if (!frame.empty()) gRead.insert(gRead.end(), gPixels.begin(), gPixels.begin() + static_cast<std::ptrdiff_t>(pixels));
}

void ReadOp(FuzzedDataProvider &in) {
  const std::int32_t x = AnyCoordinate(in, kWidth), y = AnyCoordinate(in, kHeight);
  const std::int32_t width = in.ConsumeIntegralInRange<std::int32_t>(-2, 80);
  const std::int32_t height = in.ConsumeIntegralInRange<std::int32_t>(-2, 4096 / (width > 0 ? width : 1));
  Read(x, y, width, height);
}

// Enough queued calls to fill the fade queue (512 calls, 4096 vertices) once
// or more: a few faded sprites, some of many corners, and many lines and
// blends among them, which wait behind the sprites (each sprite one at a
// time reads the depth buffer, so they are the costly part).
void BurstOp(FuzzedDataProvider &in) {
  const int count = in.ConsumeIntegralInRange<int>(64, 700);
  std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>();
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  SurfaceRecord surface{0, 200, 100, 50, 255};
  for (int k = 0; k < count; ++k) {
    const std::uint32_t r = next();
    const float x = static_cast<float>(r % 200) / 100.0f - 1.0f, y = static_cast<float>((r >> 8) % 200) / 100.0f - 1.0f;
    if (k % 24 == 0) {
      const float z = 1.0f + static_cast<float>(r % 7) * 0.25f, size = 0.05f + static_cast<float>(r % 5) * 0.05f;
      const int corners = (r & 0x40) ? 3 + static_cast<int>(r % 6) : 200 + static_cast<int>(r % 100);
      for (int c = 0; c < corners; ++c) {
        const float angle = 6.2831853f * static_cast<float>(c) / static_cast<float>(corners);
        gVertices[static_cast<std::size_t>(c)] =
            PolyVertex{x + size * __builtin_cosf(angle), y + size * __builtin_sinf(angle), 0.0f, z, 0.0f, 0.0f};
      }
      surface.alpha = static_cast<std::uint8_t>(r);
      DrawPolygon(&surface, gVertices.data(), static_cast<std::uint32_t>(corners),
                  BLEND_TRANSLUCENT | DRAW_MODULATE | DRAW_OCCLUSION_FADE | ((r & 0x10) ? DRAW_NO_TEXTURE : 0));
    } else if (r % 5 == 0) {
      SetBlend((r & 0x20) ? BLEND_ADDITIVE : BLEND_TRANSLUCENT);
    } else {
      const PolyVertex from{x, y, 0, 0, 0, 0}, to{-x, y * 0.5f, 0, 0, 0, 0};
      Draw2DLine(&from, &to, 0x80FFFFFFu ^ r);
    }
  }
}

TextureRecord gTexture;
const std::uint32_t kTexels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu};

void TextureOp() {
  if (gTexture.textureName == 0) {
    std::memset(&gTexture, 0, sizeof gTexture);
    gTexture.format = TEX_RGBA;
    gTexture.width = 2;
    gTexture.height = 2;
    gTexture.flags = TEX_WRAP_S | TEX_WRAP_T;
    gTexture.data = kTexels;
  }
  SetTexture(&gTexture);
}

void CheckBetweenCalls() {
  if (orvfuzz::WindowLost()) return;  // no context is current: nothing to ask
  GLint mode = 0, modelview = 0, projection = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelview);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projection);
  if (mode != GL_MODELVIEW) Fail("matrix mode left changed", mode);
  if (modelview != 1 || projection != 1) Fail("matrix stack depth", modelview, projection);
  if (!glIsEnabled(GL_TEXTURE_2D)) Fail("texturing left off");
  if (!(CurrentPack() == gPack)) FailPack("the host's pack state left changed");
}

// The same view, state, frame and window for every run, whatever the last
// one left: the special states and the view at their defaults, the white
// texture bound, the blend factors of a plain opaque word (a word that had
// DRAW_INVISIBLE keeps ZERO, ONE until the blend mode changes), the current
// colour white, the frame black.
void Reset() {
  orvfuzz::RenewWindow();
  gPack = PackState{};
  ApplyPack(gPack);
  SetSpecialState(SPECIAL_FIELD_OF_VIEW, 90);
  ClipRect(0, 0, kWidth, kHeight, 0.9f);
  SetSpecialState(SPECIAL_FOG_ENABLE, 0);
  SetSpecialState(SPECIAL_FOG_COLOR, 0);
  SetSpecialState(SPECIAL_FOG_DENSITY, 1000000);
  SetSpecialState(SPECIAL_POLYGON_SMOOTH, 0);
  SetSpecialState(SPECIAL_TINT, 0);
  SetSpecialState(SPECIAL_FILTER_MODE, FILTER_BILINEAR);  // and the cache flushed
  const TransformRecord level{0, 0, 0, 0, 0};
  SetTransform(&level);  // DrawMD2 takes the last camera's pitch
  SetTransform(nullptr);
  SetBlend(0);
  SetBlend(BLEND_MASKED | DRAW_NO_TEXTURE);
  SetBlend(BLEND_ADDITIVE);
  SetBlend(DRAW_DEPTH_WRITE);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  const ClearColorRecord black{0, 0, 0, 0};
  ClearBuffer(1, 1, &black);
  gRead.clear();
}

void SetBatching(bool on) {
  setenv("ORVANE_GL_FADE_BATCH", on ? "1" : "0", 1);
  draw::ReadFadeBatchOption();
}

void RunInput(const std::uint8_t *bytes, std::size_t size) {
  Reset();
  FuzzedDataProvider in(bytes, size);
  bool lost = false;
  for (int op = 0; op < 32 && in.remaining_bytes() > 0; ++op) {
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
      case 0: case 1: PolygonOp(in); break;
      case 2: LineOp(in); break;
      case 3: ClipOp(in); break;
      case 4: TransformOp(in); break;
      case 5: SpecialOp(in); break;
      case 6: Md2Op(in); break;
      case 7: SetBlend(AnyFlags(in)); break;
      case 8: ClearOp(in); break;
      case 9: case 10: ReadOp(in); break;
      case 11: BurstOp(in); break;
      case 12: PackOp(in); break;
      case 13:
        // Rarely: a window lost costs a new one and a mode set.
        if (!lost && in.ConsumeIntegralInRange<int>(0, 7) == 0) {
          orvfuzz::LoseWindow();
          lost = true;
        }
        break;
      default: TextureOp(); break;
    }
    CheckBetweenCalls();
  }
  Read(0, 0, kWidth, kHeight);  // the whole frame, with everything queued drawn
  FinishUpdate(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  orvfuzz::StartSession(kWidth, kHeight);
  if (size == 0) return 0;
  driver::gState.debug.enabled = (bytes[0] & 1) != 0;
  SetBatching(false);
  RunInput(bytes + 1, size - 1);
  const std::vector<std::uint16_t> oneAtATime = gRead;
  SetBatching(true);
  RunInput(bytes + 1, size - 1);
  if (gRead.size() != oneAtATime.size()) Fail("the batched run read another number of pixels", long(gRead.size()), long(oneAtATime.size()));
  for (std::size_t i = 0; i < gRead.size(); ++i) {
    if (gRead[i] != oneAtATime[i]) Fail("a pixel read with batching differs from the one read without (index, of)", long(i), long(gRead.size()));
  }
  driver::gState.debug.enabled = false;
  return 0;
}
