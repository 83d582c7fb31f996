// Shared pieces of the X11 binding: the error trap that keeps the library's
// X errors away from the host, and short-lived connections for requests made
// before the device context exists.
#pragma once

#include <X11/Xlib.h>

namespace platform::x11 {

// Catches every X error of `display` from construction until destruction
// (which waits for the server to answer everything sent meanwhile); errors
// of any other connection go on to the handler installed before. Traps nest.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display *display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap &) = delete;
  ErrorTrap &operator=(const ErrorTrap &) = delete;
  // Waits for the server and tells whether any request failed so far.
  bool Failed();

 private:
  Display *display_;
  Display *outerDisplay_;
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
  Display *display_;
  bool owned_;
};

// The device context's connection, or null while there is none.
Display *DeviceDisplay();

// Bits per pixel that the screen's default depth is stored with.
int ScreenBitsPerPixel(Display *display);

// RestoreDisplayMode at unload and at normal exit of the process that switched.
void RestoreAtProcessEnd();

}  // namespace platform::x11
