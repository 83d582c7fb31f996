// Clip rectangles and the camera transform after a real mode set: the GL calls
// made (recorded) and the viewport and matrices GL then holds, against values
// computed here from their definitions.
#include "draw_fixture.h"
#include "gl_recorder.h"  // records GL calls: these programs are Linux only

namespace {

using orvtest::GlMatrix;
using orvtest::GlViewport;
using orvtest::Mat4;
using orvtest::MatrixNear;
using orvtest::Multiply;
using orvtest::Perspective;

class ViewTest : public orvtest::ModeTest {};

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(ViewTest, ClipRectSetsViewportAndProjectionByShape) {
  struct Case {
    int minX, minY, maxX, maxY;
    float nearDistance;
    std::array<GLint, 4> viewport;
    bool wide;
  } cases[] = {
      {0, 0, 640, 240, 0.9f, {0, 240, 640, 240}, true},   // top half of a split screen
      {0, 240, 640, 480, 0.9f, {0, 0, 640, 240}, true},   // bottom half
      {0, 0, 640, 480, 0.9f, {0, 0, 640, 480}, false},    // ratio 1
      {0, 0, 640, 320, 2.0f, {0, 160, 640, 320}, true},   // exactly twice as wide
      {0, 0, 639, 320, 2.0f, {0, 160, 639, 320}, false},  // 639 / 320 truncates to 1
      {320, 0, 640, 240, 4.0f, {320, 240, 320, 240}, false},
      {0, 100, 640, 100, 0.9f, {0, 380, 640, 0}, true},   // zero height: ratio of height 1
      {10, 10, 10, 10, 0.9f, {10, 470, 0, 0}, false},     // zero width and height
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.minX << "," << c.minY << "," << c.maxX << "," << c.maxY);
    glrec::Start();
    lib.ClipRect(c.minX, c.minY, c.maxX, c.maxY, c.nearDistance);
    glrec::Stop();
    const std::string viewportArgs = std::to_string(c.viewport[0]) + ", " + std::to_string(c.viewport[1]) + ", " +
                                     std::to_string(c.viewport[2]) + ", " + std::to_string(c.viewport[3]);
    char perspective[96];
    std::snprintf(perspective, sizeof perspective, "%g, %g, %g, 6000", c.wide ? 53.13 : 90.0, c.wide ? 2.0 : 1.0,
                  static_cast<double>(c.nearDistance));
    EXPECT_EQ(orvtest::ArgsOf("glViewport"), std::vector<std::string>{viewportArgs});
    EXPECT_EQ(orvtest::ArgsOf("gluPerspective"), std::vector<std::string>{perspective});
    EXPECT_EQ(GlViewport(), c.viewport);
    const Mat4 expected = c.wide ? Perspective(53.13, 2.0, c.nearDistance, 6000.0)
                                 : Perspective(90.0, 1.0, c.nearDistance, 6000.0);
    EXPECT_TRUE(MatrixNear(GlMatrix(GL_PROJECTION_MATRIX), expected));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
  }
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(ViewTest, NearDistanceAndFieldOfViewCarryIntoLaterProjections) {
  lib.ClipRect(0, 0, 640, 480, 3.0f);
  glrec::Start();
  lib.SetSpecialState(SPECIAL_FIELD_OF_VIEW, 75);
  lib.ClipRect(0, 0, 640, 480, 3.0f);
  lib.ClipRect(0, 0, 640, 240, 3.0f);
  glrec::Stop();
  EXPECT_EQ(orvtest::ArgsOf("gluPerspective"),
            (std::vector<std::string>{"75, 1, 3, 6000", "75, 1, 3, 6000", "53.13, 2, 3, 6000"}));
  EXPECT_TRUE(MatrixNear(GlMatrix(GL_PROJECTION_MATRIX), Perspective(53.13, 2.0, 3.0, 6000.0)));

  // And into the normal projection of the next mode set.
  glrec::Start();
  SetModeAgain();
  glrec::Stop();
  EXPECT_EQ(orvtest::ArgsOf("gluPerspective"), std::vector<std::string>{"75, 1, 3, 6000"});
  EXPECT_TRUE(MatrixNear(GlMatrix(GL_PROJECTION_MATRIX), Perspective(75, 1.0, 3.0, 6000.0)));
}
#endif

TEST_F(ViewTest, ClipRectKeepsTheCamera) {
  const TransformRecord camera{10, 20, 5, 15, 30};
  lib.SetTransform(&camera);
  const Mat4 before = GlMatrix(GL_MODELVIEW_MATRIX);
  lib.ClipRect(0, 0, 320, 240, 0.9f);
  EXPECT_EQ(GlMatrix(GL_MODELVIEW_MATRIX), before);
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(ViewTest, SetTransformLoadsTheCameraMatrix) {
  const Mat4 plain = orvtest::Scale(1, 1, -1);
  EXPECT_TRUE(MatrixNear(GlMatrix(GL_MODELVIEW_MATRIX), plain)) << "after SetMode";

  // Scale, then pitch about x, then yaw + 270 about y, then the position with
  // the record's y on GL's z axis and its z on GL's y axis.
  auto cameraMatrix = [](const TransformRecord &t) {
    Mat4 m = orvtest::Scale(1, 1.6, -1);
    m = Multiply(m, orvtest::Rotate(t.angleX, 0));
    m = Multiply(m, orvtest::Rotate(t.angleY + 270.0, 1));
    return Multiply(m, orvtest::Translate(-t.x, -t.z, -t.y));
  };
  const TransformRecord zero{0, 0, 0, 0, 0};
  lib.SetTransform(&zero);
  // diag(1, 1.6, -1) times 270 degrees about y, written out.
  const Mat4 zeroExpected = {0, 0, -1, 0, 0, 1.6, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_TRUE(MatrixNear(GlMatrix(GL_MODELVIEW_MATRIX), zeroExpected));
  EXPECT_TRUE(MatrixNear(GlMatrix(GL_MODELVIEW_MATRIX), cameraMatrix(zero)));

  const TransformRecord camera{100.0f, -40.0f, 25.0f, 20.0f, 35.0f};
  const std::array<GLint, 4> viewport = GlViewport();
  const Mat4 projection = GlMatrix(GL_PROJECTION_MATRIX);
  glrec::Start();
  lib.SetTransform(&camera);
  glrec::Stop();
  EXPECT_EQ(glrec::Calls(), (std::vector<std::string>{"glLoadIdentity()", "glScalef(1, 1.6, -1)",
                                                       "glRotatef(20, 1, 0, 0)", "glRotatef(305, 0, 1, 0)",
                                                       "glTranslatef(-100, -25, 40)", "glGetDoublev(0xBA6)"}));
  EXPECT_TRUE(MatrixNear(GlMatrix(GL_MODELVIEW_MATRIX), cameraMatrix(camera), 1e-5));
  EXPECT_EQ(GlViewport(), viewport);
  EXPECT_EQ(GlMatrix(GL_PROJECTION_MATRIX), projection);

  lib.SetTransform(nullptr);
  EXPECT_TRUE(MatrixNear(GlMatrix(GL_MODELVIEW_MATRIX), plain)) << "null";
}
#endif

}  // namespace
