// The host's system services on Windows: LoadLibraryA, a Win32 window, the
// performance counter and the file system.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform.h"

namespace host {

namespace {

std::string LastError() {
  DWORD code = GetLastError();
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text, nullptr);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return "error " + std::to_string(code) + (message.empty() ? "" : " (" + message + ")");
}

bool gCloseRequested = false;

// The library gives a windowed mode an outer size of width + 4 by height + 24,
// which a 2-pixel border and a 22-pixel caption turn into a width x height
// client area. The host's window draws no frame but keeps that non-client
// area, so that its client area, and with it the GL drawable, is exactly the
// view, as the Linux library makes the X11 window. At any other size (full
// screen) the whole window is the client area.
constexpr RECT kFrame = {2, 22, 2, 2};  // left, top, right, bottom
SIZE gView = {0, 0};

void FrameClientArea(RECT &rect) {
  if (rect.right - rect.left != gView.cx + kFrame.left + kFrame.right ||
      rect.bottom - rect.top != gView.cy + kFrame.top + kFrame.bottom)
    return;
  rect.left += kFrame.left;
  rect.top += kFrame.top;
  rect.right -= kFrame.right;
  rect.bottom -= kFrame.bottom;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCALCSIZE:
      FrameClientArea(wParam ? reinterpret_cast<NCCALCSIZE_PARAMS *>(lParam)->rgrc[0] : *reinterpret_cast<RECT *>(lParam));
      return 0;
    case WM_CLOSE:
      gCloseRequested = true;
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) gCloseRequested = true;
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

void *LibraryOpen(const std::string &path, std::string &error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) error = "LoadLibraryA: " + LastError();
  return reinterpret_cast<void *>(module);
}

void *LibrarySymbol(void *handle, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void LibraryClose(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

struct HostWindow {
  HWND window = nullptr;
};

HostWindow *CreateHostWindow(int width, int height, const char *title, std::string &error) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = "OrvaneHost";
  if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    error = "RegisterClassA: " + LastError();
    return nullptr;
  }
  gView = {width, height};
  HWND window = CreateWindowExA(0, "OrvaneHost", title, WS_POPUP | WS_VISIBLE, 0, 0, width + 4, height + 24, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) {
    error = "CreateWindowExA: " + LastError() + " (is DISPLAY set for Wine?)";
    return nullptr;
  }
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return new HostWindow{window};
}

OrvWindow WindowHandle(const HostWindow *window) { return window->window; }

bool PumpEvents(HostWindow *) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) gCloseRequested = true;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return !gCloseRequested;
}

void DestroyHostWindow(HostWindow *window) {
  if (window == nullptr) return;
  DestroyWindow(window->window);
  delete window;
}

double NowSeconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string AbsolutePath(const std::string &path) {
  char buffer[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  return length == 0 || length >= sizeof buffer ? path : std::string(buffer, length);
}

bool MakeDirectories(const std::string &path, std::string &error) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/' && path[at] != '\\') continue;
    std::string part = path.substr(0, at);
    if (part.size() == 2 && part[1] == ':') continue;  // a drive
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      error = "cannot create folder " + part + ": " + LastError();
      return false;
    }
  }
  return true;
}

bool ChangeDirectory(const std::string &path, std::string &error) {
  if (SetCurrentDirectoryA(path.c_str())) return true;
  error = "cannot enter folder " + path + ": " + LastError();
  return false;
}

std::string ExecutableDirectory() {
  char buffer[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  std::string path(buffer, length);
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace host
