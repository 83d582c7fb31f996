// The drawing operations against the bare GL calls each must issue, on the
// same context in the same run: the library is loaded as a host loads it and
// a windowed 640x480 mode is set; every pair is reported as a ratio at the end
// (bench/paired.h).
//
//   DISPLAY=:N draw_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <cstring>
#include <cstdint>
#include <cstdio>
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

orvtest::Library *gLib = nullptr;

void ClearFrame() {
  const ClearColorRecord black{0, 0, 0, 1};
  gLib->ClearBuffer(1, 1, &black);
  glFinish();
}

using orvbench::Paired;

void EmitFan(const PolyVertex *v, int count) {
  glBegin(GL_TRIANGLE_FAN);
  for (int i = 0; i < count; ++i) {
    glTexCoord2f(v[i].s, v[i].t);
    glVertex3f(v[i].x, v[i].y, v[i].z);
  }
  glEnd();
}

// ---- A 4-vertex textured fan, the word unchanged -------------------------------
// A small quad (a few pixels) in front of the default view, so that the cost
// measured is the call path rather than rasterisation.
const PolyVertex kFan[4] = {
    {-0.02f, -0.02f, 0, 10, 0, 0}, {0.02f, -0.02f, 0, 10, 1, 0}, {0.02f, 0.02f, 0, 10, 1, 1}, {-0.02f, 0.02f, 0, 10, 0, 1}};
constexpr DrawFlags kFanFlags = DRAW_DEPTH_WRITE;

void Fan(benchmark::State &state) {
  ClearFrame();
  gLib->SetBlend(kFanFlags);
  Paired(state, 256, [] { EmitFan(kFan, 4); }, [] { gLib->DrawPolygon(nullptr, kFan, 4, kFanFlags); });
}

// ---- A faded sprite in open view: projection, 8 x 8 depth read, fan --------------
constexpr DrawFlags kSpriteFlags = BLEND_TRANSLUCENT | DRAW_MODULATE | DRAW_OCCLUSION_FADE;
const SurfaceRecord kSpriteSurface{0, 255, 255, 255, 200};

void Sprite(benchmark::State &state) {
  ClearFrame();
  gLib->SetBlend(kSpriteFlags);
  static GLdouble modelview[16], projection[16];
  static GLint viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  auto bare = [] {
    static const GLfloat color[4] = {1, 1, 1, 200 / 255.0f};
    GLfloat block[64];
    glColor4fv(color);
    GLdouble x = 0, y = 0, z = 0;
    gluProject((kFan[0].x + kFan[2].x) * 0.5, (kFan[0].y + kFan[2].y) * 0.5, kFan[0].z, modelview, projection, viewport,
               &x, &y, &z);
    glReadPixels(static_cast<GLint>(x) - 4, static_cast<GLint>(y) - 4, 8, 8, GL_DEPTH_COMPONENT, GL_FLOAT, block);
    int passed = 0;
    for (float d : block) passed += z <= d;
    const GLfloat faded[4] = {color[0], color[1], color[2], color[3] * static_cast<float>(passed) / 64.0f};
    glColor4fv(faded);
    EmitFan(kFan, 4);
    gLib->ClearBuffer(0, 0, nullptr);
  };
  // Each sprite is followed by a call that draws what is batched, on both
  // sides: ClearBuffer without buffers. A lone sprite is the batch's worst case.
  Paired(state, 8, bare, [] {
    gLib->DrawPolygon(&kSpriteSurface, kFan, 4, kSpriteFlags);
    gLib->ClearBuffer(0, 0, nullptr);
  });
}

// ---- ReadRect of 640 x 480 ----------------------------------------------------------
// Beside the documented read (GL_RGB) and beside a bare read of the same pixels
// in the driver's fastest format (GL_BGRA), which ReadRect must approach.
std::vector<GLubyte> &ReadScratch() {
  static std::vector<GLubyte> scratch(kWidth * kHeight * 4);
  return scratch;
}
std::vector<std::uint16_t> &ReadDestination() {
  static std::vector<std::uint16_t> destination(kWidth * kHeight);
  return destination;
}
void BareRead(int width, int height, GLenum format) {
  glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, ReadScratch().data());
  benchmark::DoNotOptimize(ReadScratch().data());
}
void LibraryRead(int width, int height) {
  gLib->ReadRect(0, 0, width, height, 0, ReadDestination().data());
  benchmark::DoNotOptimize(ReadDestination().data());
}

// The frame as a host leaves it after a clear: opaque black.
void ReadRect(benchmark::State &state) {
  ClearFrame();
  Paired(state, 1, [] { BareRead(kWidth, kHeight, GL_RGB); }, [] { LibraryRead(kWidth, kHeight); });
}
void ReadRectBgra(benchmark::State &state) {
  ClearFrame();
  Paired(state, 1, [] { BareRead(kWidth, kHeight, 0x80E1 /* GL_BGRA */); }, [] { LibraryRead(kWidth, kHeight); });
}
// A small rectangle, where what the library adds around the read (the
// pixel-store state kept and restored, the window bound) weighs most; once
// with the default pack state and once with a host's own.
void ReadRectSmall(benchmark::State &state) {
  ClearFrame();
  Paired(state, 16, [] { BareRead(8, 8, 0x80E1); }, [] { LibraryRead(8, 8); });
}
void ReadRectHostPackState(benchmark::State &state) {
  ClearFrame();
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  glPixelStorei(GL_PACK_ROW_LENGTH, 700);
  glPixelStorei(GL_PACK_SKIP_ROWS, 3);
  Paired(state, 16,
         [] {
           glPixelStorei(GL_PACK_ALIGNMENT, 4);  // the bare read with a tight layout, as the library must
           glPixelStorei(GL_PACK_ROW_LENGTH, 0);
           glPixelStorei(GL_PACK_SKIP_ROWS, 0);
           BareRead(8, 8, 0x80E1);
           glPixelStorei(GL_PACK_ALIGNMENT, 8);
           glPixelStorei(GL_PACK_ROW_LENGTH, 700);
           glPixelStorei(GL_PACK_SKIP_ROWS, 3);
         },
         [] { LibraryRead(8, 8); });
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
}

// ---- DrawMD2 of a 500-triangle command list -------------------------------------------
// 50 strips and fans of 12 vertices (10 triangles each) over 600 frame vertices.
struct Model {
  std::vector<ModelVertex> vertices;
  std::vector<std::int32_t> commands;
  ModelFrameRecord frame{};
  TransformRecord place{0, 0, -20, 0, 30};
  Model() {
    for (int i = 0; i < 600; ++i)
      vertices.push_back({static_cast<float>(i % 12) * 0.01f, static_cast<float>(i / 12) * 0.01f, 0, {}});
    for (int strip = 0; strip < 50; ++strip) {
      commands.push_back(strip % 2 == 0 ? 12 : -12);
      for (int k = 0; k < 12; ++k) {
        const Md2CommandVertex entry{static_cast<float>(k) / 12.0f, 0.5f, strip * 12 + k};
        std::int32_t words[3];
        static_assert(sizeof words == sizeof entry);
        std::memcpy(words, &entry, sizeof words);
        commands.insert(commands.end(), words, words + 3);
      }
    }
    commands.push_back(0);
    frame.vertices = vertices.data();
  }
};
constexpr DrawFlags kModelFlags = 0x40001121u;

void Md2(benchmark::State &state) {
  static const Model model;
  ClearFrame();
  gLib->SetBlend(kModelFlags);
  auto bare = [] {
    const float pitch = 0.0f;
    glBegin(GL_TRIANGLE_FAN);  // the state's empty fan
    glEnd();
    glPushMatrix();
    glLoadIdentity();
    glScalef(1.0f, 1.6f, 1.0f);
    glRotatef(pitch, -1.0f, 0.0f, 0.0f);
    glTranslatef(model.place.x, model.place.y, model.place.z);
    glRotatef(model.place.angleY, 0.0f, 1.0f, 0.0f);
    const std::int32_t *command = model.commands.data();
    while (*command != 0) {
      const std::int32_t count = *command++;
      glBegin(count > 0 ? GL_TRIANGLE_STRIP : GL_TRIANGLE_FAN);
      const int n = count > 0 ? count : -count;
      const auto *entry = reinterpret_cast<const Md2CommandVertex *>(command);
      for (int i = 0; i < n; ++i) {
        const ModelVertex &v = model.vertices[static_cast<std::size_t>(entry[i].vertexIndex)];
        glTexCoord2f(entry[i].s, entry[i].t);
        glVertex3f(v.x * 0.5f, v.y * 0.5f, v.z * 0.5f);
      }
      glEnd();
      command += 3 * n;
    }
    glPopMatrix();
  };
  Paired(state, 4, bare, [] { gLib->DrawMD2(model.commands.data(), &model.frame, &model.place); });
}

}  // namespace

BENCHMARK(Fan)->Repetitions(5)->MinTime(0.3);
BENCHMARK(Sprite)->Repetitions(5)->MinTime(0.3);
BENCHMARK(ReadRect)->Repetitions(5)->MinTime(0.3);
BENCHMARK(ReadRectBgra)->Repetitions(5)->MinTime(0.3);
BENCHMARK(ReadRectSmall)->Repetitions(5)->MinTime(0.3);
BENCHMARK(ReadRectHostPackState)->Repetitions(5)->MinTime(0.3);
BENCHMARK(Md2)->Repetitions(5)->MinTime(0.3);

int main(int argc, char **argv) {
  const std::vector<orvbench::Target> targets = {
      {"Fan", "DrawPolygon, 4-vertex textured fan, word unchanged", 1.10},
      {"Sprite", "DrawPolygon, faded sprite (projection, 8x8 depth read, fan)", 1.10},
      {"ReadRect", "ReadRect 640x480, against the GL_RGB read", 0.40},
      {"ReadRectBgra", "ReadRect 640x480, against a bare GL_BGRA read", 1.25},
      // A call's fixed cost beside a read that costs less than it: reported.
      {"ReadRectSmall", "ReadRect 8x8, against a bare GL_BGRA read", 0},
      {"ReadRectHostPackState", "ReadRect 8x8 under a host's pack state, against bare", 0},
      {"Md2", "DrawMD2, 500-triangle command list", 1.10},
  };
  return orvbench::RunInWindowedSession(argc, argv, "draw_bench", gLib, targets);
}
