// Drawing: what the rest of the library may call besides the exports
// (DrawPolygon, Draw2DLine, DrawMD2, ReadRect).
#pragma once

#include "platform/gl.h"

namespace draw {

// A size that the window's drawable has at least: every pixel inside it is
// the GL's to read, outside it the GL may leave a read's memory unwritten.
void WindowSize(GLint &width, GLint &height);

}  // namespace draw
