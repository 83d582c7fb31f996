// The fade's batching against the calls made one at a time: the same frame
// runs with ORVANE_GL_FADE_BATCH=0 and with batching on, each on a freshly
// loaded library, and gives the same GL calls (the depth reads apart), the
// same depth reads, the same pixels and the same GL state, while the batched
// run reads every block back to back.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "draw_fixture.h"
#include "gl_recorder.h"  // records GL calls: these programs are Linux only

namespace {

using orvtest::Quad;
using orvtest::WindowQuad;

constexpr DrawFlags kSprite = BLEND_TRANSLUCENT | DRAW_MODULATE | DRAW_OCCLUSION_FADE;

struct FrameRecord {
  std::vector<std::string> calls;  // every top-level call
  std::vector<std::uint16_t> pixels;
  std::vector<float> state;  // current colour, bound texture, blend factors, depth mask, texturing
};

// The projection and the depth read with the queries and pack-state calls
// around it, which batching moves; nothing else may move.
bool IsDepthRead(const std::string &call) {
  for (const char *name : {"glReadPixels(", "glGetIntegerv(", "glGetString(", "glPixelStorei(", "gluProject("})
    if (call.rfind(name, 0) == 0) return true;
  return false;
}
std::vector<std::string> WithoutDepthReads(const std::vector<std::string> &calls) {
  std::vector<std::string> kept;
  for (const std::string &call : calls)
    if (!IsDepthRead(call)) kept.push_back(call);
  return kept;
}
std::vector<std::string> DepthReads(const std::vector<std::string> &calls) {
  std::vector<std::string> reads;
  for (const std::string &call : calls)
    if (call.rfind("glReadPixels(", 0) == 0) reads.push_back(call);
  return reads;
}
// The number of runs of depth reads with no draw between them: each run is
// one wait for the GL to finish drawing.
int ReadRuns(const std::vector<std::string> &calls) {
  int runs = 0;
  bool inRun = false;
  for (const std::string &call : calls) {
    if (call.rfind("glReadPixels(", 0) == 0) {
      if (!inRun) ++runs;
      inRun = true;
    } else if (call.rfind("glBegin(", 0) == 0) {
      inRun = false;
    }
  }
  return runs;
}

std::vector<float> GlState() {
  std::vector<float> state(4);
  glGetFloatv(GL_CURRENT_COLOR, state.data());
  GLint value = 0;
  for (GLenum name : {GL_TEXTURE_BINDING_2D, GL_BLEND_SRC, GL_BLEND_DST, GL_DEPTH_WRITEMASK, GL_TEXTURE_2D,
                      GL_ALPHA_TEST, GL_TEXTURE_ENV_MODE}) {
    if (name == GL_TEXTURE_ENV_MODE) {
      glGetTexEnviv(GL_TEXTURE_ENV, name, &value);
    } else {
      glGetIntegerv(name, &value);
    }
    state.push_back(static_cast<float>(value));
  }
  return state;
}

// How two frames of RGB565 pixels differ: the pixels that do, and the
// largest difference of one channel, in steps of its bits.
struct FrameDifference {
  int pixels = 0;
  int largestStep = 0;
};
FrameDifference Compare(const std::vector<std::uint16_t> &a, const std::vector<std::uint16_t> &b) {
  FrameDifference difference;
  if (a.size() != b.size()) return {1, 1 << 6};
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    ++difference.pixels;
    const int channels[3][2] = {{a[i] >> 11, b[i] >> 11}, {(a[i] >> 5) & 63, (b[i] >> 5) & 63}, {a[i] & 31, b[i] & 31}};
    for (const auto &c : channels) difference.largestStep = std::max(difference.largestStep, std::abs(c[0] - c[1]));
  }
  return difference;
}

// The batched frame equals the unbatched one to the GL's own invariance
// rules, which do not bind a driver to rasterise the same where a read
// splits the drawing: Mesa's softpipe then rounds some blended pixels the
// other way (a plain GL program shows it). llvmpipe does not: there the
// frames are compared exactly, elsewhere to within one step of a channel.
bool DriverIsInvariantAcrossReads() {
  const auto *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  return renderer != nullptr && std::string(renderer).rfind("llvmpipe", 0) == 0;
}

class FadeBatchTest : public orvtest::ModeTest {
 protected:
  void SetUp() override {}  // each run loads the library itself

  // Loads the library afresh with batching on or off, sets the mode, draws
  // `frame` between a cleared frame and one depth-writing polygon (the flush),
  // and records what came of it.
  FrameRecord Run(bool batching, const std::function<void()> &frame) {
    FrameRecord record;
    setenv("ORVANE_GL_FADE_BATCH", batching ? "1" : "0", 1);
    if (lib.handle != nullptr) {
      lib.Shutdown();
      lib.Unload();
    }
    dir.reset();  // back in the first directory before the next one is made current
    SetUpMode(nullptr);
    if (HasFatalFailure()) return record;
    invariant_ = DriverIsInvariantAcrossReads();
    Clear(0, 0, 0);
    texture_ = TextureRecord{};
    texture_.format = TEX_RGBA;
    texture_.data = kTexels;
    texture_.width = 2;
    texture_.height = 2;
    lib.SetTexture(&texture_);
    Wall(WindowQuad(0, 0, 320, 480, 5), 0, 0, 255);    // hides the left half at depth 5
    Wall(WindowQuad(0, 300, 640, 480, 20), 0, 90, 0);  // a far wall above
    glrec::Start();
    frame();
    Wall(WindowQuad(280, 0, 360, 40, 2), 200, 50, 50);  // writes depth: the batch is drawn first
    glrec::Stop();
    record.calls = glrec::Calls();
    record.state = GlState();
    record.pixels.resize(static_cast<std::size_t>(orvtest::kWidth) * orvtest::kHeight);
    lib.ReadRect(0, 0, orvtest::kWidth, orvtest::kHeight, 0, record.pixels.data());
    return record;
  }

  // `batches`: the runs of reads that batching leaves.
  void ExpectSameFrame(int batches, const std::function<void()> &frame) {
    const FrameRecord single = Run(false, frame);
    const FrameRecord batched = Run(true, frame);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(WithoutDepthReads(batched.calls), WithoutDepthReads(single.calls));
    EXPECT_EQ(DepthReads(batched.calls), DepthReads(single.calls));
    EXPECT_EQ(batched.state, single.state);
    const FrameDifference difference = Compare(batched.pixels, single.pixels);
    if (invariant_) {
      EXPECT_EQ(difference.pixels, 0) << "the frames differ, by up to " << difference.largestStep << " steps";
    } else {
      EXPECT_LE(difference.largestStep, 1) << difference.pixels << " pixels differ";
    }
    EXPECT_GT(ReadRuns(single.calls), batches) << "one at a time, reads wait for the draws before them";
    EXPECT_EQ(ReadRuns(batched.calls), batches) << "batched, the reads come back to back";
    // Batched, nothing reaches the GL before the flush but the projections.
    ASSERT_FALSE(batched.calls.empty());
    EXPECT_EQ(batched.calls.front().rfind("gluProject(", 0), 0u) << batched.calls.front();
  }

  static constexpr std::uint8_t kTexels[16] = {255, 255, 255, 255, 255, 128, 0, 255,
                                               0, 128, 255, 255, 255, 255, 0, 255};
  TextureRecord texture_{};
  bool invariant_ = true;
};

// Host records reused and overwritten after every call, as a host's own
// scratch would be: only what the call saw may be drawn.
struct Scratch {
  std::array<PolyVertex, 4> quad;
  SurfaceRecord surface;
  const PolyVertex *Set(const std::array<PolyVertex, 4> &q) {
    quad = q;
    return quad.data();
  }
  const SurfaceRecord *Colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    surface = SurfaceRecord{0, r, g, b, a};
    return &surface;
  }
  void Spoil() {
    for (PolyVertex &v : quad) v = PolyVertex{1e9f, 1e9f, 0, 1e9f, 0, 0};
    surface = SurfaceRecord{0, 1, 2, 3, 4};
  }
};
std::array<PolyVertex, 4> SpriteAt(float cx, float cy) { return Quad(cx - 1, cy - 1, cx + 1, cy + 1, 10); }

TEST_F(FadeBatchTest, AFrameOfSpritesAndStateCallsGivesTheSameResults) {
  ExpectSameFrame(1, [this] {
    Scratch s;
    const PolyVertex line[2] = {{-100, 50, 0, 0, 0, 0}, {100, -50, 0, 0, 0, 0}};
    lib.DrawPolygon(s.Colour(255, 255, 255, 200), s.Set(SpriteAt(0, 0)), 4, kSprite);  // half hidden
    s.Spoil();
    lib.SetBlend(BLEND_ADDITIVE | DRAW_MODULATE);
    lib.DrawPolygon(s.Colour(255, 0, 0, 255), s.Set(SpriteAt(5, 3)), 4, kSprite | DRAW_NO_TEXTURE);  // open view
    s.Spoil();
    lib.SetTexture(&texture_);  // bound again after the white texture
    lib.DrawPolygon(s.Colour(0, 255, 0, 128), s.Set(WindowQuad(400, 100, 500, 200, 8)), 4,
                    BLEND_TRANSLUCENT | DRAW_MODULATE);  // translucent, no fade, no depth write
    s.Spoil();
    lib.Draw2DLine(&line[0], &line[1], 0xFF00FFFFu);
    lib.DrawPolygon(s.Colour(255, 255, 255, 200), s.Set(SpriteAt(20, 0)), 4, kSprite);  // off the view
    lib.DrawPolygon(s.Colour(255, 255, 255, 200), s.Set(SpriteAt(-5, 0)), 4, kSprite);  // hidden
    lib.DrawPolygon(nullptr, s.Set(SpriteAt(-2, -3)), 4, kSprite);                      // no colour of its own
    lib.SetTexture(&texture_);                                                          // bound already
    lib.DrawPolygon(s.Colour(100, 200, 255, 255), s.Set(SpriteAt(3, 5)), 4, kSprite);   // before the far wall
    s.Spoil();
  });
}

// More calls and vertices than the queue holds: it is drawn and begins again.
TEST_F(FadeBatchTest, AFullQueueFlushesAndGoesOn) {
  // 512 calls fit, and 4096 vertices, which the large fans fill before
  // the 512th call; the rest makes a third batch.
  ExpectSameFrame(3, [this] {
    Scratch s;
    std::vector<PolyVertex> fan(400);
    for (int i = 0; i < 700; ++i) {
      const float cx = static_cast<float>(i % 19) - 9.0f, cy = static_cast<float>(i % 17) - 8.0f;
      if (i % 50 == 7) {  // a large fan now and then fills the vertex store first
        for (std::size_t k = 0; k < fan.size(); ++k) {
          const double a = 6.283185307179586 * static_cast<double>(k) / static_cast<double>(fan.size());
          fan[k] = PolyVertex{cx + static_cast<float>(std::cos(a)), cy + static_cast<float>(std::sin(a)), 0, 10, 0, 0};
        }
        lib.DrawPolygon(s.Colour(255, 255, 0, 90), fan.data(), static_cast<std::uint32_t>(fan.size()), kSprite);
      } else {
        lib.DrawPolygon(s.Colour(255, static_cast<std::uint8_t>(i), 255, 60), s.Set(SpriteAt(cx, cy)), 4, kSprite);
      }
    }
  });
}

}  // namespace
