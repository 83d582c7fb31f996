// Triangle fans and 2D lines after a real mode set: the calls they make and
// the pixels Mesa renders from them.
#include "draw_fixture.h"
#include "gl_recorder.h"  // records GL calls: these programs are Linux only

namespace {

using orvtest::ArgsOf;
using orvtest::BackPixel;
using orvtest::PixelNear;
using orvtest::Quad;
using orvtest::Rgb;

constexpr DrawFlags kFlat = DRAW_MODULATE | DRAW_NO_TEXTURE | DRAW_NO_DEPTH_TEST;

class PolygonTest : public orvtest::ModeTest {
 protected:
  const std::array<PolyVertex, 4> screen = Quad(-20, -20, 20, 20, 10);  // covers the window
};

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(PolygonTest, FanSendsTexCoordThenVertexInOrder) {
  const auto quad = Quad(-1, -2, 3, 4, 10);
  glrec::Start();
  lib.DrawPolygon(nullptr, quad.data(), 4, DRAW_DEPTH_WRITE);
  glrec::Stop();
  EXPECT_EQ(glrec::Calls(), (std::vector<std::string>{
                                "glBegin(0x6)", "glTexCoord2f(0, 0)", "glVertex3f(-1, -2, 10)", "glTexCoord2f(1, 0)",
                                "glVertex3f(3, -2, 10)", "glTexCoord2f(1, 1)", "glVertex3f(3, 4, 10)",
                                "glTexCoord2f(0, 1)", "glVertex3f(-1, 4, 10)", "glEnd()"}));

  glrec::Start();
  lib.DrawPolygon(nullptr, quad.data(), 0, DRAW_DEPTH_WRITE | BLEND_ADDITIVE);
  glrec::Stop();
  EXPECT_EQ(glrec::Calls(), (std::vector<std::string>{"glBlendFunc(0x302, 0x1)", "glBegin(0x6)", "glEnd()"}))
      << "count 0: the state and an empty fan";
}
#endif

TEST_F(PolygonTest, TexturedQuadUnderACameraShowsItsTexels) {
  // Texels (s, t): (0, 0) red, (1, 0) green, (0, 1) blue, (1, 1) yellow.
  const std::uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu};
  TextureRecord record{};
  record.format = TEX_RGBA;
  record.data = texels;
  record.width = 2;
  record.height = 2;
  lib.SetSpecialState(SPECIAL_FILTER_MODE, FILTER_NEAREST);
  Clear(0, 0, 0);
  // The camera at the origin with no angles looks along GL's +x: a point
  // (10, y, z) lands at window (320 - 32 z, 240 + 38.4 y).
  const TransformRecord camera{0, 0, 0, 0, 0};
  lib.SetTransform(&camera);
  lib.SetTexture(&record);
  const PolyVertex quad[4] = {{10, -2, 0, -2, 0, 0}, {10, -2, 0, 2, 1, 0}, {10, 2, 0, 2, 1, 1}, {10, 2, 0, -2, 0, 1}};
  lib.DrawPolygon(nullptr, quad, 4, DRAW_DEPTH_WRITE);
  EXPECT_TRUE(PixelNear(BackPixel(370, 180), {255, 0, 0}));
  EXPECT_TRUE(PixelNear(BackPixel(270, 180), {0, 255, 0}));
  EXPECT_TRUE(PixelNear(BackPixel(370, 300), {0, 0, 255}));
  EXPECT_TRUE(PixelNear(BackPixel(270, 300), {255, 255, 0}));
  EXPECT_TRUE(PixelNear(BackPixel(390, 240), {0, 0, 0})) << "outside the quad";
  EXPECT_TRUE(PixelNear(BackPixel(320, 320), {0, 0, 0})) << "outside: y is stretched by 1.6, not more";
  lib.ClearMipMapCache();  // the record leaves scope: out of the cache first, as a host must
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(PolygonTest, ColourIsSentOnlyForModulatedPolygonsWithASurface) {
  const SurfaceRecord surface{0, 255, 0, 0, 128};
  lib.SetSpecialState(SPECIAL_TINT, 0xFF0000);  // blue tint
  struct Case {
    const SurfaceRecord *surface;
    DrawFlags flags;
    std::vector<std::string> colors;
  } cases[] = {
      {&surface, DRAW_MODULATE, {"0.5, 0, 0.5, 0.501961"}},
      {nullptr, DRAW_MODULATE, {}},
      {&surface, 0, {}},
  };
  for (const Case &c : cases) {
    glrec::Start();
    lib.DrawPolygon(c.surface, screen.data(), 4, c.flags);
    glrec::Stop();
    EXPECT_EQ(ArgsOf("glColor4fv"), c.colors) << c.flags;
  }
}
#endif

TEST_F(PolygonTest, ModulatedColourReachesThePixels) {
  Clear(0, 0, 0);
  const SurfaceRecord surface{0, 255, 0, 0, 128};
  lib.DrawPolygon(&surface, screen.data(), 4, kFlat);
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), {255, 0, 0}));
  lib.SetSpecialState(SPECIAL_TINT, 0xFF0000);
  lib.DrawPolygon(&surface, screen.data(), 4, kFlat);
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), {128, 0, 128})) << "(0.5, 0.0, 0.5)";
  // A null surface keeps the current colour.
  lib.DrawPolygon(nullptr, Quad(-20, -20, 0, 0, 10).data(), 4, kFlat);
  EXPECT_TRUE(PixelNear(BackPixel(100, 100), {128, 0, 128}));
}

TEST_F(PolygonTest, BlendModesOverAKnownBackground) {
  // Source (1.0, 0.5, 0.0) with alpha 0.5 over (0.2, 0.4, 0.6).
  const SurfaceRecord surface{0, 255, 128, 0, 128};
  const double a = 128 / 255.0, sr = 1.0, sg = 128 / 255.0, sb = 0.0, dr = 0.2, dg = 0.4, db = 0.6;
  auto rgb = [](double r, double g, double b) {
    auto byte = [](double v) { return static_cast<int>(std::lround(std::min(1.0, v) * 255)); };
    return Rgb{byte(r), byte(g), byte(b)};
  };
  struct Case {
    DrawFlags mode;
    Rgb expected;
  } cases[] = {
      {BLEND_OPAQUE, rgb(sr, sg, sb)},
      {BLEND_ADDITIVE, rgb(sr * a + dr, sg * a + dg, sb * a + db)},
      {BLEND_MASKED, rgb(sr * a, sg * a, sb * a)},
      {BLEND_TRANSLUCENT, rgb(sr * a + dr * (1 - a), sg * a + dg * (1 - a), sb * a + db * (1 - a))},
      {BLEND_OVER, rgb(sr + dr * (1 - a), sg + dg * (1 - a), sb + db * (1 - a))},
      {BLEND_DARKEN, rgb(dr * (1 - sr), dg * (1 - sg), db * (1 - sb))},
      {BLEND_OPAQUE | DRAW_INVISIBLE, rgb(dr, dg, db)},
      {0x13, rgb(sr, sg, sb)},  // unlisted: opaque
  };
  for (const Case &c : cases) {
    Clear(0.2f * 255, 0.4f * 255, 0.6f * 255);
    lib.DrawPolygon(&surface, screen.data(), 4, kFlat | c.mode);
    EXPECT_TRUE(PixelNear(BackPixel(320, 240), c.expected)) << "mode 0x" << std::hex << c.mode;
  }
  // The alpha test of the masked modes drops alpha 0.
  Clear(0.2f * 255, 0.4f * 255, 0.6f * 255);
  const SurfaceRecord clear{0, 255, 255, 255, 0};
  lib.DrawPolygon(&clear, screen.data(), 4, kFlat | BLEND_OVER);
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), rgb(dr, dg, db)));
}

TEST_F(PolygonTest, FogFollowsTheExponentialRule) {
  lib.SetSpecialState(SPECIAL_FOG_ENABLE, 1);
  lib.SetSpecialState(SPECIAL_FOG_COLOR, 0x0000FF);
  lib.SetSpecialState(SPECIAL_FOG_DENSITY, 50000);  // 0.05
  const SurfaceRecord white{0, 255, 255, 255, 255};
  for (float distance : {4.0f, 20.0f, 60.0f}) {
    Clear(0, 0, 0);
    lib.DrawPolygon(&white, Quad(-2 * distance, -2 * distance, 2 * distance, 2 * distance, distance).data(), 4,
                    kFlat);
    // At the window's centre the eye distance is the depth itself.
    const double f = std::exp(-0.05 * distance);
    const int lit = static_cast<int>(std::lround(f * 255));
    EXPECT_TRUE(PixelNear(BackPixel(320, 240), {lit, lit, 255}, 3)) << "distance " << distance;
  }
  lib.SetSpecialState(SPECIAL_FOG_ENABLE, 0);
  Clear(0, 0, 0);
  lib.DrawPolygon(&white, screen.data(), 4, kFlat);
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), {255, 255, 255}));
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(PolygonTest, Draw2DLineIsUntexturedAtDepthOneWithYNegated) {
  Clear(0, 0, 0);
  // Window row 240 is y = 0.5 / 240 at depth 1 (GL's y, the negated host y).
  const float rowY = -0.5f / 240.0f;
  const PolyVertex from{-0.5f, rowY, 0, 0, 0, 0};
  const PolyVertex to{0.5f, rowY, 0, 0, 0, 0};
  glrec::Start();
  lib.Draw2DLine(&from, &to, 0x80FF0000u);  // blue, alpha 128
  glrec::Stop();
  const std::vector<std::string> calls = glrec::Calls();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[0], "glDisable(0xDE1)");
  EXPECT_EQ(calls[1], "glColor4fv(0, 0, 1, 0.501961)");
  EXPECT_EQ(calls[2], "glBegin(0x1)");
  EXPECT_EQ(calls[3], "glVertex3f(-0.5, 0.00208333, 1)");
  EXPECT_EQ(calls[4], "glVertex3f(0.5, 0.00208333, 1)");
  EXPECT_EQ(calls[5], "glEnd()");
  EXPECT_EQ(calls[6], "glEnable(0xDE1)");
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), {0, 0, 255}));
  EXPECT_TRUE(PixelNear(BackPixel(320, 250), {0, 0, 0}));

  glrec::Start();
  const PolyVertex a{10, 20, 0, 0, 0, 0};
  lib.Draw2DLine(&a, &a, 0xFF0000FFu);
  glrec::Stop();
  EXPECT_EQ(ArgsOf("glVertex3f").at(0), "10, -20, 1");
  EXPECT_EQ(ArgsOf("glColor4fv").at(0), "1, 0, 0, 1");
}
#endif

}  // namespace
