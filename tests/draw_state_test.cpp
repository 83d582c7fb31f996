// The draw-state word on a real GL context: the GL calls it makes (recorded)
// and the GL state they leave (read back).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "gl_recorder.h"
#include "platform/gl.h"
#include "x_window.h"

namespace {

using Calls = std::vector<std::string>;
using driver::gState;

// A context in the state the library's initial GL state leaves (word 0x100,
// white texture bound), set up here because no mode is set in these tests.
class DrawStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(context.ok()) << "no GL context on the test display";
    glAlphaFunc(GL_NOTEQUAL, 0.0f);
    glDisable(GL_ALPHA_TEST);
    glBlendFunc(GL_ONE, GL_ZERO);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, WHITE_TEXTURE_NAME);
    gState.boundTexture = WHITE_TEXTURE_NAME;
    gState.drawFlags = DRAW_DEPTH_WRITE;
  }
#if ORV_GL_RECORDER
  void TearDown() override { glrec::Stop(); }

  // The calls one SetBlend makes from the word `from`.
  Calls Transition(DrawFlags from, DrawFlags to) {
    SetBlend(from);
    glrec::Start();
    SetBlend(to);
    glrec::Stop();
    EXPECT_EQ(gState.drawFlags, to);
    return glrec::Calls();
  }
#endif
  static GLint Integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
  }
  // The first of the up to 16 floats that the query returns.
  static float Float(GLenum name) {
    GLfloat values[16] = {};
    glGetFloatv(name, values);
    return values[0];
  }

  orvtest::GlTestContext context;
};

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(DrawStateTest, TransitionsMakeOneCallPerChangedSwitch) {
  struct Case {
    DrawFlags from, to;
    Calls calls;
  } cases[] = {
      {0x100, 0x100, {}},
      {0x100, 0x1C0, {}},                 // bits 6 and 7 only
      {0x100, 0xFFFFC100u, {}},           // bits 14-31 only
      {0x122, 0x121, {"glBlendFunc(0x302, 0x0)"}},
      {0x104, 0x100, {"glBlendFunc(0x1, 0x0)"}},
      {0x100, 0x120, {"glBlendFunc(0x1, 0x0)", "glEnable(0xBC0)"}},
      {0x100, 0x13F, {"glBlendFunc(0x1, 0x0)", "glEnable(0xBC0)"}},
      {0x100, 0x128, {"glBlendFunc(0x1, 0x303)", "glEnable(0xBC0)"}},
      {0x100, 0x130, {"glBlendFunc(0x0, 0x301)", "glEnable(0xBC0)"}},
      {0x122, 0x104, {"glBlendFunc(0x302, 0x1)", "glDisable(0xBC0)"}},
      {0x100, 0x000, {"glDepthMask(0)"}},
      {0x000, 0x100, {"glDepthMask(1)"}},
      {0x100, 0x300, {"glDisable(0xB71)"}},
      {0x300, 0x100, {"glEnable(0xB71)"}},
      {0x100, 0x900, {"glEnable(0x8037)"}},
      {0x900, 0x100, {"glDisable(0x8037)"}},
      {0x100, 0x1100, {"glTexEnvf(0x2300, 0x2200, 8448)"}},
      {0x1100, 0x100, {"glTexEnvf(0x2300, 0x2200, 7681)"}},
      {0x121, 0x521, {"glBlendFunc(0x0, 0x1)"}},
      {0x521, 0x121, {"glBlendFunc(0x302, 0x0)"}},
      {0x122, 0x522, {"glBlendFunc(0x0, 0x1)"}},
      {0x522, 0x122, {}},                 // not masked: ZERO, ONE stay
      {0x521, 0x522, {"glBlendFunc(0x302, 0x303)"}},
      {0x100, 0x522, {"glBlendFunc(0x302, 0x303)", "glEnable(0xBC0)", "glBlendFunc(0x0, 0x1)"}},
      {0x522, 0x104, {"glBlendFunc(0x302, 0x1)", "glDisable(0xBC0)"}},
      {0x100, 0x4100, {}},                // the fade bit is only stored
      {0x000, 0x3F3F,
       {"glBlendFunc(0x1, 0x0)", "glEnable(0xBC0)", "glEnable(0x8037)", "glDisable(0xB71)",
        "glTexEnvf(0x2300, 0x2200, 8448)", "glDepthMask(1)", "glBlendFunc(0x0, 0x1)"}},
  };
  for (const Case &c : cases) {
    glBindTexture(GL_TEXTURE_2D, WHITE_TEXTURE_NAME);
    gState.boundTexture = WHITE_TEXTURE_NAME;
    EXPECT_EQ(Transition(c.from, c.to), c.calls) << std::hex << c.from << " -> " << c.to;
  }
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(DrawStateTest, WordsDifferingOutsideTheMaskAreStoredWhole) {
  SetBlend(0x100 | 0x80000000u);
  EXPECT_EQ(gState.drawFlags, 0x80000100u);
  glrec::Start();
  SetBlend(0x80000100u);
  SetBlend(0x100);
  glrec::Stop();
  EXPECT_EQ(glrec::Calls(), Calls{});
  EXPECT_EQ(gState.drawFlags, 0x100u);
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(DrawStateTest, TheWhiteTextureIsBoundOnlyWithAChangedWord) {
  gState.boundTexture = 7;  // as after SetTexture bound a host texture
  glrec::Start();
  SetBlend(0x100 | DRAW_NO_TEXTURE);  // the no-texture bit is a switch of its own
  glrec::Stop();
  EXPECT_EQ(glrec::Calls(), Calls{"glBindTexture(0xDE1, 1)"});
  EXPECT_EQ(gState.boundTexture, 1u);

  gState.boundTexture = 7;
  glrec::Start();
  SetBlend(0x100 | DRAW_NO_TEXTURE);  // unchanged word: nothing, the host texture stays
  glrec::Stop();
  EXPECT_EQ(glrec::Calls(), Calls{});
  EXPECT_EQ(gState.boundTexture, 7u);

  glrec::Start();
  SetBlend(0x1100 | DRAW_NO_TEXTURE);
  SetBlend(0x100 | DRAW_NO_TEXTURE);
  glrec::Stop();
  EXPECT_EQ(glrec::Calls(), (Calls{"glTexEnvf(0x2300, 0x2200, 8448)", "glBindTexture(0xDE1, 1)",
                                   "glTexEnvf(0x2300, 0x2200, 7681)"}));
}
#endif

TEST_F(DrawStateTest, TheGlStateFollowsTheWord) {
  SetBlend(0x22 | DRAW_MODULATE | DRAW_NO_DEPTH_TEST | DRAW_POLYGON_OFFSET);
  EXPECT_EQ(Integer(GL_BLEND_SRC), GL_SRC_ALPHA);
  EXPECT_EQ(Integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
  EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
  GLint mode = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  EXPECT_EQ(mode, GL_MODULATE);

  SetBlend(0x422 | DRAW_DEPTH_WRITE);
  EXPECT_EQ(Integer(GL_BLEND_SRC), GL_ZERO);
  EXPECT_EQ(Integer(GL_BLEND_DST), GL_ONE);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
  EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  EXPECT_EQ(mode, GL_REPLACE);

  SetBlend(0x100);
  EXPECT_EQ(Integer(GL_BLEND_SRC), GL_ONE);
  EXPECT_EQ(Integer(GL_BLEND_DST), GL_ZERO);
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(DrawStateTest, ClearBufferCases) {
  const ClearColorRecord red{1.0f, 0.0f, 0.0f, 1.0f};
  struct Case {
    DrawFlags before;
    std::uint32_t color, depth;
    const ClearColorRecord *record;
    Calls calls;
    DrawFlags after;
  } cases[] = {
      {0x100, 1, 1, &red, {"glClearColor(1, 0, 0, 1)", "glClear(0x4100)"}, 0x100},
      {0x000, 0, 1, nullptr, {"glDepthMask(1)", "glClear(0x100)"}, 0x100},
      {0x100, 1, 0, &red, {"glClearColor(1, 0, 0, 1)", "glDepthMask(0)", "glClear(0x4000)"}, 0x000},
      {0x100, 0x100, 0, &red, {"glDepthMask(0)", "glClear(0x0)"}, 0x000},  // low 8 bits only
      {0x100, 0, 0, &red, {"glDepthMask(0)", "glClear(0x0)"}, 0x000},
      {0x000, 0, 0, nullptr, {"glClear(0x0)"}, 0x000},
      {0x100, 1, 0x200, nullptr, {"glDepthMask(0)", "glClear(0x4000)"}, 0x000},
      {0x122, 0xFF, 0x01, nullptr, {"glClear(0x4100)"}, 0x122},
  };
  for (const Case &c : cases) {
    SetBlend(c.before);
    glrec::Start();
    ClearBuffer(c.color, c.depth, c.record);
    glrec::Stop();
    EXPECT_EQ(glrec::Calls(), c.calls) << std::hex << c.before << " " << c.color << " " << c.depth;
    EXPECT_EQ(gState.drawFlags, c.after);
  }
}
#endif

TEST_F(DrawStateTest, ClearBufferClearsToTheColourAndDepthReadBack) {
  const ClearColorRecord green{0.0f, 1.0f, 0.0f, 1.0f};
  ClearBuffer(1, 1, &green);
  unsigned char pixel[4] = {};
  float depth = 0.0f;
  glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[1], 255);
  EXPECT_EQ(depth, 1.0f);

  // A null record keeps the clear colour; a colour-only clear keeps the depth.
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_ALWAYS);
  glDisable(GL_TEXTURE_2D);
  glBegin(GL_TRIANGLES);
  glVertex3f(-1, -1, 0);
  glVertex3f(3, -1, 0);
  glVertex3f(-1, 3, 0);
  glEnd();
  ClearBuffer(1, 0, nullptr);
  glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_EQ(pixel[1], 255);
  EXPECT_NEAR(depth, 0.5f, 1e-3);
  EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
  EXPECT_FLOAT_EQ(Float(GL_COLOR_CLEAR_VALUE), 0.0f);

  // A colour-only clear with a record takes its colour and keeps the depth.
  const ClearColorRecord blue{0.0f, 0.0f, 1.0f, 1.0f};
  ClearBuffer(1, 0, &blue);
  glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_EQ(pixel[1], 0);
  EXPECT_EQ(pixel[2], 255);
  EXPECT_NEAR(depth, 0.5f, 1e-3);
}

}  // namespace
