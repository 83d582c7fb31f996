// What the host needs from the operating system: loading the library, a
// window of its own, a clock and a few file-system steps. One file per
// system: platform_x11.cpp (Linux) and platform_win32.cpp (Windows).
#pragma once

#include <string>

#include "orvane_gl.h"

namespace host {

void *LibraryOpen(const std::string &path, std::string &error);
void *LibrarySymbol(void *handle, const char *name);
void LibraryClose(void *handle);

// A visible top-level window with a client area of width x height.
struct HostWindow;
HostWindow *CreateHostWindow(int width, int height, const char *title, std::string &error);
// The handle the library renders into (HostVideoRecord.window).
OrvWindow WindowHandle(const HostWindow *window);
// Handles pending events; false once the user asked to close the window.
bool PumpEvents(HostWindow *window);
void DestroyHostWindow(HostWindow *window);

// Seconds of wall-clock time since an arbitrary fixed point.
double NowSeconds();

std::string AbsolutePath(const std::string &path);
// Creates the folder (and its parents) if needed.
bool MakeDirectories(const std::string &path, std::string &error);
bool ChangeDirectory(const std::string &path, std::string &error);
// Folder of the running executable.
std::string ExecutableDirectory();

}  // namespace host
