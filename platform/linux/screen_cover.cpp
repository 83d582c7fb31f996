// Full screen on the desktop for X11: the host's window covers the area the
// screen's CRTC shows, without frame and above other windows, and the display
// mode stays as it is. Where a window manager runs (it announces itself
// through _NET_SUPPORTING_WM_CHECK and lists _NET_WM_STATE_FULLSCREEN), the
// window asks it for the EWMH full-screen state and the manager places it;
// where none runs, the window becomes override-redirect at the CRTC's area.
// What the window was before the first cover is kept and put back when it
// leaves full screen, also at unload and at normal exit.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include "platform/linux/x_connection.h"
#include "platform/linux/x_randr.h"
#include "platform/platform.h"

namespace platform {

namespace {
using x11::Connection;
using x11::ErrorTrap;

struct CoveredWindow {
  bool covering = false;
  pid_t owner = 0;
  Window window = 0;
  bool managed = false;  // through the window manager's full-screen state
  bool overrideRedirect = false;
  bool mapped = false;
  // The place to ask for at the end, relative to the root: the window's
  // own, or under a manager, which puts the frame's corner where a request
  // says, the window's less the frame's left and top edges.
  int x = 0, y = 0;
  int width = 0, height = 0;
};
CoveredWindow gCovered;

// The window manager that runs on the screen, as EWMH has it announce itself:
// the root names a window that names itself; and whether it offers the
// full-screen state. A manager that ended may leave the root naming a window
// that is gone: that error means no manager.
bool ManagerOffersFullscreen(Display *display, Window root) {
  ErrorTrap trap(display);
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const auto windowProperty = [&](Window of, Window &value) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const bool got = XGetWindowProperty(display, of, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                         Success &&
                     data != nullptr && format == 32 && count == 1;
    if (got) value = static_cast<Window>(*reinterpret_cast<unsigned long *>(data));
    if (data != nullptr) XFree(data);
    return got;
  };
  Window manager = 0, self = 0;
  if (!windowProperty(root, manager) || !windowProperty(manager, self) || trap.Failed() || self != manager) return false;
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  bool offered = false;
  if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const auto *atoms = reinterpret_cast<unsigned long *>(data);
    for (unsigned long i = 0; i < count && !offered; ++i) offered = atoms[i] == fullscreen;
  }
  if (data != nullptr) XFree(data);
  return offered;
}

// _NET_WM_STATE_FULLSCREEN added (1) or removed (0) through the root, as
// EWMH asks of a mapped window.
void SendFullscreenState(Display *display, Window root, Window window, long action) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = action;
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
  event.xclient.data.l[3] = 1;  // a normal application
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// The area of the root that the screen's CRTC shows.
bool ShownArea(int &x, int &y, int &width, int &height) {
  x11::FreshConnection connection;
  if (connection.display() == nullptr) return false;
  ErrorTrap trap(connection.display());
  x11::Screen screen(connection.display());
  if (!screen.ok()) {
    const int number = DefaultScreen(connection.display());
    x = y = 0;
    width = DisplayWidth(connection.display(), number);
    height = DisplayHeight(connection.display(), number);
    return width > 0 && height > 0;
  }
  x = screen.crtc()->x;
  y = screen.crtc()->y;
  width = static_cast<int>(screen.crtc()->width);
  height = static_cast<int>(screen.crtc()->height);
  return width > 0 && height > 0;
}

// Without a window manager, a change of override-redirect takes effect when
// the window is mapped again; the map is seen by the server at once.
void SetOverrideRedirect(Display *display, Window window, bool on, bool mapAfter) {
  XUnmapWindow(display, window);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = on ? True : False;
  XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
  if (mapAfter) XMapRaised(display, window);
}

// The left and top edges of the frame a manager drew around the window
// (EWMH's _NET_FRAME_EXTENTS), 0 where it has none or the window asks for
// its own place to be kept (static gravity).
void FrameCorner(Display *display, Window window, int &left, int &top) {
  left = top = 0;
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(display, window, &hints, &supplied) != 0 && (hints.flags & PWinGravity) != 0 &&
      hints.win_gravity == StaticGravity)
    return;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 4) {
    const auto *extents = reinterpret_cast<unsigned long *>(data);
    left = static_cast<int>(extents[0]);
    top = static_cast<int>(extents[2]);
  }
  if (data != nullptr) XFree(data);
}

bool SaveWindow(Display *display, Window window, bool managed) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  Window child = 0;
  int rootX = attributes.x, rootY = attributes.y;
  XTranslateCoordinates(display, window, attributes.root, 0, 0, &rootX, &rootY, &child);
  const bool mapped = attributes.map_state != IsUnmapped;
  int left = 0, top = 0;
  if (managed && mapped) FrameCorner(display, window, left, top);
  gCovered = CoveredWindow{true,   getpid(),     window,      managed,          attributes.override_redirect != False,
                           mapped, rootX - left, rootY - top, attributes.width, attributes.height};
  return true;
}
}  // namespace

bool CoverScreen(WindowHandle window, int &width, int &height) {
  if (gCovered.covering && gCovered.window != window) UncoverScreen();
  int x = 0, y = 0;
  if (window == 0 || !ShownArea(x, y, width, height)) return false;
  Connection connection;
  Display *display = connection.display();
  if (display == nullptr) return false;
  ErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  if (!gCovered.covering && (!SaveWindow(display, window, ManagerOffersFullscreen(display, root)) || trap.Failed())) {
    gCovered = CoveredWindow{};
    return false;
  }
  if (gCovered.managed) {
    // The manager sizes the window to the monitor and keeps the state's
    // property itself once the window is mapped: a mapped window asks by the
    // message alone, an unmapped one names the state before its map.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsUnmapped) {
      const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
      XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(&fullscreen), 1);
      XMoveResizeWindow(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    XMapRaised(display, window);
    SendFullscreenState(display, root, window, 1);
  } else {
    SetOverrideRedirect(display, window, true, false);
    XMoveResizeWindow(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XMapRaised(display, window);
  }
  XSync(display, False);
  if (trap.Failed()) return false;
  // Keyboard input goes to the game; refused while the window is not
  // viewable (its parent unmapped), which changes nothing else.
  ErrorTrap focus(display);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  return true;
}

void UncoverScreen() {
  if (!gCovered.covering || gCovered.owner != getpid()) return;
  const CoveredWindow saved = gCovered;
  gCovered = CoveredWindow{};
  Connection connection;
  Display *display = connection.display();
  if (display == nullptr) return;
  ErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  if (saved.managed) {
    // The manager leaves the state first, then takes the move as a request
    // for the frame's corner; a window that was unmapped is withdrawn again.
    SendFullscreenState(display, root, saved.window, 0);
    if (!saved.mapped) XWithdrawWindow(display, saved.window, DefaultScreen(display));
  } else {
    SetOverrideRedirect(display, saved.window, saved.overrideRedirect, false);
  }
  XMoveResizeWindow(display, saved.window, saved.x, saved.y, static_cast<unsigned>(saved.width), static_cast<unsigned>(saved.height));
  if (saved.mapped && !saved.managed) XMapWindow(display, saved.window);
  XSync(display, False);
}

}  // namespace platform
