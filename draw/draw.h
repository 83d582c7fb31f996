// Drawing: what the rest of the library may call besides the exports
// (DrawPolygon, Draw2DLine, DrawMD2, ReadRect).
#pragma once

#include "platform/gl.h"

namespace draw {

// Size of the window's drawable. GL sets the scissor box to it when the
// context is first made current, and the library never changes the box.
void WindowSize(GLint &width, GLint &height);

}  // namespace draw
