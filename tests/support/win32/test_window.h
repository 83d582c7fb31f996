// Real Win32 windows on the test server (through Wine's X11 driver), and a GL
// context of the test's own, under the same names as the X11 test support so
// that pixel and state tests build for both libraries.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace orvtest {

// A visible top-level window with a frame and caption, as a host creates it.
class TestWindow {
 public:
  TestWindow(int width = 640, int height = 480);
  ~TestWindow();
  TestWindow(const TestWindow &) = delete;
  TestWindow &operator=(const TestWindow &) = delete;
  bool ok() const { return window_ != nullptr; }
  HWND window() const { return window_; }
  // Destroys the window now (the handle then names no window).
  void Destroy();
  // Gives the window a new client size, as a host may behind the library's back.
  void Resize(int width, int height);
  // Client size and its position on the screen.
  void Geometry(int &x, int &y, int &width, int &height) const;
  // The outer rectangle (frame included), as SetWindowPos sets it.
  void OuterGeometry(int &x, int &y, int &width, int &height) const;
  long Style() const { return GetWindowLongA(window_, GWL_STYLE); }

 private:
  HWND window_ = nullptr;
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
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// True when Windows has a display to put windows on (Wine's X11 driver
// reached the server named by DISPLAY).
bool DisplayAvailable();

// Handles the messages queued for this thread's windows.
void PumpMessages();

}  // namespace orvtest
