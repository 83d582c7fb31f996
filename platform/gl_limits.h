// The GL's own bounds on a drawable's sides, as both bindings ask them of a
// probe context of the library's own.
#pragma once

#include <algorithm>

#include "platform/gl.h"
#include "platform/platform.h"

namespace platform {

#ifndef GL_MAX_RENDERBUFFER_SIZE
inline constexpr GLenum GL_MAX_RENDERBUFFER_SIZE = 0x84E8;
#endif

// Lowers `limit` to the largest viewport, texture and renderbuffer of the GL
// current on this thread; false, with `limit` unchanged, when the GL reports
// no such size.
inline bool ClampToGlLimits(DrawableLimit &limit) {
  GLint viewport[2] = {0, 0};
  GLint texture = 0;
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  GLint renderbuffer = texture;  // stays so where the GL has no renderbuffers
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  if (viewport[0] <= 0 || viewport[1] <= 0 || texture <= 0 || renderbuffer <= 0) return false;
  limit.width = std::min({limit.width, int{viewport[0]}, int{texture}, int{renderbuffer}});
  limit.height = std::min({limit.height, int{viewport[1]}, int{texture}, int{renderbuffer}});
  return true;
}

}  // namespace platform
