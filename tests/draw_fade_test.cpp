// The occlusion fade after a real mode set, staged with real depth: walls are
// drawn through the library first, then a faded sprite, and the test looks at
// the depth block read, the colours sent, whether the fan went out and the
// pixels that came of it. Every test runs with the fade's batching on (the
// library's default) and off; where GL calls are recorded, also on a driver
// whose integer depth reads disagree with its float reads (the fade must
// then read floats, with the same results).
#include <cstdlib>
#include <cstring>
#include <thread>

#include "draw_fixture.h"
#include "gl_recorder.h"  // records GL calls: these programs are Linux only

namespace {

using orvtest::ArgsOf;
using orvtest::BackPixel;
using orvtest::ParseFloats;
using orvtest::PixelNear;
using orvtest::Quad;
using orvtest::WindowQuad;

constexpr DrawFlags kSprite = BLEND_TRANSLUCENT | DRAW_MODULATE | DRAW_NO_TEXTURE | DRAW_OCCLUSION_FADE;
constexpr float kSpriteAlpha = 200 / 255.0f;  // ByteUnitTable[200] is 0.784314
const SurfaceRecord kSpriteSurface{0, 255, 255, 255, 200};

struct FadeResult {
  std::vector<std::string> reads;      // glReadPixels rectangles, "x, y, w, h"
  std::vector<std::string> types;      // their format and type, "0x1902, 0x1406"
  std::vector<std::vector<float>> colors;
  bool drawn = false;                  // a fan was begun
  int projections = 0;
};

// The library reads the switch when it is loaded.
void SetFadeBatching(bool on) {
#if defined(_WIN32)
  _putenv(on ? "ORVANE_GL_FADE_BATCH=1" : "ORVANE_GL_FADE_BATCH=0");
#else
  setenv("ORVANE_GL_FADE_BATCH", on ? "1" : "0", 1);
#endif
}

struct FadeSetting {
  bool batching;
  bool integerReadsDiffer;  // GL calls recorded only
  int depthBits;            // of the window's GL configuration; 0: the default visual's (Linux only)
};

std::string SettingName(const FadeSetting &setting) {
  return std::string(setting.batching ? "On" : "Off") + (setting.integerReadsDiffer ? "IntegerReadsDiffer" : "") +
         (setting.depthBits != 0 ? "Depth" + std::to_string(setting.depthBits) : "");
}
void PrintTo(const FadeSetting &setting, std::ostream *out) { *out << SettingName(setting); }

class FadeTest : public orvtest::ModeTest, public ::testing::WithParamInterface<FadeSetting> {
 protected:
  void SetUp() override {
    SetFadeBatching(GetParam().batching);
#if ORV_GL_RECORDER
    glrec::SetIntegerDepthFault(GetParam().integerReadsDiffer);
#endif
    windowDepthBits = GetParam().depthBits;
    ModeTest::SetUp();
    if (IsSkipped()) return;
    Clear(0, 0, 0);
  }
  void TearDown() override {
    ModeTest::TearDown();
#if ORV_GL_RECORDER
    glrec::SetIntegerDepthFault(false);
#endif
  }
  // A batched sprite is read and drawn at the next call that could change
  // the depth buffer: ClearBuffer without buffers, which draws nothing.
  FadeResult Sprite(const std::array<PolyVertex, 4> &quad, const SurfaceRecord *surface = &kSpriteSurface,
                    std::uint32_t count = 4, DrawFlags flags = kSprite) {
    FadeResult result;
#if ORV_GL_RECORDER
    glrec::Start();
    lib.DrawPolygon(surface, quad.data(), count, flags);
    lib.ClearBuffer(0, 0, nullptr);
    glrec::Stop();
    for (const std::string &args : ArgsOf("glReadPixels")) {
      const std::size_t format = args.find(", 0x");
      result.reads.push_back(args.substr(0, format));
      result.types.push_back(format == std::string::npos ? "" : args.substr(format + 2));
    }
    for (const std::string &args : ArgsOf("glColor4fv")) result.colors.push_back(ParseFloats(args));
    result.drawn = !ArgsOf("glBegin").empty();
    result.projections = static_cast<int>(glrec::CallsNamed("gluProject").size());
#else
    lib.DrawPolygon(surface, quad.data(), count, flags);  // only its pixels can be checked
    lib.ClearBuffer(0, 0, nullptr);
#endif
    return result;
  }
};

// A sprite of 64 x 64 pixels centred on window (320 + 32 cx, 240 + 24 cy) at depth 10.
std::array<PolyVertex, 4> SpriteAt(float cx, float cy) { return Quad(cx - 1, cy - 1, cx + 1, cy + 1, 10); }

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_P(FadeTest, VisibleFractionScalesAlpha) {
  struct Case {
    const char *name;
    std::vector<std::array<double, 4>> walls;  // window rectangles at depth 5
    float cx;
    std::string read;  // the depth block read
    double visibility;  // 0: not drawn
  } cases[] = {
      {"open view", {}, 0, "316, 236, 8, 8", 1.0},
      {"behind a wall", {{0, 0, 640, 480}}, 0, "316, 236, 8, 8", 0.0},
      {"left half hidden", {{0, 0, 320, 480}}, 0, "316, 236, 8, 8", 0.5},
      // 60 of 64 hidden: 7 columns, and the 8th column's lower 4 rows.
      {"4 samples pass", {{0, 0, 323, 480}, {0, 0, 640, 240}}, 0, "316, 236, 8, 8", 0.0625},
      {"3 samples pass", {{0, 0, 323, 480}, {0, 0, 640, 241}}, 0, "316, 236, 8, 8", 0.0},
      // On the window's left edge: the 4 columns left of it are not read and
      // the edge correction removes them.
      {"winx 0", {}, -10, "0, 236, 4, 8", 0.5},
      {"winx 0 behind a wall", {{0, 0, 2, 480}}, -10, "0, 236, 4, 8", 0.25},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Clear(0, 0, 0);
    for (const auto &w : c.walls) Wall(WindowQuad(w[0], w[1], w[2], w[3], 5), 0, 0, 255);
    const FadeResult r = Sprite(SpriteAt(c.cx, 0));
    EXPECT_EQ(r.projections, 1);
    EXPECT_EQ(r.reads, std::vector<std::string>{c.read});
    EXPECT_EQ(r.drawn, c.visibility > 0);
    ASSERT_EQ(r.colors.size(), c.visibility > 0 ? 2u : 1u);
    EXPECT_NEAR(r.colors[0][3], kSpriteAlpha, 1e-6) << "the unfaded colour first";
    if (c.visibility > 0) {
      EXPECT_NEAR(r.colors[1][3], kSpriteAlpha * c.visibility, 1e-6);
      EXPECT_EQ(r.colors[1][0], 1.0f);
    }
  }
}
#endif

TEST_P(FadeTest, PixelsShowTheFadedSprite) {
  const FadeResult open = Sprite(SpriteAt(0, 0));
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), {200, 200, 200})) << "translucent white over black";

  Clear(0, 0, 0);
  Wall(WindowQuad(0, 0, 640, 480, 5), 0, 0, 255);
  Sprite(SpriteAt(0, 0));
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), {0, 0, 255})) << "not drawn behind the wall";

  Clear(0, 0, 0);
  Wall(WindowQuad(0, 0, 320, 480, 5), 0, 0, 255);
  Sprite(SpriteAt(0, 0));
  EXPECT_TRUE(PixelNear(BackPixel(340, 240), {100, 100, 100})) << "half the alpha where it is not hidden";
  EXPECT_TRUE(PixelNear(BackPixel(300, 240), {0, 0, 255})) << "hidden part";
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_P(FadeTest, RejectedBeforeAnyDepthRead) {
  // Nearer than the near plane: winz below 0.
  FadeResult r = Sprite(Quad(-0.1f, -0.1f, 0.1f, 0.1f, 0.5f));
  EXPECT_EQ(r.projections, 1);
  EXPECT_TRUE(r.reads.empty());
  EXPECT_FALSE(r.drawn);

  // Behind the camera gluProject succeeds with w < 0; the point then lies
  // past the far plane or outside: not drawn either.
  r = Sprite(Quad(-1, -1, 1, 1, -10));
  EXPECT_FALSE(r.drawn);

  // In the eye's plane (w = 0) gluProject fails: treated as rejected.
  r = Sprite(Quad(-1, -1, 1, 1, 0));
  EXPECT_EQ(r.projections, 1);
  EXPECT_TRUE(r.reads.empty());
  EXPECT_FALSE(r.drawn);

  // Far off to the right of the window.
  r = Sprite(SpriteAt(20, 0));
  EXPECT_TRUE(r.reads.empty());
  EXPECT_FALSE(r.drawn);
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_P(FadeTest, LeftEdgeCorrections) {
  // A 512-wide view makes winx -8 exact: 256 + 256 * x / 10 = -8 at x = -10.3125.
  lib.ClipRect(0, 0, 512, 480, 0.9f);
  FadeResult r = Sprite(SpriteAt(-10.3125f, 0));
  EXPECT_EQ(r.projections, 1);
  EXPECT_TRUE(r.reads.empty()) << "the whole block lies left of the window";
  EXPECT_FALSE(r.drawn) << "passes the bound, but the correction of 96 leaves nothing";

  // winx -3 (x = -10.1171875): 8 of 64 left, visibility 0.125.
  r = Sprite(SpriteAt(-10.1171875f, 0));
  ASSERT_TRUE(r.drawn);
  ASSERT_EQ(r.colors.size(), 2u);
  EXPECT_NEAR(r.colors[1][3], kSpriteAlpha * 0.125, 1e-6);
}
#endif

// Fault mended: the x bounds follow the viewport's own left edge.
#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_P(FadeTest, ViewRightOfTheWindowEdgeFadesByItsOwnEdges) {
  lib.ClipRect(320, 0, 640, 480, 0.9f);  // viewport (320, 0, 320, 480)
  FadeResult r = Sprite(SpriteAt(0, 0));  // winx 480
  EXPECT_EQ(r.reads, std::vector<std::string>{"476, 236, 8, 8"});
  ASSERT_EQ(r.colors.size(), 2u);
  EXPECT_NEAR(r.colors[1][3], kSpriteAlpha, 1e-6);

  r = Sprite(SpriteAt(-10, 0));  // winx 320, the view's left edge
  EXPECT_EQ(r.reads, std::vector<std::string>{"316, 236, 8, 8"});
  ASSERT_EQ(r.colors.size(), 2u);
  EXPECT_NEAR(r.colors[1][3], kSpriteAlpha * 0.5, 1e-6);
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_P(FadeTest, FewerThanThreeVerticesDrawUnfaded) {
  Wall(WindowQuad(0, 0, 640, 480, 5), 0, 0, 255);
  const FadeResult r = Sprite(SpriteAt(0, 0), &kSpriteSurface, 2);
  EXPECT_EQ(r.projections, 0);
  EXPECT_TRUE(r.reads.empty());
  EXPECT_EQ(r.colors.size(), 1u);
  EXPECT_EQ(ArgsOf("glVertex3f").size(), 2u);
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_P(FadeTest, WithoutSurfaceColourNothingIsSentButHiddenSpritesStillDrop) {
  FadeResult r = Sprite(SpriteAt(0, 0), nullptr);
  EXPECT_TRUE(r.colors.empty());
  EXPECT_TRUE(r.drawn);
  Wall(WindowQuad(0, 0, 640, 480, 5), 0, 0, 255);
  r = Sprite(SpriteAt(0, 0), nullptr);
  EXPECT_TRUE(r.colors.empty());
  EXPECT_FALSE(r.drawn);
}
#endif

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
// A host window shrunk after its mode set: GL writes no depth for the block's
// columns beyond the new edge, which must then pass like any sample outside
// the window, not count whatever an earlier read left there.
TEST_P(FadeTest, SamplesBeyondAShrunkWindowPass) {
  const std::array<PolyVertex, 4> sprite = Quad(8.875f, -1, 10.875f, 1, 10);
  Wall(WindowQuad(0, 0, 640, 480, 5), 0, 0, 255);
  FadeResult r = Sprite(sprite);  // winx 636: a full block of hidden samples
  ASSERT_EQ(r.reads, std::vector<std::string>{"632, 236, 8, 8"});
  ASSERT_FALSE(r.drawn);

  XResizeWindow(window->display(), window->window(), 320, 240);
  XSync(window->display(), False);
  lib.FinishUpdate(0);                     // GL takes up the new size
  lib.ClipRect(0, 240, 320, 480, 0.9f);    // viewport (0, 0, 320, 240)
  Clear(0, 0, 0);
  r = Sprite(sprite);  // winx 318: columns 320 and 321 lie beyond the window, not read
  ASSERT_EQ(r.reads, std::vector<std::string>{"314, 116, 6, 8"});
  ASSERT_EQ(r.colors.size(), 2u);
  EXPECT_NEAR(r.colors[1][3], kSpriteAlpha * 0.75, 1e-6) << "48 read and passing, 16 beyond; the right edge removes 16";
}
#endif

// The visibility a white sprite was drawn with, from its pixel over black.
double VisibilityAt(int x, int y) { return BackPixel(x, y).r / (255.0 * kSpriteAlpha); }
constexpr double kOneLevel = 1.5 / (255.0 * kSpriteAlpha);  // a pixel's rounding, and a half

// Fault mended: a window that shrank and grew again is read over its whole
// area, as GL's buffers hold it after the swap.
TEST_P(FadeTest, AWindowThatGrowsAgainIsReadWhole) {
  window->Resize(320, 240);
  lib.FinishUpdate(0);
  Clear(0, 0, 0);
  Sprite(SpriteAt(-5, -5));  // a frame drawn while the window is small
  lib.FinishUpdate(0);
  window->Resize(orvtest::kWidth, orvtest::kHeight);
  lib.FinishUpdate(0);
  Clear(0, 0, 0);
  Wall(WindowQuad(0, 0, 640, 480, 5), 0, 0, 255);
  // Without the depth test only the fade keeps the sprite from showing through.
  Sprite(SpriteAt(5, 5), &kSpriteSurface, 4, kSprite | DRAW_NO_DEPTH_TEST);  // centred on (480, 360)
  EXPECT_TRUE(PixelNear(BackPixel(480, 360), {0, 0, 255})) << "hidden behind the wall, so not drawn at all";
  EXPECT_TRUE(PixelNear(BackPixel(470, 350), {0, 0, 255}));
}

// A window that grew after the last swap: the GL still holds its former
// size and writes no depth for the block's columns beyond it, which pass
// like samples outside the window (whichever way the block is read).
TEST_P(FadeTest, SamplesTheGlDoesNotHoldYetPass) {
  window->Resize(320, 240);
  lib.FinishUpdate(0);  // the GL takes up the small size
  Clear(0, 0, 0);
  Wall(WindowQuad(0, 0, 640, 480, 5), 0, 0, 255);
  window->Resize(orvtest::kWidth, orvtest::kHeight);  // no swap yet
  // Centred on (320, 120): block columns 316 to 319 are held and hidden, 320 to 323 not held.
  Sprite(SpriteAt(0, -5), &kSpriteSurface, 4, kSprite | DRAW_NO_DEPTH_TEST);
  EXPECT_NEAR(VisibilityAt(310, 120), 0.5, kOneLevel);
}

// Fault mended: whatever pixel-pack state the host left set, the block is
// read as 8 x 8 samples and the host's state is left as it was.
TEST_P(FadeTest, HostPackStateChangesNoSample) {
  for (const orvtest::HostPackState &host : orvtest::HostPackStates()) {
    SCOPED_TRACE(host.name);
    Clear(0, 0, 0);
    Wall(WindowQuad(0, 240, 640, 480, 5), 0, 0, 255);  // hides the block's upper four rows
    orvtest::ResetPackState();
    orvtest::SetPackState(host.values);
    const std::vector<GLint> before = orvtest::PackStateNow();
    Sprite(SpriteAt(-9.953125f, 0));  // winx 1.5: block columns -3 to 4, of which 0 to 4 are read
    const std::vector<GLint> after = orvtest::PackStateNow();
    orvtest::ResetPackState();
    EXPECT_EQ(after, before);
    // 20 of the 40 samples read pass, the 24 left of the window pass, and the
    // left edge removes 20: 24 of 64.
    EXPECT_NEAR(VisibilityAt(10, 220), 0.375, kOneLevel);
  }
}

// The edge corrections and bounds one at a time, from the pixels drawn.
TEST_P(FadeTest, EdgeCorrectionsAndReferencePoint) {
  // The top edge alone: winy 478 in the full view, 16 samples above it.
  Sprite(Quad(-1, 9.75f, 1, 10.0833333f, 10));
  EXPECT_NEAR(VisibilityAt(320, 476), 0.75, kOneLevel) << "top-edge correction";

  // The reference point is the middle of vertices 0 and 2 at vertex 0's
  // depth. Here it lies in the open (winx 480), while the mean of all four
  // vertices lies behind the wall on the left (winx 316).
  Clear(0, 0, 0);
  Wall(WindowQuad(0, 0, 320, 480, 5), 0, 0, 255);
  const std::array<PolyVertex, 4> spread = {
      {{5, -1, 0, 10, 0, 0}, {5.5f, 0, 0, 10, 1, 0}, {5, 1, 0, 10, 1, 1}, {-16, 0, 0, 10, 0, 1}}};
  Sprite(spread);
  EXPECT_NEAR(VisibilityAt(400, 240), 1.0, kOneLevel) << "not the centre of all four vertices";
  Clear(0, 0, 0);
  Wall(WindowQuad(0, 0, 640, 480, 5), 0, 0, 255);
  const std::array<PolyVertex, 4> deep = {
      {{-0.4f, -0.4f, 0, 4, 0, 0}, {0.4f, -0.4f, 0, 4, 1, 0}, {1.0f, 1.0f, 0, 10, 1, 1}, {-0.4f, 0.4f, 0, 4, 0, 1}}};
  Sprite(deep);  // P at depth 4, in front of the wall; vertex 2 behind it
  EXPECT_TRUE(PixelNear(BackPixel(300, 220), {200, 200, 255})) << "vertex 0's depth, not vertex 2's";

  // A view over the window's top half (viewport y 240, the wide projection):
  // winy 242 is 2 rows above the view's bottom edge, so its correction removes
  // 16 samples. Bounds from 0 instead would take 48 at the top; the normal
  // projection's stale copy would put the point at winy 301, with none.
  Clear(0, 0, 0);
  lib.ClipRect(0, 0, 640, 240, 0.9f);
  Sprite(Quad(-1, -5.2f, 1, -4.6333333f, 10));
  EXPECT_NEAR(VisibilityAt(320, 246), 0.75, kOneLevel) << "bottom edge of the view at viewport.y";
}

// The fade projects through the viewport as GL holds it, read back after
// ClipRect: GL narrows a view wider than its largest viewport. A wall hides
// the point where the sprite really lands (winx 320); through a view as wide
// as asked for, the point would lie far right of the window, in the open.
TEST_P(FadeTest, ProjectsThroughTheViewportGlHolds) {
  GLint largest[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
  ASSERT_GT(largest[0], 640);
  ASSERT_LE(largest[0], 1 << 28);
  lib.ClipRect(0, 0, 4 * largest[0], 480, 0.9f);  // GL keeps a width of largest[0]
  Wall(WindowQuad(0, 0, 640, 480, 5), 0, 0, 255);
  const float x = static_cast<float>(10.0 * (320.0 / (largest[0] / 2.0) - 1.0));  // the wide projection: winx = w/2 (1 + x/z)
  Sprite(Quad(x - 0.01f, -0.1f, x + 0.01f, 0.1f, 10), &kSpriteSurface, 4, kSprite | DRAW_NO_DEPTH_TEST);
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), {0, 0, 255})) << "hidden behind the wall, so not drawn at all";
}

// A thread the context is not current on has nothing to draw with, batched
// or not: its calls draw nothing, and leave what this thread queued to be
// drawn here.
TEST_P(FadeTest, CallsFromAnotherThreadDrawNothingOfTheirOwnOrOfTheQueue) {
  lib.SetBlend(kSprite);  // so that the other thread's calls change no switch
  std::thread([this] { lib.DrawPolygon(&kSpriteSurface, SpriteAt(0, 0).data(), 4, kSprite); }).join();
  lib.ClearBuffer(0, 0, nullptr);
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), {0, 0, 0})) << "a sprite from another thread was drawn";

  lib.DrawPolygon(&kSpriteSurface, SpriteAt(0, 0).data(), 4, kSprite);
  std::thread([this] {
    const PolyVertex ends[2] = {{-1, 0.5f, 0, 0, 0, 0}, {1, 0.5f, 0, 0, 0, 0}};
    lib.Draw2DLine(&ends[0], &ends[1], 0xFFFFFFFFu);
    lib.SetBlend(kSprite);
    lib.ClearBuffer(0, 0, nullptr);
  }).join();
  lib.ClearBuffer(0, 0, nullptr);
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), {200, 200, 200})) << "this thread's sprite was not drawn";
  EXPECT_TRUE(PixelNear(BackPixel(320, 120), {0, 0, 0})) << "a line from another thread was drawn";
}

// What a call from another thread does to the library's record of the GL
// state (it cannot reach the GL) counts for the calls after it as it does one
// call at a time.
TEST_P(FadeTest, RecordChangesFromAnotherThreadCountAsOneCallAtATime) {
  constexpr DrawFlags kAdditiveSprite = BLEND_ADDITIVE | DRAW_MODULATE | DRAW_OCCLUSION_FADE;
  Wall(WindowQuad(0, 0, 640, 480, 20), 0, 90, 0);
  lib.DrawPolygon(&kSpriteSurface, SpriteAt(0, 0).data(), 4, kSprite);
  std::thread([this] { lib.SetBlend(kAdditiveSprite); }).join();
  // The record holds the additive word: this sprite changes no switch and
  // is drawn as the one before.
  lib.DrawPolygon(&kSpriteSurface, SpriteAt(5, 5).data(), 4, kAdditiveSprite);
  lib.ClearBuffer(0, 0, nullptr);
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), {200, 219, 200}));
  EXPECT_TRUE(PixelNear(BackPixel(480, 360), {200, 219, 200})) << "translucent, not additive";

  // The record's depth writes go off while the GL keeps them on: a sprite then
  // writes depth, which hides the one behind it from its depth read.
  Clear(0, 0, 0);
  Wall(WindowQuad(0, 0, 640, 480, 20), 0, 90, 0);
  std::thread([this] { lib.SetBlend(kSprite); }).join();
  lib.DrawPolygon(&kSpriteSurface, SpriteAt(0, 0).data(), 4, kSprite);
  const SurfaceRecord red{0, 255, 0, 0, 255};
  lib.DrawPolygon(&red, Quad(-1.5f, -1.5f, 1.5f, 1.5f, 15).data(), 4, kSprite | DRAW_NO_DEPTH_TEST);
  lib.ClearBuffer(0, 0, nullptr);
  EXPECT_TRUE(PixelNear(BackPixel(320, 240), {255, 255, 255})) << "the wall's opaque state, and no red sprite";
}

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
// The block is read as integers where they give, scaled back, the floats of
// a GL_FLOAT read of a whole rendered frame, bit for bit, by a multiply in
// double or in single precision (the ways Mesa's drivers have); and as
// floats where they do not (the driver with disagreeing integer reads, or a
// depth buffer of more than 24 bits, which the library always reads as
// floats).
TEST_P(FadeTest, ReadsDepthAsIntegersOnlyWhereTheyGiveTheSameFloats) {
  Wall(WindowQuad(0, 0, 640, 480, 3000), 0, 0, 255);
  Wall(WindowQuad(0, 0, 200, 480, 5), 0, 0, 255);
  const SurfaceRecord slope{0, 0, 255, 0, 255};
  const std::array<PolyVertex, 4> away = {
      {{-1, -1, 0, 1, 0, 0}, {1000, -1, 0, 5000, 1, 0}, {1000, 1000, 0, 5000, 1, 1}, {-1, 1, 0, 1, 0, 1}}};
  lib.DrawPolygon(&slope, away.data(), 4, DRAW_DEPTH_WRITE | DRAW_MODULATE | DRAW_NO_TEXTURE);
  GLint bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &bits);
  const std::size_t count = std::size_t{orvtest::kWidth} * orvtest::kHeight;
  std::vector<GLfloat> floats(count);
  std::vector<GLuint> integers(count);
  glReadPixels(0, 0, orvtest::kWidth, orvtest::kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, floats.data());
  glReadPixels(0, 0, orvtest::kWidth, orvtest::kHeight, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, integers.data());
  bool inDouble = bits >= 1 && bits <= 24, inSingle = inDouble;
  std::size_t distinct = 0;
  const double scale = 1.0 / static_cast<double>((1u << bits) - 1u);
  const float singleScale = 1.0f / static_cast<float>((1u << bits) - 1u);
  for (std::size_t i = 0; (inDouble || inSingle) && i < count; ++i) {
    const std::uint32_t stored = integers[i] >> (32 - bits);
    const auto doubled = static_cast<GLfloat>(static_cast<double>(stored) * scale);
    const GLfloat single = static_cast<GLfloat>(stored) * singleScale;
    inDouble = inDouble && std::memcmp(&doubled, &floats[i], sizeof doubled) == 0;
    inSingle = inSingle && std::memcmp(&single, &floats[i], sizeof single) == 0;
    distinct += i > 0 && floats[i] != floats[i - 1];
  }
  const bool same = inDouble || inSingle;
  if (same) {
    EXPECT_GT(distinct, 1000u) << "the frame holds many depths";
  }
  const FadeResult r = Sprite(SpriteAt(0, 0));
  ASSERT_EQ(r.types.size(), 1u);
  EXPECT_EQ(r.types[0], same ? "0x1902, 0x1405" : "0x1902, 0x1406");
  if (GetParam().integerReadsDiffer) {
    EXPECT_FALSE(same);
  }
}

// The GL forms a stored depth's float in one of several ways (Mesa: a
// multiply in double precision for 24-bit buffers, in single precision for
// 16-bit ones and on zink), and at some depths these give floats one step
// apart. Over a whole block at such a depth, a sprite less than one float
// step behind the depth that a GL_FLOAT read gives must be hidden, and one
// less than a step before it seen, whichever way the library reads.
TEST_P(FadeTest, SpritesAFloatStepFromTheDepthFadeAsAFloatReadHasIt) {
  GLint bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &bits);
  // A stored value where the two ways differ, deep but still in front of
  // the sprites' host depths.
  double clearDepth = 0.994;
  if (bits >= 1 && bits <= 24) {
    const std::uint32_t top = (1u << bits) - 1u;
    for (auto s = static_cast<std::uint32_t>(top * 0.995); s > top / 2; --s) {
      const auto inDouble = static_cast<float>(static_cast<double>(s) * (1.0 / static_cast<double>(top)));
      const float inSingle = static_cast<float>(s) * (1.0f / static_cast<float>(top));
      if (inDouble == inSingle) continue;
      clearDepth = (s + 0.25) / static_cast<double>(top);  // the same value whether the GL rounds or truncates
      break;
    }
  }
  GLboolean depthMask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  glDepthMask(GL_TRUE);
  glClearDepth(clearDepth);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);
  glDepthMask(depthMask);
  const float depth = orvtest::DepthAt(320, 240);
  ASSERT_GT(depth, 0.9f);

  const orvtest::Mat4 modelview = orvtest::GlMatrix(GL_MODELVIEW_MATRIX);
  const orvtest::Mat4 projection = orvtest::GlMatrix(GL_PROJECTION_MATRIX);
  const std::array<GLint, 4> viewport = orvtest::GlViewport();
  auto windowDepth = [&](float z) {
    double x = 0, y = 0, w = 0;
    gluProject(0, 0, z, modelview.data(), projection.data(), viewport.data(), &x, &y, &w);
    return w;
  };
  // The nearest host depth whose window depth lies in (low, high): window
  // depth grows with host depth, and so does a positive float's bit pattern.
  auto hostDepthWithin = [&](double low, double high) {
    std::uint32_t nearBits = 0, farBits = 0;
    const float nearZ = 1.0f, farZ = 5000.0f;
    std::memcpy(&nearBits, &nearZ, sizeof nearBits);
    std::memcpy(&farBits, &farZ, sizeof farBits);
    while (nearBits + 1 < farBits) {
      const std::uint32_t middle = nearBits + (farBits - nearBits) / 2;
      float z = 0;
      std::memcpy(&z, &middle, sizeof z);
      (windowDepth(z) > low ? farBits : nearBits) = middle;
    }
    float z = 0;
    std::memcpy(&z, &farBits, sizeof z);
    return windowDepth(z) > low && windowDepth(z) < high ? z : 0.0f;
  };
  const struct {
    const char *name;
    double low, high;
    bool drawn;
  } cases[] = {
      {"just behind the depth", depth, std::nextafter(depth, 2.0f), false},
      {"just before it", std::nextafter(depth, 0.0f), depth, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const float z = hostDepthWithin(c.low, c.high);
    ASSERT_GT(z, 0.0f) << "no host depth projects between the two floats";
    const FadeResult r = Sprite(Quad(-z / 10, -z / 10, z / 10, z / 10, z));
    ASSERT_EQ(r.reads.size(), 1u);
    EXPECT_EQ(r.drawn, c.drawn);
  }
}
#endif

// On Linux also with a 16-bit depth buffer, whose floats the GL forms
// otherwise than a 24-bit buffer's.
#if ORV_GL_RECORDER
INSTANTIATE_TEST_SUITE_P(Batching, FadeTest,
                         ::testing::Values(FadeSetting{true, false, 0}, FadeSetting{false, false, 0},
                                           FadeSetting{true, true, 0}, FadeSetting{false, true, 0},
                                           FadeSetting{true, false, 16}),
                         [](const ::testing::TestParamInfo<FadeSetting> &setting) { return SettingName(setting.param); });
#else
INSTANTIATE_TEST_SUITE_P(Batching, FadeTest, ::testing::Values(FadeSetting{true, false, 0}, FadeSetting{false, false, 0}),
                         [](const ::testing::TestParamInfo<FadeSetting> &setting) { return SettingName(setting.param); });
#endif

class QuirkFadeTest : public orvtest::ModeTest {
 protected:
  void SetUp() override {
    SetUpMode("Stand-in 810 renderer");
    Clear(0, 0, 0);
  }
};

#if ORV_GL_RECORDER  // GL call order is recorded on Linux only
TEST_F(QuirkFadeTest, DrawsWithTheDepthTestAndNoDepthRead) {
  Wall(WindowQuad(0, 0, 320, 480, 5), 0, 0, 255);
  glrec::Start();
  lib.DrawPolygon(&kSpriteSurface, SpriteAt(0, 0).data(), 4, kSprite | DRAW_NO_DEPTH_TEST);
  glrec::Stop();
  EXPECT_TRUE(glrec::CallsNamed("gluProject").empty());
  EXPECT_TRUE(glrec::CallsNamed("glReadPixels").empty());
  EXPECT_EQ(ArgsOf("glColor4fv").size(), 1u);
  EXPECT_EQ(ArgsOf("glBegin"), std::vector<std::string>{"0x6"});
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(PixelNear(BackPixel(300, 240), {0, 0, 255})) << "depth-tested behind the wall";
  EXPECT_TRUE(PixelNear(BackPixel(340, 240), {200, 200, 200})) << "unfaded where open";
}
#endif

}  // namespace
