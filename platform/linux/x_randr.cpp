/*
 * Reads what a CRTC shows into a plain record and puts such a record back on the screen. A
 * FreshConnection supplies the display, a Screen built on it finds the lit CRTC, and FindMode and
 * Current read from that; ApplySetting then takes the Screen together with a setting. The Screen
 * borrows the display, so the connection must outlive it, and ok() must hold before FindMode or
 * Current, which dereference what the search found.
 */
#include "platform/linux/x_randr.h"

#include <algorithm>

#include "platform/linux/x_connection.h"

namespace platform::x11 {

// ioErrors_ is declared before display_, so its scope is open before the connection is made and
// closes only after the destructor's body has closed it.
FreshConnection::FreshConnection() : display_(OpenConnection()) {}

FreshConnection::~FreshConnection() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

Screen::Screen(Display *display) : display_(display) {
  int eventBase = 0;
  int errorBase = 0;
  if (display == nullptr || !XRRQueryExtension(display, &eventBase, &errorBase)) return;
  root_ = DefaultRootWindow(display);
  resources_ = XRRGetScreenResourcesCurrent(display, root_);
  if (resources_ == nullptr) return;
  // With no primary output the id is 0 and FindCrtc ignores it. The loop runs only while nothing
  // is found, as a second success would overwrite, and leak, the first one's records.
  FindCrtc(XRRGetOutputPrimary(display, root_));
  for (int i = 0; i < resources_->noutput && crtc_ == nullptr; ++i) FindCrtc(resources_->outputs[i]);
}

Screen::~Screen() {
  if (crtc_ != nullptr) XRRFreeCrtcInfo(crtc_);
  if (output_ != nullptr) XRRFreeOutputInfo(output_);
  if (resources_ != nullptr) XRRFreeScreenResources(resources_);
}

RRMode Screen::FindMode(int width, int height) const {
  // The output lists only mode ids; their sizes are in the screen resources. Of several modes of
  // one size, the first in the output's order wins.
  for (int i = 0; i < output_->nmode; ++i)
    for (int j = 0; j < resources_->nmode; ++j) {
      const XRRModeInfo &info = resources_->modes[j];
      if (info.id == output_->modes[i] && static_cast<int>(info.width) == width && static_cast<int>(info.height) == height)
        return info.id;
    }
  return 0;
}

CrtcSetting Screen::Current() const {
  const int screenNumber = DefaultScreen(display_);
  CrtcSetting setting{};
  setting.crtc = crtcId_;
  setting.mode = crtc_->mode;
  setting.x = crtc_->x;
  setting.y = crtc_->y;
  setting.rotation = crtc_->rotation;
  // Bounds the copy to the record's array: of 20 outputs the first 16 are kept.
  setting.outputCount = std::min(crtc_->noutput, kMaxCrtcOutputs);
  std::copy_n(crtc_->outputs, setting.outputCount, setting.outputs);
  setting.screenWidth = DisplayWidth(display_, screenNumber);
  setting.screenHeight = DisplayHeight(display_, screenNumber);
  setting.screenMmWidth = DisplayWidthMM(display_, screenNumber);
  setting.screenMmHeight = DisplayHeightMM(display_, screenNumber);
  return setting;
}

void Screen::FindCrtc(RROutput id) {
  if (id == 0) return;
  XRROutputInfo *output = XRRGetOutputInfo(display_, resources_, id);
  if (output == nullptr) return;
  XRRCrtcInfo *crtc = output->connection == RR_Connected && output->crtc != 0 ? XRRGetCrtcInfo(display_, resources_, output->crtc) : nullptr;
  // A CRTC with mode 0 is switched off. Both records are freed here; otherwise the members take
  // them over together, for the destructor to free.
  if (crtc == nullptr || crtc->mode == 0) {
    if (crtc != nullptr) XRRFreeCrtcInfo(crtc);
    XRRFreeOutputInfo(output);
    return;
  }
  output_ = output;
  crtcId_ = output->crtc;
  crtc_ = crtc;
}

// Never 0, which the server refuses as a screen size (a screen of a few
// millimetres has so few that a smaller mode would round down to 0).
int ScaledMillimetres(int pixels, int currentPixels, int currentMillimetres) {
  if (currentPixels <= 0) return std::max(currentMillimetres, 1);
  // Widened before multiplying, so large sizes cannot overflow an int. For example, 1920 pixels at
  // 338 mm per 1280 give 507.
  return static_cast<int>(std::max(static_cast<long long>(pixels) * currentMillimetres / currentPixels, 1LL));
}

// The screen is first made large enough for both the old and the new CRTC
// area, since a CRTC may never reach outside the screen. The connection is
// fresh, so its screen size is the one in force before this change.
bool ApplySetting(const Screen &screen, const CrtcSetting &setting) {
  Display *display = screen.display();
  const int screenNumber = DefaultScreen(display);
  const int currentWidth = DisplayWidth(display, screenNumber);
  const int currentHeight = DisplayHeight(display, screenNumber);
  const int width = setting.screenWidth;
  const int height = setting.screenHeight;
  // From 1920x1080 to 1280x1440 the screen is first 1920x1440, then cut to 1280x1440 once the CRTC
  // has changed.
  const int wideWidth = std::max(currentWidth, width);
  const int wideHeight = std::max(currentHeight, height);
  RROutput outputs[kMaxCrtcOutputs];
  std::copy_n(setting.outputs, setting.outputCount, outputs);
  ErrorTrap trap(display);
  XGrabServer(display);
  if (wideWidth != currentWidth || wideHeight != currentHeight)
    XRRSetScreenSize(display, screen.root(), wideWidth, wideHeight, ScaledMillimetres(wideWidth, width, setting.screenMmWidth),
                     ScaledMillimetres(wideHeight, height, setting.screenMmHeight));
  const Status status = XRRSetCrtcConfig(display, screen.resources(), setting.crtc, CurrentTime, setting.x, setting.y, setting.mode,
                                         setting.rotation, outputs, setting.outputCount);
  if (status == RRSetConfigSuccess && (width != wideWidth || height != wideHeight))
    XRRSetScreenSize(display, screen.root(), width, height, setting.screenMmWidth, setting.screenMmHeight);
  XUngrabServer(display);
  // Resizing the screen has no reply, so its errors show only in the trap, whose sync also sends
  // the ungrab.
  return status == RRSetConfigSuccess && !trap.Failed();
}

}  // namespace platform::x11
