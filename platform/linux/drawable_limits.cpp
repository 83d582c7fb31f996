// The largest drawable a window can be: X keeps window sizes in 16 bits and
// addresses pixels with signed 16-bit coordinates, and the GL has limits of
// its own, asked of a one-pixel pbuffer context on a connection of its own.
#include <GL/glx.h>
#include <X11/Xlib.h>

#include "platform/gl.h"
#include "platform/gl_limits.h"
#include "platform/linux/x_connection.h"
#include "platform/platform.h"

namespace platform {

namespace {
constexpr int kLargestX11Size = 32767;

// Whatever context the thread had, made current again when the probe ends.
class CurrentContextKept {
 public:
  CurrentContextKept()
      : display_(glXGetCurrentDisplay()),
        draw_(glXGetCurrentDrawable()),
        read_(glXGetCurrentReadDrawable()),
        context_(glXGetCurrentContext()) {}
  ~CurrentContextKept() {
    if (display_ != nullptr) glXMakeContextCurrent(display_, draw_, read_, context_);
  }
  CurrentContextKept(const CurrentContextKept &) = delete;
  CurrentContextKept &operator=(const CurrentContextKept &) = delete;

 private:
  Display *display_;
  GLXDrawable draw_;
  GLXDrawable read_;
  GLXContext context_;
};

// The GL's own limits on a drawable's sides; false when no context can be made.
bool GlDrawableLimits(DrawableLimit &limit) {
  // A connection of the library's like every other: its errors are taken by
  // the library's own hooks, which GLX's set-up is not let replace.
  x11::IoErrorScope ioErrors;
  Display *display = x11::OpenConnection();
  if (display == nullptr) return false;
  bool found = false;
  {
    x11::ErrorTrap trap(display);
    const int attributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, None};
    int count = 0;
    GLXFBConfig *configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    x11::HookErrors(display);
    const int pbufferSize[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
    const GLXPbuffer pbuffer = count > 0 ? glXCreatePbuffer(display, configs[0], pbufferSize) : 0;
    const GLXContext context =
        pbuffer != 0 ? glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True) : nullptr;
    if (context != nullptr && !trap.Failed()) {
      CurrentContextKept kept;
      if (glXMakeContextCurrent(display, pbuffer, pbuffer, context)) {
        found = ClampToGlLimits(limit);
        glXMakeContextCurrent(display, None, None, nullptr);
      }
    }
    if (context != nullptr) glXDestroyContext(display, context);
    if (pbuffer != 0) glXDestroyPbuffer(display, pbuffer);
    if (configs != nullptr) XFree(configs);
  }
  XCloseDisplay(display);
  return found;
}
}  // namespace

DrawableLimit LargestDrawable() {
  static DrawableLimit largest{0, 0};
  static bool glAsked = false;
  if (glAsked) return largest;
  largest = DrawableLimit{kLargestX11Size, kLargestX11Size};
  glAsked = GlDrawableLimits(largest);
  return largest;
}

// X11 refuses a window side of 0 (BadValue).
int SmallestWindowedSide() { return 1; }

}  // namespace platform
