// The special states after a real mode set: GL state read back, recorded
// calls, and the tint as DrawPolygon then sends it.
#include "draw_fixture.h"
#include "gl_recorder.h"  // records GL calls: these programs are Linux only

namespace {

using orvtest::GlMatrix;
using orvtest::MatrixNear;
using orvtest::ParseFloats;
using orvtest::Perspective;

class SpecialTest : public orvtest::ModeTest {
 protected:
  static std::array<float, 4> FogColor() {
    std::array<float, 4> c{};
    glGetFloatv(GL_FOG_COLOR, c.data());
    return c;
  }
  static float FogDensity() {
    float d = 0;
    glGetFloatv(GL_FOG_DENSITY, &d);
    return d;
  }
#if ORV_GL_RECORDER
  // The colour a modulated polygon with this surface is given.
  std::vector<float> SentColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const SurfaceRecord surface{0, r, g, b, a};
    const auto quad = orvtest::Quad(-1, -1, 1, 1, 10);
    glrec::Start();
    lib.DrawPolygon(&surface, quad.data(), 4, DRAW_DEPTH_WRITE | DRAW_MODULATE);
    glrec::Stop();
    const auto colors = orvtest::ArgsOf("glColor4fv");
    return colors.size() == 1 ? ParseFloats(colors[0]) : std::vector<float>{};
  }
#endif
};

TEST_F(SpecialTest, FogColorIsRedInByteTwo) {
  lib.SetSpecialState(SPECIAL_FOG_COLOR, 0xFF8000);
  EXPECT_EQ(FogColor(), (std::array<float, 4>{1.0f, 0.501961f, 0.0f, 0.0f}));
  lib.SetSpecialState(SPECIAL_FOG_COLOR, static_cast<std::int32_t>(0xAB0080FFu));  // byte 3 not read
  EXPECT_EQ(FogColor(), (std::array<float, 4>{0.0f, 0.501961f, 1.0f, 0.0f}));
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(SpecialTest, TintIsRedInByteZeroAndAveragedIntoModulatedColours) {
  EXPECT_EQ(SentColor(255, 0, 0, 128), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.501961f})) << "no tint yet";
  lib.SetSpecialState(SPECIAL_TINT, 0xFF8000);  // red 0, green 0.501961, blue 1
  const std::vector<float> tinted = SentColor(255, 0, 0, 128);
  ASSERT_EQ(tinted.size(), 4u);
  // The recorder prints six significant digits.
  EXPECT_NEAR(tinted[0], 0.5f, 1e-6);
  EXPECT_NEAR(tinted[1], 0.501961f * 0.5f, 1e-6);
  EXPECT_NEAR(tinted[2], 0.5f, 1e-6);
  EXPECT_NEAR(tinted[3], 0.501961f, 1e-6) << "the tint never touches alpha";
  lib.SetSpecialState(SPECIAL_TINT, 0x01000000);  // only byte 3: on, with black
  EXPECT_EQ(SentColor(255, 255, 255, 255), (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
  lib.SetSpecialState(SPECIAL_TINT, 0);
  EXPECT_EQ(SentColor(255, 255, 255, 255), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
}
#endif

TEST_F(SpecialTest, FogDensityInMillionths) {
  lib.SetSpecialState(SPECIAL_FOG_DENSITY, 500);
  EXPECT_EQ(FogDensity(), 0.0005f);
  lib.SetSpecialState(SPECIAL_FOG_DENSITY, -20);  // GL refuses a negative density
  EXPECT_EQ(FogDensity(), 0.0005f);
}

TEST_F(SpecialTest, SwitchesTestTheWholeValue) {
  for (GLenum id : {SPECIAL_FOG_ENABLE, SPECIAL_POLYGON_SMOOTH}) {
    const GLenum capability = id == SPECIAL_FOG_ENABLE ? GL_FOG : GL_POLYGON_SMOOTH;
    EXPECT_FALSE(glIsEnabled(capability));
    lib.SetSpecialState(id, 0x100);
    EXPECT_TRUE(glIsEnabled(capability)) << id;
    lib.SetSpecialState(id, 0);
    EXPECT_FALSE(glIsEnabled(capability)) << id;
  }
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(SpecialTest, FieldOfViewReplacesTheWideProjection) {
  lib.ClipRect(0, 0, 640, 240, 1.5f);
  const auto viewport = orvtest::GlViewport();
  glrec::Start();
  lib.SetSpecialState(SPECIAL_FIELD_OF_VIEW, 60);
  glrec::Stop();
  EXPECT_EQ(glrec::Calls(), (std::vector<std::string>{"glMatrixMode(0x1701)", "glLoadIdentity()",
                                                       "gluPerspective(60, 1, 1.5, 6000)", "glGetDoublev(0xBA7)",
                                                       "glMatrixMode(0x1700)"}));
  EXPECT_TRUE(MatrixNear(GlMatrix(GL_PROJECTION_MATRIX), Perspective(60, 1, 1.5, 6000)));
  EXPECT_EQ(orvtest::GlViewport(), viewport);
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(SpecialTest, FilterModesReachTheNextUploadAndEveryValueFlushes) {
  const std::uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  TextureRecord record{};
  record.format = TEX_RGBA;
  record.data = texels;
  record.width = 2;
  record.height = 2;
  lib.SetTexture(&record);
  ASSERT_NE(record.textureName, 0u);
  struct Case {
    std::int32_t mode;
    std::string mag, min;
    bool mipmaps;
  } cases[] = {
      {FILTER_NEAREST, "9728", "9728", false},  {FILTER_BILINEAR, "9729", "9729", false},
      {FILTER_TRILINEAR, "9729", "9987", true}, {FILTER_MAG_LINEAR_MIN_NEAREST, "9729", "9728", false},
      {FILTER_MAG_NEAREST_MIN_LINEAR, "9728", "9729", false},
      {5, "9728", "9729", false},   // out of range: filters unchanged
      {-1, "9728", "9729", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    glrec::Start();
    lib.SetSpecialState(SPECIAL_FILTER_MODE, c.mode);
    glrec::Stop();
    EXPECT_EQ(glrec::CallsNamed("glDeleteTextures").size(), 1u) << "the cache is flushed";
    EXPECT_EQ(record.textureName, 0u);
    glrec::Start();
    lib.SetTexture(&record);
    glrec::Stop();
    std::vector<std::string> filters;
    for (const std::string &args : orvtest::ArgsOf("glTexParameterf"))
      if (args.rfind("0xDE1, 0x2800", 0) == 0 || args.rfind("0xDE1, 0x2801", 0) == 0) filters.push_back(args);
    EXPECT_EQ(filters, (std::vector<std::string>{"0xDE1, 0x2800, " + c.mag, "0xDE1, 0x2801, " + c.min}));
    EXPECT_EQ(glrec::CallsNamed("gluBuild2DMipmaps").size(), c.mipmaps ? 1u : 0u);
  }
  lib.ClearMipMapCache();  // the record leaves scope: out of the cache first, as a host must
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(SpecialTest, DepthClearWithZeroClearsDepthOnlyAndTurnsDepthWritesOn) {
  Clear(10, 20, 30);
  Wall(orvtest::Quad(-20, -20, 20, 20, 10), 200, 100, 50);
  lib.SetBlend(0);  // depth writes off
  const float drawnDepth = orvtest::DepthAt(320, 240);
  ASSERT_LT(drawnDepth, 1.0f);

  glrec::Start();
  lib.SetSpecialState(SPECIAL_DEPTH_CLEAR, 1);
  glrec::Stop();
  EXPECT_TRUE(glrec::Calls().empty());
  EXPECT_EQ(orvtest::DepthAt(320, 240), drawnDepth);

  glrec::Start();
  lib.SetSpecialState(SPECIAL_DEPTH_CLEAR, 0);
  lib.SetBlend(DRAW_DEPTH_WRITE);  // already the word: no call
  glrec::Stop();
  EXPECT_EQ(glrec::Calls(), (std::vector<std::string>{"glDepthMask(1)", "glClear(0x100)"}));
  EXPECT_EQ(orvtest::DepthAt(320, 240), 1.0f);
  EXPECT_TRUE(orvtest::PixelNear(orvtest::BackPixel(320, 240), {200, 100, 50}));
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(SpecialTest, UnknownIdsDoNothing) {
  glrec::Start();
  for (std::uint32_t id : {0u, 1u, 9u, 76u, 78u, 0xFFFFFFFFu})
    for (std::int32_t value : {0, 1, -1, 0xFF8000}) lib.SetSpecialState(id, value);
  glrec::Stop();
  EXPECT_TRUE(glrec::Calls().empty());
  EXPECT_EQ(SentColor(255, 0, 0, 255), (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f})) << "no tint set";
  EXPECT_FALSE(glIsEnabled(GL_FOG));
}
#endif

}  // namespace
