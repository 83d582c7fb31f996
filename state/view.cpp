// Clip rectangle and camera transform, with the copies of the viewport and
// matrices that the occlusion fade projects through.
#include "platform/gl.h"

#include <cstdint>
#include <limits>

#include "draw/draw.h"
#include "driver/driver.h"
#include "present/present.h"
#include "state/state.h"

namespace state {

namespace {
using driver::gState;

// Vertical 53.13 degrees at aspect 2 is a horizontal field of view of 90.
constexpr double kWideFieldOfView = 53.13;
constexpr double kWideAspect = 2.0;

// Host coordinates may be anything; the differences are taken in 64 bits and
// handed to GL saturated, so no int32 arithmetic can overflow.
GLint Saturate(std::int64_t value) {
  constexpr std::int64_t lo = std::numeric_limits<GLint>::min();
  constexpr std::int64_t hi = std::numeric_limits<GLint>::max();
  return static_cast<GLint>(value < lo ? lo : (value > hi ? hi : value));
}

// A rectangle of zero height has no shape; it takes the ratio of a rectangle
// one pixel high (so a wide strip still gets the wide projection) and GL's
// empty viewport draws nothing anyway.
std::int64_t AspectRatio(std::int64_t width, std::int64_t height) {
  return width / (height == 0 ? 1 : height);
}
}  // namespace

void LoadNormalProjection() {
  gluPerspective(static_cast<double>(gState.fieldOfView), 1.0, static_cast<double>(gState.nearClip), FAR_CLIP);
}

}  // namespace state

void state::ClipRect(std::int32_t minX, std::int32_t minY, std::int32_t maxX, std::int32_t maxY,
                     float nearDistance) {
  draw::FlushFades();
  using driver::gState;
  driver::DebugCall("ClipRect");
  const std::int64_t width = std::int64_t{maxX} - minX;
  const std::int64_t height = std::int64_t{maxY} - minY;
  // The GL refuses a negative width or height and keeps the viewport it has:
  // such a rectangle is not handed on, so that no GL_INVALID_VALUE is left in
  // the host's context.
  if (width >= 0 && height >= 0) {
    present::Viewport(minX, state::Saturate(std::int64_t{gState.screenHeight} - maxY), state::Saturate(width),
                      state::Saturate(height));
  }
  gState.nearClip = nearDistance;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (state::AspectRatio(width, height) >= 2) {
    gluPerspective(state::kWideFieldOfView, state::kWideAspect, static_cast<double>(gState.nearClip), FAR_CLIP);
  } else {
    state::LoadNormalProjection();
  }
  glMatrixMode(GL_MODELVIEW);
  present::GetViewport(gState.viewport);
  glGetDoublev(GL_PROJECTION_MATRIX, gState.projectionMatrix);
}

void state::SetTransform(const TransformRecord *transform) {
  draw::FlushFades();
  using driver::gState;
  driver::DebugCall("SetTransform");
  glLoadIdentity();
  if (transform == nullptr) {
    glScalef(1.0f, 1.0f, -1.0f);
  } else {
    const TransformRecord camera = *transform;
    gState.savedTransform = camera;
    glScalef(1.0f, 1.6f, -1.0f);
    glRotatef(camera.angleX, 1.0f, 0.0f, 0.0f);
    glRotatef(camera.angleY + 270.0f, 0.0f, 1.0f, 0.0f);
    glTranslatef(-camera.x, -camera.z, -camera.y);
  }
  glGetDoublev(GL_MODELVIEW_MATRIX, gState.modelviewMatrix);
}
