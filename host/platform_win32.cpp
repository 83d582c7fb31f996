// The host's system services on Windows: LoadLibraryA and the decorated
// export names, a Win32 window, the performance counter, and kernel32 files.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform.h"

namespace host {

namespace {
std::string LastErrorText(const char *what) { return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")"; }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    PostMessageA(window, WM_USER, 0, 0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
}  // namespace

void *LibraryOpen(const std::string &path, std::string &error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) error = LastErrorText(("LoadLibraryA(" + path + ")").c_str());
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
  static bool registered = false;
  const char *className = "orvane_host";
  if (!registered) {
    WNDCLASSA windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = className;
    if (RegisterClassA(&windowClass) == 0) {
      error = LastErrorText("RegisterClassA");
      return nullptr;
    }
    registered = true;
  }
  RECT rect{0, 0, width, height};
  AdjustWindowRect(&rect, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, FALSE);
  HWND window = CreateWindowA(className, title, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0, rect.right - rect.left,
                              rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) {
    error = LastErrorText("CreateWindowA") + " (is DISPLAY set for Wine?)";
    return nullptr;
  }
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return new HostWindow{window};
}

OrvWindow WindowHandle(const HostWindow *window) { return window->window; }

bool PumpEvents(HostWindow *window) {
  bool open = true;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_USER && message.hwnd == window->window) open = false;
    if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) open = false;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return open;
}

void DestroyHostWindow(HostWindow *window) {
  if (window == nullptr) return;
  DestroyWindow(window->window);
  delete window;
}

double NowSeconds() {
  LARGE_INTEGER now;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string AbsolutePath(const std::string &path) {
  char buffer[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  if (length == 0 || length >= sizeof buffer) return path;
  return std::string(buffer, length);
}

bool MakeDirectories(const std::string &path, std::string &error) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && !IsSeparator(path[at])) continue;
    const std::string part = path.substr(0, at);
    if (part.size() == 2 && part[1] == ':') continue;  // a drive
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      error = LastErrorText(("CreateDirectoryA(" + part + ")").c_str());
      return false;
    }
  }
  return true;
}

bool ChangeDirectory(const std::string &path, std::string &error) {
  if (SetCurrentDirectoryA(path.c_str())) return true;
  error = LastErrorText(("SetCurrentDirectoryA(" + path + ")").c_str());
  return false;
}

std::string ExecutableDirectory() {
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return ".";
  const std::string path(buffer, length);
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace host
