// Frames with faded sprites: 24 walls, then 8 or 32 faded sprites, then one
// more polygon that writes depth (the view's own weapon, say), and a
// glFinish. The library's frame is set beside the same GL work with every
// depth read issued before the sprites are drawn (what batching issues, so
// the ratio shows what the library adds), and beside the same work read one
// sprite at a time, each read waiting for the GL to draw what came before
// it (what batching saves, reported). With --unbatched the library is loaded
// with batching off (ORVANE_GL_FADE_BATCH=0) and set beside the work read
// one sprite at a time, which is what it then issues.
//
//   DISPLAY=:N fade_bench [--unbatched] [benchmark options]
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library.h"
#include "paired.h"
#include "windowed_session.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

constexpr int kWidth = orvbench::kSessionWidth;
constexpr int kHeight = orvbench::kSessionHeight;
constexpr int kWalls = 24;
constexpr DrawFlags kWallFlags = DRAW_DEPTH_WRITE | DRAW_MODULATE;
constexpr DrawFlags kSpriteFlags = BLEND_TRANSLUCENT | DRAW_MODULATE | DRAW_OCCLUSION_FADE;
const SurfaceRecord kWallSurface{0, 90, 120, 200, 255};
const SurfaceRecord kSpriteSurface{0, 255, 255, 255, 200};
const ClearColorRecord kBlack{0, 0, 0, 1};

orvtest::Library *gLib = nullptr;

using Quad = std::array<PolyVertex, 4>;

// A quad at depth z covering window columns x0-x1 and rows y0-y1 under the
// default view (90 degrees, aspect 1, the window's full viewport).
Quad WindowQuad(double x0, double y0, double x1, double y1, float z) {
  auto wx = [z](double x) { return static_cast<float>((x - kWidth / 2.0) / (kWidth / 2.0) * z); };
  auto wy = [z](double y) { return static_cast<float>((y - kHeight / 2.0) / (kHeight / 2.0) * z); };
  return {{{wx(x0), wy(y0), 0, z, 0, 0}, {wx(x1), wy(y0), 0, z, 1, 0}, {wx(x1), wy(y1), 0, z, 1, 1},
           {wx(x0), wy(y1), 0, z, 0, 1}}};
}

// A 6 x 4 grid of walls at depths on both sides of the sprites, and sprites of
// 24 x 24 pixels spread over the window, so that some are hidden, some in
// open view and some half behind a wall's edge.
struct Scene {
  std::vector<Quad> walls, sprites;
  Quad weapon = WindowQuad(280, 0, 360, 60, 2);
  explicit Scene(int spriteCount) {
    for (int i = 0; i < kWalls; ++i) {
      const double x = (i % 6) * (kWidth / 6.0), y = (i / 6) * (kHeight / 4.0);
      walls.push_back(WindowQuad(x, y, x + kWidth / 6.0, y + kHeight / 4.0, i % 3 == 0 ? 8.0f : 30.0f));
    }
    for (int i = 0; i < spriteCount; ++i) {
      const double x = 40 + (i * 151) % (kWidth - 80), y = 40 + (i * 97) % (kHeight - 80);
      sprites.push_back(WindowQuad(x - 12, y - 12, x + 12, y + 12, 15));
    }
  }
};

void LibraryFrame(const Scene &scene) {
  gLib->ClearBuffer(1, 1, &kBlack);
  for (const Quad &wall : scene.walls) gLib->DrawPolygon(&kWallSurface, wall.data(), 4, kWallFlags);
  for (const Quad &sprite : scene.sprites) gLib->DrawPolygon(&kSpriteSurface, sprite.data(), 4, kSpriteFlags);
  gLib->DrawPolygon(&kWallSurface, scene.weapon.data(), 4, kWallFlags);
  glFinish();
}

void Fan(const Quad &quad) {
  glBegin(GL_TRIANGLE_FAN);
  for (const PolyVertex &v : quad) {
    glTexCoord2f(v.s, v.t);
    glVertex3f(v.x, v.y, v.z);
  }
  glEnd();
}

void Color(const SurfaceRecord &s, float alphaScale) {
  const GLfloat rgba[4] = {s.red / 255.0f, s.green / 255.0f, s.blue / 255.0f, s.alpha / 255.0f * alphaScale};
  glColor4fv(rgba);
}

// The bare frames' parts: the clear and the walls, each sprite's visibility
// from its projection and depth read, and the weapon.
struct View {
  GLdouble modelview[16], projection[16];
  GLint viewport[4];
};
View BareWalls(const Scene &scene) {
  View view{};
  gLib->ClearBuffer(1, 1, &kBlack);
  glGetDoublev(GL_MODELVIEW_MATRIX, view.modelview);
  glGetDoublev(GL_PROJECTION_MATRIX, view.projection);
  glGetIntegerv(GL_VIEWPORT, view.viewport);
  gLib->SetBlend(kWallFlags);
  for (const Quad &wall : scene.walls) {
    Color(kWallSurface, 1);
    Fan(wall);
  }
  return view;
}
float Visibility(const View &view, const Quad &q) {
  GLdouble x = 0, y = 0, z = 0;
  gluProject((q[0].x + q[2].x) * 0.5, (q[0].y + q[2].y) * 0.5, q[0].z, view.modelview, view.projection, view.viewport,
             &x, &y, &z);
  GLfloat block[64];
  glReadPixels(static_cast<GLint>(x) - 4, static_cast<GLint>(y) - 4, 8, 8, GL_DEPTH_COMPONENT, GL_FLOAT, block);
  int passed = 0;
  for (float d : block) passed += z <= d;
  return static_cast<float>(passed) / 64.0f;
}
void BareWeapon(const Scene &scene) {
  gLib->SetBlend(kWallFlags);
  Color(kWallSurface, 1);
  Fan(scene.weapon);
  glFinish();
}

// The same GL work in the order that stalls the pipeline once: the state
// words through the library's SetBlend, every sprite's projection and depth
// read, then the sprites' colours and fans.
void BareFrame(const Scene &scene) {
  const View view = BareWalls(scene);
  std::array<float, 64> visibility{};
  for (std::size_t i = 0; i < scene.sprites.size(); ++i) visibility[i] = Visibility(view, scene.sprites[i]);
  gLib->SetBlend(kSpriteFlags);
  for (std::size_t i = 0; i < scene.sprites.size(); ++i) {
    Color(kSpriteSurface, 1);
    if (visibility[i] < 0.05f) continue;
    Color(kSpriteSurface, visibility[i]);
    Fan(scene.sprites[i]);
  }
  BareWeapon(scene);
}

// The same GL work in the documented order: each sprite's projection, depth
// read, colours and fan in turn.
void BareFrameOneAtATime(const Scene &scene) {
  const View view = BareWalls(scene);
  gLib->SetBlend(kSpriteFlags);
  for (const Quad &q : scene.sprites) {
    Color(kSpriteSurface, 1);
    const float visibility = Visibility(view, q);
    if (visibility < 0.05f) continue;
    Color(kSpriteSurface, visibility);
    Fan(q);
  }
  BareWeapon(scene);
}

void Frame(benchmark::State &state, int sprites) {
  const Scene scene(sprites);
  orvbench::Paired(state, 4, [&scene] { BareFrame(scene); }, [&scene] { LibraryFrame(scene); });
}
void FrameOneAtATime(benchmark::State &state, int sprites) {
  const Scene scene(sprites);
  orvbench::Paired(state, 4, [&scene] { BareFrameOneAtATime(scene); }, [&scene] { LibraryFrame(scene); });
}

}  // namespace

int main(int argc, char **argv) {
  bool unbatched = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unbatched") != 0) continue;
    unbatched = true;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  // Read by the library when it is loaded, in the session below.
  setenv("ORVANE_GL_FADE_BATCH", unbatched ? "0" : "1", 1);
  std::vector<orvbench::Target> targets;
  if (unbatched) {
    benchmark::RegisterBenchmark("Unbatched/Sprites8", FrameOneAtATime, 8)->Repetitions(5)->MinTime(0.5);
    benchmark::RegisterBenchmark("Unbatched/Sprites32", FrameOneAtATime, 32)->Repetitions(5)->MinTime(0.5);
    targets = {
        {"Unbatched/Sprites8", "frame, batching off: 24 walls + 8 sprites vs one at a time", 1.10},
        {"Unbatched/Sprites32", "frame, batching off: 24 walls + 32 sprites vs one at a time", 1.10},
    };
  } else {
    benchmark::RegisterBenchmark("Frame/Sprites8", Frame, 8)->Repetitions(5)->MinTime(0.5);
    benchmark::RegisterBenchmark("Frame/Sprites32", Frame, 32)->Repetitions(5)->MinTime(0.5);
    benchmark::RegisterBenchmark("Saved/Sprites8", FrameOneAtATime, 8)->Repetitions(5)->MinTime(0.5);
    benchmark::RegisterBenchmark("Saved/Sprites32", FrameOneAtATime, 32)->Repetitions(5)->MinTime(0.5);
    targets = {
        {"Frame/Sprites8", "frame: 24 walls + 8 faded sprites vs depth reads first", 1.10},
        {"Frame/Sprites32", "frame: 24 walls + 32 faded sprites vs depth reads first", 1.10},
        // What batching saves: the library's batched frame against the reads
        // made one at a time.
        {"Saved/Sprites8", "frame, batched: 24 walls + 8 sprites vs one at a time", 0},
        {"Saved/Sprites32", "frame, batched: 24 walls + 32 sprites vs one at a time", 0},
    };
  }
  return orvbench::RunInWindowedSession(argc, argv, unbatched ? "fade_bench --unbatched" : "fade_bench", gLib, targets);
}
