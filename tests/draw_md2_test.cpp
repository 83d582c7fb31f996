// MD2 command lists after a real mode set: the strips and fans sent, the
// model matrix built under the camera's pitch, and the pixels of a model.
#include "draw_fixture.h"
#include "gl_recorder.h"  // records GL calls: these programs are Linux only

#include <cstring>

namespace {

using orvtest::ArgsOf;
using orvtest::BackPixel;
using orvtest::GlMatrix;
using orvtest::PixelNear;

// A command list built as the MD2 format lays it out: count, then |count|
// entries of (s, t, vertexIndex), and a final 0.
struct CommandList {
  std::vector<std::int32_t> words;
  CommandList &Add(std::int32_t count, std::initializer_list<Md2CommandVertex> entries) {
    words.push_back(count);
    for (const Md2CommandVertex &e : entries) {
      std::int32_t w[3];
      std::memcpy(w, &e, sizeof w);
      words.insert(words.end(), w, w + 3);
    }
    return *this;
  }
  const std::int32_t *End() {
    words.push_back(0);
    return words.data();
  }
};

class Md2Test : public orvtest::ModeTest {
 protected:
  std::vector<ModelVertex> vertices = {
      {2.0f, -4.0f, 10.0f, {}}, {-4, -4, 0, {}}, {4, -4, 0, {}}, {4, 4, 0, {}}, {-4, 4, 0, {}}, {0, 0, 0, {}}};
  ModelFrameRecord frame{{}, nullptr};
  void SetUp() override {
    ModeTest::SetUp();
    frame.vertices = vertices.data();
  }
  std::vector<std::string> Draw(const std::int32_t *commands, const TransformRecord &place) {
    glrec::Start();
    lib.DrawMD2(commands, &frame, &place);
    glrec::Stop();
    return glrec::Calls();
  }
};

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(Md2Test, StripsAndFansBySignWithHalvedVertices) {
  CommandList list;
  list.Add(3, {{0.25f, 0.5f, 0}, {1, 0, 1}, {0, 1, 2}}).Add(-4, {{0, 0, 1}, {1, 0, 2}, {1, 1, 3}, {0, 1, 4}});
  const TransformRecord place{1.5f, -2.0f, -30.0f, 45.0f, 90.0f};
  const std::vector<std::string> calls = Draw(list.End(), place);
  const std::vector<std::string> expected = {
      // The fixed word through DrawPolygon: alpha test, masked factors,
      // modulate, then the empty fan.
      "glBlendFunc(0x302, 0x0)", "glEnable(0xBC0)", "glTexEnvf(0x2300, 0x2200, 8448)", "glBegin(0x6)", "glEnd()",
      "glPushMatrix()", "glLoadIdentity()", "glScalef(1, 1.6, 1)", "glRotatef(0, -1, 0, 0)",
      "glTranslatef(1.5, -2, -30)", "glRotatef(90, 0, 1, 0)",
      "glBegin(0x5)", "glTexCoord2f(0.25, 0.5)", "glVertex3f(1, -2, 5)", "glTexCoord2f(1, 0)", "glVertex3f(-2, -2, 0)",
      "glTexCoord2f(0, 1)", "glVertex3f(2, -2, 0)", "glEnd()",
      "glBegin(0x6)", "glTexCoord2f(0, 0)", "glVertex3f(-2, -2, 0)", "glTexCoord2f(1, 0)", "glVertex3f(2, -2, 0)",
      "glTexCoord2f(1, 1)", "glVertex3f(2, 2, 0)", "glTexCoord2f(0, 1)", "glVertex3f(-2, 2, 0)", "glEnd()",
      "glPopMatrix()"};
  EXPECT_EQ(calls, expected);
  // The word is stored whole, bit 30 included: applying it again costs nothing.
  glrec::Start();
  lib.SetBlend(0x40001121u);
  glrec::Stop();
  EXPECT_TRUE(glrec::Calls().empty());
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(Md2Test, EmptyListPushesAndPopsOnly) {
  CommandList list;
  const std::vector<std::string> calls = Draw(list.End(), TransformRecord{});
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 7, calls.end()),
            (std::vector<std::string>{"glPushMatrix()", "glLoadIdentity()", "glScalef(1, 1.6, 1)",
                                      "glRotatef(0, -1, 0, 0)", "glTranslatef(0, 0, 0)", "glRotatef(0, 0, 1, 0)",
                                      "glPopMatrix()"}));
  EXPECT_EQ(ArgsOf("glBegin"), std::vector<std::string>{"0x6"}) << "only the state's empty fan";
  EXPECT_EQ(ArgsOf("glVertex3f").size(), 0u);
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(Md2Test, PitchComesFromTheCameraAndTheModelviewIsKept) {
  const TransformRecord camera{5, 6, 7, 30, 10};
  lib.SetTransform(&camera);
  const orvtest::Mat4 before = GlMatrix(GL_MODELVIEW_MATRIX);
  CommandList list;
  list.Add(-3, {{0, 0, 1}, {1, 0, 2}, {1, 1, 3}});
  const std::int32_t *commands = list.End();
  Draw(commands, TransformRecord{});  // the word is in force from here on
  const std::vector<std::string> pitched = Draw(commands, TransformRecord{1, 2, 3, 45, 0});
  EXPECT_EQ(ArgsOf("glRotatef"), (std::vector<std::string>{"30, -1, 0, 0", "0, 0, 1, 0"}));
  EXPECT_EQ(Draw(commands, TransformRecord{1, 2, 3, 0, 0}), pitched) << "the placement's angleX is not read";
  EXPECT_EQ(GlMatrix(GL_MODELVIEW_MATRIX), before);
  lib.SetTransform(nullptr);  // keeps the saved camera
  Draw(commands, TransformRecord{});
  EXPECT_EQ(ArgsOf("glRotatef").at(0), "30, -1, 0, 0");
}
#endif

TEST_F(Md2Test, ModelRendersWhereItsMatrixPutsIt) {
  Clear(0, 0, 0);
  // Leave red as the current colour; the model is modulated by it.
  const SurfaceRecord red{0, 255, 0, 0, 255};
  lib.DrawPolygon(&red, orvtest::Quad(0, 0, 0, 0, 10).data(), 0, DRAW_MODULATE | DRAW_NO_TEXTURE);
  CommandList list;
  list.Add(-4, {{0, 0, 1}, {1, 0, 2}, {1, 1, 3}, {0, 1, 4}});  // the square +-4, halved to +-2
  lib.DrawMD2(list.End(), &frame, std::array<TransformRecord, 1>{{{0, 0, -20, 0, 0}}}.data());
  // 2 / 20 of the 320-pixel half width either side; y stretched by 1.6:
  // 3.2 / 20 of the 240-pixel half height.
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), {255, 0, 0}));
  EXPECT_TRUE(PixelNear(BackPixel(350, 275), {255, 0, 0}));
  EXPECT_TRUE(PixelNear(BackPixel(355, 240), {0, 0, 0}));
  EXPECT_TRUE(PixelNear(BackPixel(320, 281), {0, 0, 0}));
}

}  // namespace
