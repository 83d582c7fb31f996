// The largest drawable a window can be: Windows keeps window coordinates in
// 16 bits on the way to the display (Wine's X11 windows included) and the
// windowed outer size adds the frame, and the GL has limits of its own,
// asked of a context on a hidden window of the library's own.
#include <windows.h>

#include <algorithm>

#include "platform/gl.h"
#include "platform/platform.h"

namespace platform {

namespace {
constexpr int kLargestOuterSize = 32767;
constexpr int kFrameWidth = 4;
constexpr int kFrameHeight = 24;
constexpr char kProbeClass[] = "OrvaneGlLimits";
#ifndef GL_MAX_RENDERBUFFER_SIZE
constexpr GLenum GL_MAX_RENDERBUFFER_SIZE = 0x84E8;
#endif

PIXELFORMATDESCRIPTOR ProbeFormat() {
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  format.cDepthBits = 16;
  return format;
}

void ReadGlLimits(DrawableLimit &limit) {
  GLint viewport[2] = {0, 0};
  GLint texture = 0;
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  GLint renderbuffer = texture;  // stays so where the GL has no renderbuffers
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  limit.width = std::min({limit.width, static_cast<int>(viewport[0]), static_cast<int>(texture), static_cast<int>(renderbuffer)});
  limit.height = std::min({limit.height, static_cast<int>(viewport[1]), static_cast<int>(texture), static_cast<int>(renderbuffer)});
}

// The GL's own limits; false when no context can be made.
bool GlDrawableLimits(DrawableLimit &limit) {
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kProbeClass;
  const bool registered = RegisterClassA(&windowClass) != 0;
  const HWND window = CreateWindowExA(0, kProbeClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
  const HDC dc = window != nullptr ? GetDC(window) : nullptr;
  bool found = false;
  if (dc != nullptr) {
    const PIXELFORMATDESCRIPTOR format = ProbeFormat();
    const int index = ::ChoosePixelFormat(dc, &format);
    const HGLRC context = index != 0 && ::SetPixelFormat(dc, index, &format) ? wglCreateContext(dc) : nullptr;
    if (context != nullptr) {
      const HDC keptDc = wglGetCurrentDC();
      const HGLRC keptContext = wglGetCurrentContext();
      if (wglMakeCurrent(dc, context)) {
        DrawableLimit read = limit;
        ReadGlLimits(read);
        found = read.width > 0 && read.height > 0;
        if (found) limit = read;
      }
      wglMakeCurrent(keptDc, keptContext);
      wglDeleteContext(context);
    }
    ReleaseDC(window, dc);
  }
  if (window != nullptr) DestroyWindow(window);
  if (registered) UnregisterClassA(kProbeClass, instance);
  return found;
}
}  // namespace

DrawableLimit LargestDrawable() {
  static DrawableLimit largest{0, 0};
  static bool glAsked = false;
  if (glAsked) return largest;
  largest = DrawableLimit{kLargestOuterSize - kFrameWidth, kLargestOuterSize - kFrameHeight};
  glAsked = GlDrawableLimits(largest);
  return largest;
}

}  // namespace platform
