// Real X windows on the test server (the display named by DISPLAY), and a GL
// context of the test's own for code that runs before any mode is set.
#pragma once

#if defined(_WIN32)
// The Windows build has the same classes over real Win32 windows.
#include "win32/test_window.h"
#else

#include <X11/Xlib.h>
#include <GL/glx.h>

namespace orvtest {

// A mapped top-level window with the screen's default visual, as a host
// creates it. The connection is the test's own, not the library's.
class TestWindow {
 public:
  TestWindow(int width = 640, int height = 480);
  // A window whose visual is that of a double-buffered GLX configuration
  // with exactly `depthBits` depth bits (at the screen's default depth), so
  // that the library's pixel format gets a depth buffer of that size; not
  // ok() where the server offers none.
  TestWindow(int width, int height, int depthBits);
  ~TestWindow();
  TestWindow(const TestWindow &) = delete;
  TestWindow &operator=(const TestWindow &) = delete;
  bool ok() const { return window_ != 0; }
  Display *display() const { return display_; }
  Window window() const { return window_; }
  // Destroys the window now (the id then names no window).
  void Destroy();
  // Gives the window a new client size, as a host may behind the library's back.
  void Resize(int width, int height);
  // Client size and position relative to the root, read from the server.
  void Geometry(int &x, int &y, int &width, int &height) const;

 private:
  Display *display_ = nullptr;
  Window window_ = 0;
  Colormap colormap_ = 0;
};

// Makes a double-buffered RGBA GL context with a depth buffer current on a
// test window of its own. For tests of code that needs a context but no mode.
class GlTestContext {
 public:
  GlTestContext(int width = 64, int height = 64);
  ~GlTestContext();
  GlTestContext(const GlTestContext &) = delete;
  GlTestContext &operator=(const GlTestContext &) = delete;
  bool ok() const { return context_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  friend bool SwappedFramesReachTheWindow();
  Display *display_ = nullptr;
  Window window_ = 0;
  GLXContext context_ = nullptr;
  Colormap colormap_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// True when the test server is up (DISPLAY set and reachable).
bool DisplayAvailable();

// The pixel at (x, y) of `window` as the server shows it (0xRRGGBB), waited
// for up to a second until it is `expected`: a presented frame reaches the
// server on the GL's own connection, which this one does not wait for.
// Returns the last value read.
unsigned long WaitForWindowPixel(Display *display, Window window, int x, int y, unsigned long expected);

// Whether the frames a GL swap presents reach an X window here at all: with
// zink over lavapipe on this server they never do (a plain GL program shows
// it). Found once per process, on a window and context of its own; the
// context current on the calling thread is current again afterwards.
bool SwappedFramesReachTheWindow();
inline constexpr char kNoPresentedFrames[] = "the GL's presented frames never reach the X window here (zink over lavapipe)";

}  // namespace orvtest

#endif  // !_WIN32
