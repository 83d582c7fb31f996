/*
 * Opens X connections, windows and GL contexts for tests. The window and context classes each hold
 * a connection of their own, and both wait for the map event before their constructors go on. A
 * constructor that fails returns early with its remaining handles at zero or null, which is what
 * ok() reports and what lets the destructors release only what was made. The presentation probe at
 * the end builds on these pieces: it swaps one frame in a temporary context and polls the server
 * for its colour.
 */
#include "x_window.h"

#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace orvtest {

bool DisplayAvailable() {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

namespace {
// Waits until the server has mapped the window, so that drawing and geometry
// queries see it.
void WaitMapped(Display *display, Window window) {
  // The event mask is selected before the map request, since a MapNotify sent earlier would not be
  // delivered and the loop would block forever. Other structure events that arrive first are
  // dropped.
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  XEvent event;
  do {
    XWindowEvent(display, window, StructureNotifyMask, &event);
  } while (event.type != MapNotify);
}
}  // namespace

TestWindow::TestWindow(int width, int height) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return;
  const int screen = DefaultScreen(display_);
  window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, BlackPixel(display_, screen), BlackPixel(display_, screen));
  WaitMapped(display_, window_);
  XSync(display_, False);
}

TestWindow::TestWindow(int width, int height, int depthBits) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return;
  const int screen = DefaultScreen(display_);
  // GLX_DEPTH_SIZE is a minimum here, and deeper configurations sort first: a request for 16 can
  // list 24-bit ones ahead. The loop below therefore compares the actual size of each.
  const int attributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                            GLX_DEPTH_SIZE, depthBits, None};
  int count = 0;
  GLXFBConfig *configs = glXChooseFBConfig(display_, screen, attributes, &count);
  XVisualInfo *visual = nullptr;
  for (int i = 0; i < count && visual == nullptr; ++i) {
    int bits = 0;
    glXGetFBConfigAttrib(display_, configs[i], GLX_DEPTH_SIZE, &bits);
    if (bits != depthBits) continue;
    visual = glXGetVisualFromFBConfig(display_, configs[i]);
    // A configuration can have the right depth buffer but a visual of another colour depth, such
    // as 32 on a screen of 24. That visual is freed and set back to null so that the search goes
    // on.
    if (visual != nullptr && visual->depth != DefaultDepth(display_, screen)) {
      XFree(visual);
      visual = nullptr;
    }
  }
  if (configs != nullptr) XFree(configs);
  if (visual == nullptr) return;
  const Window root = RootWindow(display_, screen);
  // A window whose visual differs from its parent's cannot inherit the parent's colormap, so one
  // is created for this visual and freed in the destructor.
  colormap_ = XCreateColormap(display_, root, visual->visual, AllocNone);
  XSetWindowAttributes windowAttributes{};
  windowAttributes.colormap = colormap_;
  windowAttributes.border_pixel = 0;
  window_ = XCreateWindow(display_, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                          visual->depth, InputOutput, visual->visual, CWColormap | CWBorderPixel, &windowAttributes);
  XFree(visual);
  WaitMapped(display_, window_);
  XSync(display_, False);
}

void TestWindow::Destroy() {
  if (window_ == 0) return;
  XDestroyWindow(display_, window_);
  XSync(display_, False);
  // Zeroing the id makes a second call do nothing, so the destructor can call this after a test
  // already has, or when no connection was opened.
  window_ = 0;
}

void TestWindow::Resize(int width, int height) {
  XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display_, False);
}

TestWindow::~TestWindow() {
  Destroy();
  if (colormap_ != 0) XFreeColormap(display_, colormap_);
  if (display_ != nullptr) XCloseDisplay(display_);
}

void TestWindow::Geometry(int &x, int &y, int &width, int &height) const {
  XWindowAttributes attributes{};
  XSync(display_, False);
  XGetWindowAttributes(display_, window_, &attributes);
  Window child = 0;
  XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  width = attributes.width;
  height = attributes.height;
}

GlTestContext::GlTestContext(int width, int height) : width_(width), height_(height) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return;
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 16, None};
  XVisualInfo *visual = glXChooseVisual(display_, DefaultScreen(display_), attributes);
  if (visual == nullptr) return;
  const Window root = RootWindow(display_, visual->screen);
  colormap_ = XCreateColormap(display_, root, visual->visual, AllocNone);
  XSetWindowAttributes windowAttributes{};
  windowAttributes.colormap = colormap_;
  // The visual's depth may differ from the root's. An explicit border pixel replaces the default
  // of copying the parent's border pixmap, which fails with BadMatch across depths.
  windowAttributes.border_pixel = 0;
  window_ = XCreateWindow(display_, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, visual->depth,
                          InputOutput, visual->visual, CWColormap | CWBorderPixel, &windowAttributes);
  WaitMapped(display_, window_);
  context_ = glXCreateContext(display_, visual, nullptr, True);
  XFree(visual);
  // A context that cannot be made current is destroyed and nulled, so ok() is false; the window,
  // colormap and connection stay for the destructor.
  if (context_ != nullptr && !glXMakeCurrent(display_, window_, context_)) {
    glXDestroyContext(display_, context_);
    context_ = nullptr;
  }
}

GlTestContext::~GlTestContext() {
  if (display_ == nullptr) return;
  if (context_ != nullptr) {
    // The context is released first because GLX puts off destroying one that is still current.
    glXMakeCurrent(display_, None, nullptr);
    glXDestroyContext(display_, context_);
  }
  if (window_ != 0) XDestroyWindow(display_, window_);
  if (colormap_ != 0) XFreeColormap(display_, colormap_);
  XCloseDisplay(display_);
}

unsigned long WaitForWindowPixel(Display *display, Window window, int x, int y, unsigned long expected) {
  unsigned long pixel = 0;
  // At most 100 reads with 10 ms between them, so 99 sleeps or about 0.99 s; a match on the first
  // read costs no sleep.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (attempt > 0) usleep(10000);
    XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    // The mask drops bits above the 24 colour bits, so 0xFFFF0000 compares as 0xFF0000. A null
    // image counts as 0.
    pixel = image != nullptr ? XGetPixel(image, 0, 0) & 0xFFFFFFu : 0;
    if (image != nullptr) XDestroyImage(image);
    if (pixel == expected) break;
  }
  return pixel;
}

bool SwappedFramesReachTheWindow() {
  static const bool reach = [] {
    // Saved before the probe exists, because its constructor replaces the thread's current
    // context.
    Display *const display = glXGetCurrentDisplay();
    const GLXContext context = glXGetCurrentContext();
    const GLXDrawable draw = glXGetCurrentDrawable();
    const GLXDrawable read = glXGetCurrentReadDrawable();
    bool shown = false;
    {
      // The inner scope ends the probe before the restore below; its destructor releases the
      // current context and would otherwise undo that restore. If the probe is not ok(), the
      // answer is false.
      GlTestContext probe(16, 16);
      if (probe.ok()) {
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glXSwapBuffers(probe.display_, probe.window_);
        shown = WaitForWindowPixel(probe.display_, probe.window_, 8, 8, 0xFF0000u) == 0xFF0000u;
      }
    }
    // Draw and read drawables are restored separately, as they may differ. With no earlier
    // context, the thread is left with none.
    if (display != nullptr && context != nullptr) glXMakeContextCurrent(display, draw, read, context);
    return shown;
  }();
  return reach;
}

}  // namespace orvtest
