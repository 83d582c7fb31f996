/*
 * Creates real, visible Win32 windows for tests and, in GlTestContext, a current OpenGL context on
 * one of them. Both classes build their window through MakeWindow, which takes client sizes and
 * registers the shared class on first use. The messages that creating, resizing or destroying a
 * TestWindow queues are handled by PumpMessages on the calling thread, so windows must be used on
 * the thread that made them.
 */
#include "win32/test_window.h"

namespace orvtest {

namespace {
constexpr char kClassName[] = "orvtest_window";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// CS_OWNDC: the device context, and with it the pixel format, stays the same
// for the window's life, as hosts of GL renderers set up their windows.
void RegisterTestClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSA windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  // Stays false when registration fails, so the next window tries again.
  registered = RegisterClassA(&windowClass) != 0;
}

HWND MakeWindow(int width, int height) {
  RegisterTestClass();
  RECT rect{0, 0, width, height};
  // Grows the client area to the outer size and moves left and top below zero, hence the
  // subtractions. With 8-pixel borders and a 31-pixel top, 640x480 becomes (-8, -31, 648, 488), or
  // 656x519.
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  HWND window = CreateWindowA(kClassName, "orvtest", WS_OVERLAPPEDWINDOW, 40, 40, rect.right - rect.left,
                              rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return nullptr;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  PumpMessages();
  return window;
}
}  // namespace

void PumpMessages() {
  MSG message;
  // A null window filter takes messages for every window of this thread, and PeekMessage returns
  // at once when the queue is empty.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

bool DisplayAvailable() {
  const HDC screen = GetDC(nullptr);
  if (screen == nullptr) return false;
  const int bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  return bits > 0;
}

TestWindow::TestWindow(int width, int height) : window_(MakeWindow(width, height)) {}

void TestWindow::Resize(int width, int height) {
  RECT rect{0, 0, width, height};
  // Reads the style the window has now, since code under test may have changed it since creation
  // and the frame size depends on it.
  AdjustWindowRect(&rect, static_cast<DWORD>(GetWindowLongA(window_, GWL_STYLE)), FALSE);
  SetWindowPos(window_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PumpMessages();
}

void TestWindow::Destroy() {
  if (window_ == nullptr) return;
  DestroyWindow(window_);
  PumpMessages();
  window_ = nullptr;
}

TestWindow::~TestWindow() { Destroy(); }

void TestWindow::Geometry(int &x, int &y, int &width, int &height) const {
  PumpMessages();
  RECT client{};
  GetClientRect(window_, &client);
  // The client origin is (0, 0) in its own coordinates, so it is converted to give a screen
  // position inside the frame, unlike OuterGeometry.
  POINT origin{0, 0};
  ClientToScreen(window_, &origin);
  x = origin.x;
  y = origin.y;
  width = client.right - client.left;
  height = client.bottom - client.top;
}

void TestWindow::OuterGeometry(int &x, int &y, int &width, int &height) const {
  PumpMessages();
  RECT outer{};
  GetWindowRect(window_, &outer);
  x = outer.left;
  y = outer.top;
  width = outer.right - outer.left;
  height = outer.bottom - outer.top;
}

GlTestContext::GlTestContext(int width, int height) : width_(width), height_(height) {
  window_ = MakeWindow(width, height);
  if (window_ == nullptr) return;
  dc_ = GetDC(window_);
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  format.cDepthBits = 16;
  const int index = ChoosePixelFormat(dc_, &format);
  // A pixel format must be set before wglCreateContext can succeed. Each failed step leaves the
  // context null, and the destructor frees what was obtained.
  if (index == 0 || !SetPixelFormat(dc_, index, &format)) return;
  context_ = wglCreateContext(dc_);
  if (context_ != nullptr && !wglMakeCurrent(dc_, context_)) {
    wglDeleteContext(context_);
    context_ = nullptr;
  }
}

GlTestContext::~GlTestContext() {
  if (context_ != nullptr) {
    // Releases in reverse order: the context stops being current before it is deleted, and the
    // device context goes back while its window still exists.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
  }
  if (dc_ != nullptr) ReleaseDC(window_, dc_);
  if (window_ != nullptr) DestroyWindow(window_);
}

}  // namespace orvtest
