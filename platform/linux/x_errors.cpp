// The X errors of the library's own connections. Every connection the library
// opens has, for each error code, a converter of its own that takes the error
// and tells Xlib not to report it, so an error of the library's never reaches
// the host's handler and never ends the process through Xlib's default one,
// whenever and however it is read: inside the binding's own requests, or later,
// raised by the GL on the device context's connection and read while waiting
// for a reply or while taking in events. (Xlib consults an extension's error
// hook only for errors it reads while waiting for a reply.) The process-wide
// handler is never touched, so the host's handler keeps every error of its own
// connections.
//
// The loss of the server is different: Xlib reports it to the process-wide
// I/O-error handler, and its default one ends the process. On the library's
// connections it only means that the display is gone, which the host's own
// connection tells the host anyway; so while the library talks to the server
// its own handler stands in for the host's (see IoErrorScope), and each of
// its connections has an exit handler that lets Xlib go on. The lost
// connection's window counts as gone: no context is current on it any more
// and every export is harmless, as after a destroyed window.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>

#include "platform/linux/x_connection.h"

namespace platform::x11 {

namespace {
// The innermost trap's connection, the serial of its first request and the
// first error of a request made since.
Display *gTrapDisplay = nullptr;
unsigned long gTrapStart = 0;
int gTrappedError = 0;

// The drawable whose loss is watched for, and whether it is gone.
struct Watch {
  Display *display = nullptr;
  XID drawable = 0;
  int glxErrorBase = -1;  // -1 when the connection has no GLX
  bool gone = false;
};
Watch gWatch;

// GLX's errors for a drawable that does not exist (offsets from its base).
constexpr int kGlxBadDrawable = 2;
constexpr int kGlxBadCurrentWindow = 5;
constexpr int kGlxBadCurrentDrawable = 11;
constexpr int kGlxBadWindow = 12;

bool NamesAMissingDrawable(int code) {
  if (code == BadWindow || code == BadDrawable) return true;
  if (gWatch.glxErrorBase < 0) return false;
  const int glx = code - gWatch.glxErrorBase;
  return glx == kGlxBadDrawable || glx == kGlxBadCurrentWindow || glx == kGlxBadCurrentDrawable || glx == kGlxBadWindow;
}

// The MIT-SHM request with which the GL's software path tries whether the
// server can see its shared memory, under an error handler of the GL's own:
// its error is that handler's answer (the server cannot, use plain images),
// so it is reported as usual. 0: the server has no MIT-SHM; -1: not asked yet.
int gShmMajor = -1;
constexpr int kShmAttach = 1;

// Xlib has already taken the failed request's full serial: an error of a
// request made before the trap is not the trap's.
Bool TakeError(Display *display, XErrorEvent *error, xError *) {
  if (gShmMajor > 0 && error->request_code == gShmMajor && error->minor_code == kShmAttach) return True;
  if (display == gTrapDisplay && gTrappedError == 0 && error->serial >= gTrapStart) gTrappedError = error->error_code;
  if (display == gWatch.display && error->resourceid == gWatch.drawable && NamesAMissingDrawable(error->error_code))
    gWatch.gone = true;
  return False;  // not reported to any handler
}

// ---- The loss of the server ---------------------------------------------------
// Xlib calls this once the I/O error has been reported; returning lets the
// connection stay open, dead, until the library closes it.
void KeepGoing(Display *, void *) {}

// The outermost open scope's count, and the handler it stood in for.
int gIoScopes = 0;
XIOErrorHandler gHostIoHandler = nullptr;

int TakeIoError(Display *display) {
  if (display->exit_handler == KeepGoing) {
    if (display == gWatch.display) gWatch.gone = true;
    return 0;
  }
  return gHostIoHandler != nullptr ? gHostIoHandler(display) : 0;
}
}  // namespace

// A host thread that saved the handler while a scope was open and puts it
// back later leaves the library's in force: it is then never taken for the
// host's (which would call itself), and the host's stays known to it.
IoErrorScope::IoErrorScope() {
  if (gIoScopes++ != 0) return;
  const XIOErrorHandler previous = XSetIOErrorHandler(TakeIoError);
  if (previous != TakeIoError) gHostIoHandler = previous;
}

// A handler the host set meanwhile (from a handler of its own, or another
// thread) stays in force.
IoErrorScope::~IoErrorScope() {
  if (--gIoScopes != 0) return;
  const XIOErrorHandler current = XSetIOErrorHandler(gHostIoHandler);
  if (current != TakeIoError) XSetIOErrorHandler(current);
}

bool ConnectionLost(Display *display) { return display != nullptr && (display->flags & XlibDisplayIOError) != 0; }

void HookErrors(Display *display) {
  if (gShmMajor < 0) {
    int event = 0, error = 0;
    if (!XQueryExtension(display, "MIT-SHM", &gShmMajor, &event, &error)) gShmMajor = 0;
  }
  // Code 0 is no error; every other code that can arrive on the wire.
  for (int code = 1; code < 256; ++code) XESetWireToError(display, code, TakeError);
}

Display *OpenConnection() {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  XSetIOErrorExitHandler(display, KeepGoing, nullptr);
  HookErrors(display);
  return display;
}

void WatchDrawable(Display *display, XID drawable, int glxErrorBase) {
  gWatch = Watch{display, drawable, glxErrorBase, false};
}

void StopWatching() { gWatch = Watch{}; }

void NoteDrawableGone() { gWatch.gone = true; }

void NoteDrawableThere() { gWatch.gone = false; }

bool DrawableGone() { return gWatch.display != nullptr && gWatch.gone; }

ErrorTrap::ErrorTrap(Display *display)
    : display_(display), outerDisplay_(gTrapDisplay), outerStart_(gTrapStart), outerError_(gTrappedError) {
  gTrapDisplay = display;
  gTrapStart = display != nullptr ? NextRequest(display) : 0;
  gTrappedError = 0;
}

ErrorTrap::~ErrorTrap() {
  if (display_ != nullptr) XSync(display_, False);
  gTrapDisplay = outerDisplay_;
  gTrapStart = outerStart_;
  gTrappedError = outerError_;
}

bool ErrorTrap::Failed() {
  if (display_ != nullptr) XSync(display_, False);
  return gTrappedError != 0 || ConnectionLost(display_);
}

}  // namespace platform::x11
