// Helpers for tests that set display modes the way a host does: the host's
// video record, the mode-set callback from the mode list, the log as lines,
// and what the X server reports about the screen and the process's
// connections to it.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "host_records.h"
#include "library.h"
#include "orvane_gl.h"
#include "temp_dir.h"

namespace orvtest {


// Size of the mode the screen's CRTC shows (the primary output's, or the
// first one in use) and of the screen itself, read from the server afresh.
struct ScreenMode {
  int crtcWidth = 0;
  int crtcHeight = 0;
  int screenWidth = 0;
  int screenHeight = 0;
};
inline ScreenMode CurrentScreenMode() {
  ScreenMode result;
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) return result;
  Window root = DefaultRootWindow(display);
  XRRScreenResources *resources = XRRGetScreenResources(display, root);
  if (resources != nullptr) {
    RROutput primary = XRRGetOutputPrimary(display, root);
    for (int i = -1; i < resources->noutput && result.crtcWidth == 0; ++i) {
      RROutput id = i < 0 ? primary : resources->outputs[i];
      if (id == 0) continue;
      XRROutputInfo *output = XRRGetOutputInfo(display, resources, id);
      if (output != nullptr && output->crtc != 0) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(display, resources, output->crtc);
        if (crtc != nullptr && crtc->mode != 0) {
          result.crtcWidth = static_cast<int>(crtc->width);
          result.crtcHeight = static_cast<int>(crtc->height);
        }
        if (crtc != nullptr) XRRFreeCrtcInfo(crtc);
      }
      if (output != nullptr) XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
  }
  // A fresh connection reports the screen size the server has now.
  result.screenWidth = DisplayWidth(display, DefaultScreen(display));
  result.screenHeight = DisplayHeight(display, DefaultScreen(display));
  XCloseDisplay(display);
  return result;
}

// Whether the server's outputs offer a mode of this size (Xvfb offers only
// its fixed screen size; the project's Xorg server every size of the list but
// 320x200).
inline bool ServerOffersMode(int width, int height) {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool offered = false;
  XRRScreenResources *resources = XRRGetScreenResources(display, DefaultRootWindow(display));
  if (resources != nullptr) {
    for (int i = 0; i < resources->nmode; ++i)
      offered |= resources->modes[i].width == static_cast<unsigned>(width) &&
                 resources->modes[i].height == static_cast<unsigned>(height);
    XRRFreeScreenResources(resources);
  }
  XCloseDisplay(display);
  return offered;
}

// Open file descriptors of this process.
inline int OpenDescriptorCount() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count - 1;  // the directory stream's own descriptor
}

// Sockets this process holds open; each X connection is one.
inline int X11SocketCount() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent *entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)).rfind("socket:", 0) == 0) ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace orvtest
