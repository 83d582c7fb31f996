#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform.h"

namespace host {

void *LibraryOpen(const std::string &path, std::string &error) {
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) error = dlerror();
  return handle;
}

void *LibrarySymbol(void *handle, const char *name) { return dlsym(handle, name); }

void LibraryClose(void *handle) { dlclose(handle); }

struct HostWindow {
  Display *display = nullptr;
  Window window = 0;
  Atom deleteMessage = 0;
};

namespace {

// The library asks for a double-buffered 32-bit RGBA format with 16 depth
// bits and no stencil, and on Windows gets the closest one (under Wine: 8 bits
// a channel, alpha included, 16 depth bits). An X11 window's visual fixes its
// GLX configuration, so the window takes the visual of the closest
// configuration (the least depth of at least 16, the least stencil, no
// multisampling), and so renders through the same depth buffer as on Windows.
// The screen's default visual, whose configuration is usually 24 + 8 bits,
// serves when there is no such configuration.
Visual *ClosestGlVisual(Display *display, int screen, int &depth) {
  static const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                   GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
                                   GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                                   GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 16, None};
  int count = 0;
  GLXFBConfig *configs = glXChooseFBConfig(display, screen, attributes, &count);
  Visual *best = DefaultVisual(display, screen);
  depth = DefaultDepth(display, screen);
  long bestScore = -1;
  for (int i = 0; i < count; ++i) {
    int depthBits = 0, stencilBits = 0, samples = 0;
    glXGetFBConfigAttrib(display, configs[i], GLX_DEPTH_SIZE, &depthBits);
    glXGetFBConfigAttrib(display, configs[i], GLX_STENCIL_SIZE, &stencilBits);
    glXGetFBConfigAttrib(display, configs[i], GLX_SAMPLES, &samples);
    XVisualInfo *info = glXGetVisualFromFBConfig(display, configs[i]);
    if (info == nullptr) continue;
    long score = (depthBits - 16) * 10000L + stencilBits * 100L + samples;
    if (samples == 0 && info->depth == DefaultDepth(display, screen) && (bestScore < 0 || score < bestScore)) {
      bestScore = score;
      best = info->visual;
    }
    XFree(info);
  }
  if (configs != nullptr) XFree(configs);
  return best;  // owned by the display, valid after its XVisualInfo is freed
}

}  // namespace

HostWindow *CreateHostWindow(int width, int height, const char *title, std::string &error) {
  // A server busy with a burst of new clients refuses one now and then:
  // a few tries before giving up.
  Display *display = nullptr;
  for (int attempt = 0; attempt < 10 && display == nullptr; ++attempt) {
    if (attempt > 0) usleep(100 * 1000);
    display = XOpenDisplay(nullptr);
  }
  if (display == nullptr) {
    const char *name = std::getenv("DISPLAY");
    error = std::string("cannot open the X display \"") + (name != nullptr ? name : "") + "\" (is DISPLAY set?)";
    return nullptr;
  }
  int screen = DefaultScreen(display);
  int depth = 0;
  Visual *visual = ClosestGlVisual(display, screen, depth);
  XSetWindowAttributes attributes{};
  attributes.colormap = XCreateColormap(display, RootWindow(display, screen), visual, AllocNone);
  attributes.background_pixel = BlackPixel(display, screen);
  attributes.border_pixel = BlackPixel(display, screen);
  Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, depth, InputOutput, visual,
                                CWColormap | CWBackPixel | CWBorderPixel, &attributes);
  XStoreName(display, window, title);
  // A fixed size: the library places the window, and a window manager that
  // resized it would put the frame out of step with the viewport.
  XSizeHints *hints = XAllocSizeHints();
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(display, window, hints);
  XFree(hints);
  auto *host = new HostWindow{display, window, XInternAtom(display, "WM_DELETE_WINDOW", False)};
  XSetWMProtocols(display, window, &host->deleteMessage, 1);
  XSelectInput(display, window, StructureNotifyMask | KeyPressMask);
  XMapWindow(display, window);
  // Wait until it is mapped, so that the first frames reach the screen.
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.window == window) break;
  }
  return host;
}

OrvWindow WindowHandle(const HostWindow *window) { return window->window; }

bool PumpEvents(HostWindow *window) {
  bool open = true;
  while (XPending(window->display) > 0) {
    XEvent event;
    XNextEvent(window->display, &event);
    if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == window->deleteMessage) {
      open = false;
    }
    if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape) open = false;
  }
  return open;
}

void DestroyHostWindow(HostWindow *window) {
  if (window == nullptr) return;
  XDestroyWindow(window->display, window->window);
  XCloseDisplay(window->display);
  delete window;
}

double NowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string AbsolutePath(const std::string &path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

bool MakeDirectories(const std::string &path, std::string &error) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "cannot create folder " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool ChangeDirectory(const std::string &path, std::string &error) {
  if (chdir(path.c_str()) == 0) return true;
  error = "cannot enter folder " + path + ": " + std::strerror(errno);
  return false;
}

std::string ExecutableDirectory() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace host
