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
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                      BlackPixel(display, screen));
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
