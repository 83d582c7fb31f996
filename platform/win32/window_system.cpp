// Win32/GDI/WGL binding of the window-system operations, with the arguments
// and records exactly as the mode-setting steps hand them to Windows.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {
// The display-mode request is the DEVMODEA of the Windows 95/NT4 headers:
// 148 bytes, ending before the panning members that newer headers add.
// Windows reads only what dmSize announces.
constexpr WORD kDevModeSize = 148;
static_assert(offsetof(DEVMODEA, dmPanningWidth) == kDevModeSize, "DEVMODEA up to dmDisplayFrequency et al.");
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR");
static_assert((DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT) == 0x1C0000, "dmFields");

HWND AsWindow(WindowHandle window) { return static_cast<HWND>(window); }
HDC AsDc(DeviceContext context) { return static_cast<HDC>(context); }
HGLRC AsGl(GlContext gl) { return static_cast<HGLRC>(gl); }

DEVMODEA MakeDevMode(const DisplayModeRequest &request) {
  DEVMODEA mode;
  std::memset(&mode, 0, sizeof mode);
  mode.dmSize = kDevModeSize;
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmBitsPerPel = static_cast<DWORD>(request.bitsPerPixel);
  mode.dmPelsWidth = static_cast<DWORD>(request.width);
  mode.dmPelsHeight = static_cast<DWORD>(request.height);
  return mode;
}

PIXELFORMATDESCRIPTOR MakePixelFormat(const PixelFormatRequest &request) {
  PIXELFORMATDESCRIPTOR format;
  std::memset(&format, 0, sizeof format);
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = static_cast<BYTE>(request.colorBits);
  format.cDepthBits = static_cast<BYTE>(request.depthBits);
  format.cStencilBits = static_cast<BYTE>(request.stencilBits);
  format.iLayerType = PFD_MAIN_PLANE;
  return format;
}
}  // namespace

int DesktopBitsPerPixel() {
  const HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  return bits;
}

bool TestDisplayMode(const DisplayModeRequest &request) {
  DEVMODEA mode = MakeDevMode(request);
  return ChangeDisplaySettingsA(&mode, CDS_TEST) == DISP_CHANGE_SUCCESSFUL;
}

namespace {
// The display's mode before the first switch, until the restore.
struct DesktopMode {
  bool saved = false;
  DisplayModeRequest mode = {};
};
DesktopMode gDesktop;

bool CurrentMode(DisplayModeRequest &mode) {
  DEVMODEA current;
  std::memset(&current, 0, sizeof current);
  current.dmSize = kDevModeSize;
  if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current)) return false;
  mode = DisplayModeRequest{static_cast<int>(current.dmBitsPerPel), static_cast<int>(current.dmPelsWidth),
                            static_cast<int>(current.dmPelsHeight)};
  return true;
}

bool SameMode(const DisplayModeRequest &a, const DisplayModeRequest &b) {
  return a.bitsPerPixel == b.bitsPerPixel && a.width == b.width && a.height == b.height;
}
}  // namespace

bool SwitchDisplayMode(const DisplayModeRequest &request) {
  if (!gDesktop.saved) gDesktop.saved = CurrentMode(gDesktop.mode);
  DEVMODEA mode = MakeDevMode(request);
  return ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
}

// The documented call returns to the mode stored as the user's. Wine takes
// that mode from the display when its session first looks at it; when
// another program had the display switched at that moment, Wine's stored
// mode is that program's, and the desktop would stay in it. So when the
// display does not show the mode it had before the first switch after the
// documented call, that mode is set again, as temporarily as the switch was.
void RestoreDisplayMode() {
  ChangeDisplaySettingsA(nullptr, CDS_FULLSCREEN);
  DisplayModeRequest now{};
  if (gDesktop.saved && CurrentMode(now) && !SameMode(now, gDesktop.mode)) {
    DEVMODEA mode = MakeDevMode(gDesktop.mode);
    ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN);
  }
  gDesktop.saved = false;
}

void SetFullscreenStyle(WindowHandle window) {
  SetWindowLongA(AsWindow(window), GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
}

// Windowed, the outer size leaves room for the frame and caption of the
// host's window around a client area of about width x height.
void PlaceWindow(WindowHandle window, int width, int height, bool framed) {
  const int outerWidth = framed ? width + 4 : width;
  const int outerHeight = framed ? height + 24 : height;
  SetWindowPos(AsWindow(window), HWND_TOPMOST, 0, 0, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

const char kMissingWindow[] = "does not exist";

bool WindowExists(WindowHandle window) { return IsWindow(AsWindow(window)) != FALSE; }

namespace {
// What the covering window was before the first cover.
struct CoveredWindow {
  HWND window = nullptr;
  LONG style = 0;
  LONG extendedStyle = 0;
  RECT place = {};
};
CoveredWindow gCovered;
}  // namespace

bool CoverScreen(WindowHandle window, int &width, int &height) {
  const HWND hwnd = AsWindow(window);
  if (gCovered.window != nullptr && gCovered.window != hwnd) UncoverScreen();
  if (hwnd == nullptr || !IsWindow(hwnd)) return false;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoA(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) return false;
  if (gCovered.window == nullptr) {
    CoveredWindow saved{hwnd, GetWindowLongA(hwnd, GWL_STYLE), GetWindowLongA(hwnd, GWL_EXSTYLE), {}};
    if (!GetWindowRect(hwnd, &saved.place)) return false;
    gCovered = saved;
  }
  const RECT &area = monitor.rcMonitor;
  width = static_cast<int>(area.right - area.left);
  height = static_cast<int>(area.bottom - area.top);
  SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
  SetWindowPos(hwnd, HWND_TOPMOST, area.left, area.top, width, height, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  return true;
}

void UncoverScreen() {
  if (gCovered.window == nullptr) return;
  const CoveredWindow saved = gCovered;
  gCovered = CoveredWindow{};
  if (!IsWindow(saved.window)) return;
  SetWindowLongA(saved.window, GWL_STYLE, saved.style);
  SetWindowLongA(saved.window, GWL_EXSTYLE, saved.extendedStyle);
  const HWND order = (saved.extendedStyle & WS_EX_TOPMOST) != 0 ? HWND_TOPMOST : HWND_NOTOPMOST;
  SetWindowPos(saved.window, order, saved.place.left, saved.place.top, saved.place.right - saved.place.left,
               saved.place.bottom - saved.place.top, SWP_FRAMECHANGED | SWP_NOACTIVATE);
}

// GetDC(null) would hand out the whole screen's context: a record without a
// window names no window to render into.
DeviceContext GetWindowContext(WindowHandle window) { return window != nullptr ? GetDC(AsWindow(window)) : nullptr; }

void ReleaseWindowContext(WindowHandle window, DeviceContext context) { ReleaseDC(AsWindow(window), AsDc(context)); }

int ChoosePixelFormat(DeviceContext context, const PixelFormatRequest &request) {
  const PIXELFORMATDESCRIPTOR format = MakePixelFormat(request);
  return ::ChoosePixelFormat(AsDc(context), &format);
}

bool SetPixelFormat(DeviceContext context, int format, const PixelFormatRequest &request) {
  const PIXELFORMATDESCRIPTOR descriptor = MakePixelFormat(request);
  return ::SetPixelFormat(AsDc(context), format, &descriptor) != FALSE;
}

GlContext CreateGlContext(DeviceContext context) { return wglCreateContext(AsDc(context)); }

namespace {
// The device context a context was last made current on; null while none is.
HDC gCurrentDc = nullptr;
}  // namespace

bool MakeGlContextCurrent(DeviceContext context, GlContext gl) {
  const bool current = wglMakeCurrent(AsDc(context), AsGl(gl)) != FALSE;
  gCurrentDc = current && gl != nullptr ? AsDc(context) : nullptr;
  return current;
}

bool DrawableSize(DeviceContext context, int &width, int &height) {
  if (context == nullptr || AsDc(context) != gCurrentDc) return false;
  RECT client{};
  const HWND window = WindowFromDC(gCurrentDc);
  if (window == nullptr || !GetClientRect(window, &client)) return false;
  width = static_cast<int>(client.right - client.left);
  height = static_cast<int>(client.bottom - client.top);
  return width > 0 && height > 0;
}

void DeleteGlContext(GlContext gl) { wglDeleteContext(AsGl(gl)); }

// Some drivers answer a name they lack with a small number or -1 instead of null.
GlProc GlProcAddress(const char *name) {
  const auto address = reinterpret_cast<std::intptr_t>(wglGetProcAddress(name));
  if (address >= -1 && address <= 3) return nullptr;
  return reinterpret_cast<GlProc>(address);
}

void SwapBuffers(DeviceContext context) { ::SwapBuffers(AsDc(context)); }

// WGL_EXT_swap_control acts on the context current on this thread, which
// SetMode has just made it; the entry point exists only where the driver has
// the extension.
bool SetSwapInterval(DeviceContext, int interval) {
  using SwapIntervalExt = BOOL(WINAPI *)(int);
  const auto set = reinterpret_cast<SwapIntervalExt>(reinterpret_cast<void (*)()>(wglGetProcAddress("wglSwapIntervalEXT")));
  return set != nullptr && set(interval) != FALSE;
}

// While a switch is in force, the desktop is the mode a restore returns to:
// the one before the first switch. Otherwise the mode stored as the user's
// setting (the display's own mode when none is stored).
bool DesktopSize(int &width, int &height) {
  if (gDesktop.saved) {
    width = gDesktop.mode.width;
    height = gDesktop.mode.height;
    return width > 0 && height > 0;
  }
  DEVMODEA mode;
  std::memset(&mode, 0, sizeof mode);
  mode.dmSize = kDevModeSize;
  if (!EnumDisplaySettingsA(nullptr, ENUM_REGISTRY_SETTINGS, &mode) &&
      !EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode))
    return false;
  width = static_cast<int>(mode.dmPelsWidth);
  height = static_cast<int>(mode.dmPelsHeight);
  return width > 0 && height > 0;
}

}  // namespace platform
