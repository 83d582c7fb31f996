// The largest drawable a window can be: Windows keeps window coordinates in
// 16 bits on the way to the display (Wine's X11 windows included) and the
// windowed outer size adds the frame, and the GL has limits of its own,
// asked of a context on a hidden window of the library's own.
#include <windows.h>

#include "platform/gl.h"
#include "platform/gl_limits.h"
#include "platform/platform.h"

namespace platform {

namespace {
constexpr int kLargestOuterSize = 32767;
constexpr int kFrameWidth = 4;
constexpr int kFrameHeight = 24;
constexpr char kProbeClass[] = "OrvaneGlLimits";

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
        found = ClampToGlLimits(limit);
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

// SetWindowPos takes an outer size of the frame alone.
int SmallestWindowedSide() { return 0; }

}  // namespace platform
