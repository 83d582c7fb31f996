// Display-mode test, switch and restore through XRandR on the CRTC that shows
// the screen. Unlike a temporary switch on Windows, an XRandR change outlives
// the process, so the mode in force before the first switch is kept here and
// put back by RestoreDisplayMode, at unload and at normal process exit, and
// by the restore helper program when the process dies in any other way.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/x_connection.h"
#include "platform/linux/x_randr.h"
#include "platform/platform.h"

namespace platform {

namespace {
using x11::CrtcSetting;
using x11::FreshConnection;
using x11::Screen;

// What the screen showed before the first switch.
struct SavedMode {
  bool switched = false;
  pid_t owner = 0;  // the process that switched last; a forked child inherits it
  CrtcSetting setting = {};
};
SavedMode gSaved;
bool gExitHookRegistered = false;

bool Sideways(Rotation rotation) { return (rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0; }

void RestoreAtExit() { x11::RestoreAtProcessEnd(); }

// The CRTC at (0, 0) showing `mode`, and a screen of exactly the mode's size.
CrtcSetting SwitchedSetting(const Screen &screen, RRMode mode, int width, int height) {
  Display *display = screen.display();
  const int screenNumber = DefaultScreen(display);
  CrtcSetting setting = screen.Current();
  setting.mode = mode;
  setting.x = 0;
  setting.y = 0;
  setting.screenWidth = width;
  setting.screenHeight = height;
  setting.screenMmWidth = x11::ScaledMillimetres(width, DisplayWidth(display, screenNumber), DisplayWidthMM(display, screenNumber));
  setting.screenMmHeight = x11::ScaledMillimetres(height, DisplayHeight(display, screenNumber), DisplayHeightMM(display, screenNumber));
  return setting;
}
}  // namespace

// The size the CRTC that shows the screen has, or had before the library's
// first switch: the mode a restore returns to.
bool DesktopSize(int &width, int &height) {
  FreshConnection connection;
  Display *display = connection.display();
  if (display == nullptr) return false;
  x11::ErrorTrap trap(display);
  Screen screen(display);
  if (!screen.ok()) return false;
  if (!gSaved.switched) {
    width = static_cast<int>(screen.crtc()->width);
    height = static_cast<int>(screen.crtc()->height);
    return true;
  }
  const XRRScreenResources &resources = *screen.resources();
  for (int i = 0; i < resources.nmode; ++i) {
    if (resources.modes[i].id != gSaved.setting.mode) continue;
    const bool sideways = Sideways(gSaved.setting.rotation);
    width = static_cast<int>(sideways ? resources.modes[i].height : resources.modes[i].width);
    height = static_cast<int>(sideways ? resources.modes[i].width : resources.modes[i].height);
    return true;
  }
  return false;
}

bool TestDisplayMode(const DisplayModeRequest &request) {
  FreshConnection connection;
  Display *display = connection.display();
  if (display == nullptr || request.bitsPerPixel != x11::ScreenBitsPerPixel(display)) return false;
  x11::ErrorTrap trap(display);
  Screen screen(display);
  return screen.ok() && screen.FindMode(request.width, request.height) != 0;
}

bool SwitchDisplayMode(const DisplayModeRequest &request) {
  FreshConnection connection;
  Display *display = connection.display();
  if (display == nullptr || request.bitsPerPixel != x11::ScreenBitsPerPixel(display)) return false;
  x11::ErrorTrap trap(display);
  Screen screen(display);
  if (!screen.ok()) return false;
  const RRMode mode = screen.FindMode(request.width, request.height);
  if (mode == 0) return false;
  // Later switches keep the mode of the first one, which is what a restore
  // goes back to.
  if (!gSaved.switched) gSaved.setting = screen.Current();
  const bool sideways = Sideways(screen.crtc()->rotation);
  const CrtcSetting target =
      SwitchedSetting(screen, mode, sideways ? request.height : request.width, sideways ? request.width : request.height);
  const bool switched = x11::ApplySetting(screen, target);
  // Whether or not the server took the new mode, it may have taken part of
  // it (the screen size), so the saved mode is put back later.
  gSaved.switched = true;
  gSaved.owner = getpid();
  if (!gExitHookRegistered) gExitHookRegistered = std::atexit(RestoreAtExit) == 0;
  if (switched) {
    x11::GuardSwitch(gSaved.setting, target);
  } else {
    // The mode set refuses the mode and gives the host no context: the part
    // of the switch the server took goes back now, not at unload.
    RestoreDisplayMode();
  }
  return switched;
}

void RestoreDisplayMode() {
  if (!gSaved.switched) return;
  FreshConnection connection;
  Display *display = connection.display();
  if (display == nullptr) return;
  x11::ErrorTrap trap(display);
  Screen screen(display);
  gSaved.switched = false;
  if (screen.ok()) x11::ApplySetting(screen, gSaved.setting);
  x11::EndGuard();
}

// Only in the process that switched, as Windows ends a temporary switch with
// the process that made it: a forked helper of the host that exits leaves
// the host's mode alone.
void x11::RestoreAtProcessEnd() {
  if (gSaved.switched && gSaved.owner == getpid()) RestoreDisplayMode();
  UncoverScreen();
}

}  // namespace platform
