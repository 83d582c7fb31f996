// MD2 GL command lists: strips and fans of one animation frame, at the
// model's placement under the camera's pitch.
#include "platform/gl.h"

#include <cstdint>

#include "draw/draw.h"
#include "driver/driver.h"

namespace draw {

namespace {
using driver::gState;

// BLEND_MASKED + DRAW_DEPTH_WRITE + DRAW_MODULATE; bit 30 is stored and unused.
constexpr DrawFlags kModelFlags = 0x40001121u;

void PlaceModel(const TransformRecord &place) {
  glLoadIdentity();
  glScalef(1.0f, 1.6f, 1.0f);
  glRotatef(gState.savedTransform.angleX, -1.0f, 0.0f, 0.0f);
  glTranslatef(place.x, place.y, place.z);
  glRotatef(place.angleY, 0.0f, 1.0f, 0.0f);
}

// Runs the list up to its terminating count of 0. Indices are the host's
// contract: they are not checked against the frame, which has no length.
void DrawCommands(const std::int32_t *command, const ModelVertex *vertices) {
  while (*command != 0) {
    const std::int32_t count = *command++;
    glBegin(count > 0 ? GL_TRIANGLE_STRIP : GL_TRIANGLE_FAN);
    // The magnitude as unsigned, so that the most negative count stays defined.
    const std::uint32_t entries =
        count > 0 ? static_cast<std::uint32_t>(count) : 0u - static_cast<std::uint32_t>(count);
    const auto *entry = reinterpret_cast<const Md2CommandVertex *>(command);
    for (std::uint32_t i = 0; i < entries; ++i) {
      const ModelVertex &v = vertices[entry[i].vertexIndex];
      glTexCoord2f(entry[i].s, entry[i].t);
      glVertex3f(v.x * 0.5f, v.y * 0.5f, v.z * 0.5f);
    }
    glEnd();
    command += static_cast<std::size_t>(entries) * (sizeof(Md2CommandVertex) / sizeof(std::int32_t));
  }
}
}  // namespace

}  // namespace draw

void draw::DrawMD2(const std::int32_t *commands, const ModelFrameRecord *frame, const TransformRecord *place) {
  draw::FlushFades();
  driver::DebugCall("DrawMD2", commands != nullptr && frame != nullptr && frame->vertices != nullptr,
                    "command list or frame");
  DrawPolygon(nullptr, nullptr, 0, draw::kModelFlags);
  glPushMatrix();
  draw::PlaceModel(place != nullptr ? *place : TransformRecord{});
  // A missing list or frame draws nothing.
  if (commands != nullptr && frame != nullptr && frame->vertices != nullptr) draw::DrawCommands(commands, frame->vertices);
  glPopMatrix();
}
