// Shared pieces of the X11 binding: the library's connections and their
// errors, and short-lived connections for requests made before the device
// context exists.
#pragma once

#include <X11/Xlib.h>

namespace platform::x11 {

// A connection to DISPLAY whose X errors, for as long as it is open, go to
// the library alone: never to the host's error handler, never to Xlib's
// default one. Every connection of the library is opened here. Null on failure.
Display *OpenConnection();
// Takes the errors of `display` again for every code, after an extension's
// setup on it may have put converters of its own for its codes.
void HookErrors(Display *display);

// The loss of the server (an I/O error) on a connection of the library's is
// the library's own: the host's I/O-error handler is not told of a
// connection it never opened, and the process is not ended for it. Xlib
// calls the process-wide handler first, so the library's handler stands in
// for the host's while a scope of this kind is open: it takes the library's
// connections and hands every other one on to the handler the host had.
// Every binding operation that talks to the server opens one; they nest.
class IoErrorScope {
 public:
  IoErrorScope();
  ~IoErrorScope();
  IoErrorScope(const IoErrorScope &) = delete;
  IoErrorScope &operator=(const IoErrorScope &) = delete;
};
// Whether the server of `display` is gone: every request on it since goes
// nowhere and every reply is missing.
bool ConnectionLost(Display *display);

// Watches for the loss of `drawable` on `display`: an error naming it as a
// drawable or window that does not exist marks it gone, as does
// NoteDrawableGone (for its DestroyNotify). One drawable at a time.
void WatchDrawable(Display *display, XID drawable, int glxErrorBase);
void StopWatching();
void NoteDrawableGone();
// The watched drawable exists (again): a context was made current on it.
void NoteDrawableThere();
bool DrawableGone();

// Tells whether any request that `display` sends from construction on fails;
// the destructor waits for the server to answer everything sent meanwhile,
// so that no later trap is charged with these errors. Traps nest.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display *display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap &) = delete;
  ErrorTrap &operator=(const ErrorTrap &) = delete;
  // Waits for the server and tells whether any request failed so far (or
  // the server is gone).
  bool Failed();

 private:
  IoErrorScope ioErrors_;
  Display *display_;
  Display *outerDisplay_;
  unsigned long outerStart_;
  int outerError_;
};

// The device context's connection when one is open, otherwise a connection
// of its own to DISPLAY that is closed again at the end of the scope.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  Display *display() const { return display_; }

 private:
  IoErrorScope ioErrors_;
  Display *display_;
  bool owned_;
};

// The device context's connection, or null while there is none.
Display *DeviceDisplay();

// Bits per pixel that the screen's default depth is stored with.
int ScreenBitsPerPixel(Display *display);

// RestoreDisplayMode and UncoverScreen at unload and at normal exit of the
// process that switched the display or covered the screen.
void RestoreAtProcessEnd();

}  // namespace platform::x11
