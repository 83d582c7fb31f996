// Display-mode test, switch and restore through XRandR on the CRTC that shows
// the screen. Unlike a temporary switch on Windows, an XRandR change outlives
// the process, so the mode in force before the first switch is kept here and
// put back by RestoreDisplayMode, at unload and at normal process exit.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/x_connection.h"
#include "platform/platform.h"

namespace platform {

namespace {
constexpr int kMaxCrtcOutputs = 16;

// What the screen showed before the first switch.
struct SavedMode {
  bool switched = false;
  pid_t owner = 0;  // the process that switched last; a forked child inherits it
  RRCrtc crtc = 0;
  RRMode mode = 0;
  int x = 0;
  int y = 0;
  Rotation rotation = RR_Rotate_0;
  RROutput outputs[kMaxCrtcOutputs] = {};
  int outputCount = 0;
  int screenWidth = 0;
  int screenHeight = 0;
  int screenMmWidth = 0;
  int screenMmHeight = 0;
};
SavedMode gSaved;
bool gExitHookRegistered = false;

// A connection of its own for every mode operation: Xlib's record of the
// screen size is taken when a connection opens and is not kept up to date
// by the server's change notices, so an older connection reports a stale size.
class FreshConnection {
 public:
  FreshConnection() : display_(XOpenDisplay(nullptr)) {}
  ~FreshConnection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  FreshConnection(const FreshConnection &) = delete;
  FreshConnection &operator=(const FreshConnection &) = delete;
  Display *display() const { return display_; }

 private:
  Display *display_;
};

// The screen resources and the CRTC that shows the screen: the primary
// output's, or else that of the first connected output that has one.
class Screen {
 public:
  explicit Screen(Display *display) : display_(display) {
    int eventBase = 0;
    int errorBase = 0;
    if (display == nullptr || !XRRQueryExtension(display, &eventBase, &errorBase)) return;
    root_ = DefaultRootWindow(display);
    resources_ = XRRGetScreenResourcesCurrent(display, root_);
    if (resources_ == nullptr) return;
    FindCrtc(XRRGetOutputPrimary(display, root_));
    for (int i = 0; i < resources_->noutput && crtc_ == nullptr; ++i) FindCrtc(resources_->outputs[i]);
  }
  ~Screen() {
    if (crtc_ != nullptr) XRRFreeCrtcInfo(crtc_);
    if (output_ != nullptr) XRRFreeOutputInfo(output_);
    if (resources_ != nullptr) XRRFreeScreenResources(resources_);
  }
  Screen(const Screen &) = delete;
  Screen &operator=(const Screen &) = delete;

  bool ok() const { return crtc_ != nullptr; }
  Display *display() const { return display_; }
  Window root() const { return root_; }
  XRRScreenResources *resources() const { return resources_; }
  RRCrtc crtcId() const { return crtcId_; }
  XRRCrtcInfo *crtc() const { return crtc_; }

  // A mode the output offers with exactly that size; 0 when there is none.
  RRMode FindMode(int width, int height) const {
    for (int i = 0; i < output_->nmode; ++i)
      for (int j = 0; j < resources_->nmode; ++j) {
        const XRRModeInfo &info = resources_->modes[j];
        if (info.id == output_->modes[i] && static_cast<int>(info.width) == width && static_cast<int>(info.height) == height)
          return info.id;
      }
    return 0;
  }

 private:
  void FindCrtc(RROutput id) {
    if (id == 0) return;
    XRROutputInfo *output = XRRGetOutputInfo(display_, resources_, id);
    if (output == nullptr) return;
    XRRCrtcInfo *crtc = output->connection == RR_Connected && output->crtc != 0 ? XRRGetCrtcInfo(display_, resources_, output->crtc) : nullptr;
    if (crtc == nullptr || crtc->mode == 0) {
      if (crtc != nullptr) XRRFreeCrtcInfo(crtc);
      XRRFreeOutputInfo(output);
      return;
    }
    output_ = output;
    crtcId_ = output->crtc;
    crtc_ = crtc;
  }

  Display *display_;
  Window root_ = 0;
  XRRScreenResources *resources_ = nullptr;
  XRROutputInfo *output_ = nullptr;
  RRCrtc crtcId_ = 0;
  XRRCrtcInfo *crtc_ = nullptr;
};

bool Sideways(Rotation rotation) { return (rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0; }

// Physical size for a screen of `pixels`, keeping the current pixel density.
int ScaledMillimetres(int pixels, int currentPixels, int currentMillimetres) {
  if (currentPixels <= 0) return currentMillimetres;
  return static_cast<int>(static_cast<long long>(pixels) * currentMillimetres / currentPixels);
}

// Shows `mode` on the CRTC at (x, y) and makes the screen exactly width x
// height. The screen is first made large enough for both the old and the new
// CRTC area, since a CRTC may never reach outside the screen. The connection
// is fresh, so its screen size is the one in force before this change.
bool ApplyMode(const Screen &screen, RRCrtc crtcId, RRMode mode, int x, int y, Rotation rotation, RROutput *outputs, int outputCount,
               int width, int height, int mmWidth, int mmHeight) {
  Display *display = screen.display();
  const int screenNumber = DefaultScreen(display);
  const int currentWidth = DisplayWidth(display, screenNumber);
  const int currentHeight = DisplayHeight(display, screenNumber);
  const int wideWidth = std::max(currentWidth, width);
  const int wideHeight = std::max(currentHeight, height);
  x11::ErrorTrap trap(display);
  XGrabServer(display);
  if (wideWidth != currentWidth || wideHeight != currentHeight)
    XRRSetScreenSize(display, screen.root(), wideWidth, wideHeight, ScaledMillimetres(wideWidth, width, mmWidth),
                     ScaledMillimetres(wideHeight, height, mmHeight));
  const Status status =
      XRRSetCrtcConfig(display, screen.resources(), crtcId, CurrentTime, x, y, mode, rotation, outputs, outputCount);
  if (status == RRSetConfigSuccess && (width != wideWidth || height != wideHeight))
    XRRSetScreenSize(display, screen.root(), width, height, mmWidth, mmHeight);
  XUngrabServer(display);
  return status == RRSetConfigSuccess && !trap.Failed();
}

void RestoreAtExit() { x11::RestoreAtProcessEnd(); }

void SaveMode(const Screen &screen) {
  Display *display = screen.display();
  const int screenNumber = DefaultScreen(display);
  const XRRCrtcInfo &crtc = *screen.crtc();
  gSaved.crtc = screen.crtcId();
  gSaved.mode = crtc.mode;
  gSaved.x = crtc.x;
  gSaved.y = crtc.y;
  gSaved.rotation = crtc.rotation;
  gSaved.outputCount = std::min(crtc.noutput, kMaxCrtcOutputs);
  std::copy_n(crtc.outputs, gSaved.outputCount, gSaved.outputs);
  gSaved.screenWidth = DisplayWidth(display, screenNumber);
  gSaved.screenHeight = DisplayHeight(display, screenNumber);
  gSaved.screenMmWidth = DisplayWidthMM(display, screenNumber);
  gSaved.screenMmHeight = DisplayHeightMM(display, screenNumber);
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
    if (resources.modes[i].id != gSaved.mode) continue;
    const bool sideways = Sideways(gSaved.rotation);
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
  if (!gSaved.switched) SaveMode(screen);
  const XRRCrtcInfo &crtc = *screen.crtc();
  const bool sideways = Sideways(crtc.rotation);
  const int width = sideways ? request.height : request.width;
  const int height = sideways ? request.width : request.height;
  const int screenNumber = DefaultScreen(display);
  const int mmWidth = ScaledMillimetres(width, DisplayWidth(display, screenNumber), DisplayWidthMM(display, screenNumber));
  const int mmHeight = ScaledMillimetres(height, DisplayHeight(display, screenNumber), DisplayHeightMM(display, screenNumber));
  const bool switched = ApplyMode(screen, screen.crtcId(), mode, 0, 0, crtc.rotation, crtc.outputs, crtc.noutput, width, height, mmWidth, mmHeight);
  // Whether or not the server took the new mode, it may have taken part of
  // it (the screen size), so the saved mode is put back later.
  gSaved.switched = true;
  gSaved.owner = getpid();
  if (!gExitHookRegistered) gExitHookRegistered = std::atexit(RestoreAtExit) == 0;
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
  if (!screen.ok()) return;
  ApplyMode(screen, gSaved.crtc, gSaved.mode, gSaved.x, gSaved.y, gSaved.rotation, gSaved.outputs, gSaved.outputCount, gSaved.screenWidth,
            gSaved.screenHeight, gSaved.screenMmWidth, gSaved.screenMmHeight);
}

// Only in the process that switched, as Windows ends a temporary switch with
// the process that made it: a forked helper of the host that exits leaves
// the host's mode alone.
void x11::RestoreAtProcessEnd() {
  if (gSaved.switched && gSaved.owner == getpid()) RestoreDisplayMode();
}

}  // namespace platform
