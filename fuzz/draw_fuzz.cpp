// Every drawing and state call with whatever a host may pass, after a real
// windowed mode set: polygons of 0 to 300 vertices with any floats and draw
// words, lines, clip rectangles, cameras, special states, MD2 lists whose
// indices lie in their frame, blends, clears, and readbacks anywhere, whose
// pixels outside the window must read 0 and which must write nothing past the
// rectangle. After each input the GL state the library promises between calls
// is checked: the modelview matrix mode, texturing on, one matrix on each stack.
#include <fuzzer/FuzzedDataProvider.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// A readback anywhere: at most 4096 pixels are asked for, from any position.
void ReadOp(FuzzedDataProvider &in) {
  const std::int32_t x = AnyCoordinate(in, kWidth), y = AnyCoordinate(in, kHeight);
  const std::int32_t width = in.ConsumeIntegralInRange<std::int32_t>(-2, 80);
  const std::int32_t height = in.ConsumeIntegralInRange<std::int32_t>(-2, 4096 / (width > 0 ? width : 1));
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
  for (std::int32_t row = 0; row < height; ++row) {
    const std::int64_t windowY = std::int64_t{y} + height - 1 - row;  // top row first
    for (std::int32_t column = 0; column < width; ++column) {
      const std::int64_t windowX = std::int64_t{x} + column;
      const bool inside = windowX >= 0 && windowX < kWidth && windowY >= 0 && windowY < kHeight;
      const std::uint16_t value = gPixels[std::size_t(row) * std::size_t(width) + std::size_t(column)];
      if (!inside && value != 0) Fail("a pixel outside the window did not read 0", long(windowX), long(windowY));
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
  GLint mode = 0, modelview = 0, projection = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelview);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projection);
  if (mode != GL_MODELVIEW) Fail("matrix mode left changed", mode);
  if (modelview != 1 || projection != 1) Fail("matrix stack depth", modelview, projection);
  if (!glIsEnabled(GL_TEXTURE_2D)) Fail("texturing left off");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  orvfuzz::StartSession(kWidth, kHeight);
  // Every input starts from the same view and state, so that a finding
  // replays alone.
  ClipRect(0, 0, kWidth, kHeight, 0.9f);
  SetSpecialState(SPECIAL_FIELD_OF_VIEW, 90);
  SetSpecialState(SPECIAL_FOG_ENABLE, 0);
  SetSpecialState(SPECIAL_POLYGON_SMOOTH, 0);
  SetSpecialState(SPECIAL_TINT, 0);
  SetTransform(nullptr);
  SetBlend(DRAW_DEPTH_WRITE);
  const ClearColorRecord black{0, 0, 0, 0};
  ClearBuffer(1, 1, &black);
  FuzzedDataProvider in(bytes, size);
  for (int op = 0; op < 32 && in.remaining_bytes() > 0; ++op) {
    switch (in.ConsumeIntegralInRange<int>(0, 10)) {
      case 0: case 1: PolygonOp(in); break;
      case 2: LineOp(in); break;
      case 3: ClipOp(in); break;
      case 4: TransformOp(in); break;
      case 5: SpecialOp(in); break;
      case 6: Md2Op(in); break;
      case 7: SetBlend(AnyFlags(in)); break;
      case 8: ClearOp(in); break;
      case 9: ReadOp(in); break;
      default: TextureOp(); break;
    }
    CheckBetweenCalls();
  }
  FinishUpdate(0);
  return 0;
}
