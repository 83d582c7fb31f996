// The XRandR pieces that the library's mode switch and its restore helper
// program share: what a CRTC shows, read and applied on a connection of its
// own. No GL and nothing of the library's state, so that the helper links
// only Xlib and XRandR.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/linux/x_connection.h"

namespace platform::x11 {

inline constexpr int kMaxCrtcOutputs = 16;

// What a CRTC shows and the screen around it: a plain record, which the
// library hands to its restore helper as it is.
struct CrtcSetting {
  RRCrtc crtc;
  RRMode mode;
  int x;
  int y;
  Rotation rotation;
  int outputCount;
  RROutput outputs[kMaxCrtcOutputs];
  int screenWidth;
  int screenHeight;
  int screenMmWidth;
  int screenMmHeight;
};

// A connection of its own for every mode operation: Xlib's record of the
// screen size is taken when a connection opens and is not kept up to date
// by the server's change notices, so an older connection reports a stale size.
class FreshConnection {
 public:
  FreshConnection();
  ~FreshConnection();
  FreshConnection(const FreshConnection &) = delete;
  FreshConnection &operator=(const FreshConnection &) = delete;
  Display *display() const { return display_; }

 private:
  IoErrorScope ioErrors_;
  Display *display_;
};

// The screen resources and the CRTC that shows the screen: the primary
// output's, or else that of the first connected output that has one.
class Screen {
 public:
  explicit Screen(Display *display);
  ~Screen();
  Screen(const Screen &) = delete;
  Screen &operator=(const Screen &) = delete;

  bool ok() const { return crtc_ != nullptr; }
  Display *display() const { return display_; }
  Window root() const { return root_; }
  XRRScreenResources *resources() const { return resources_; }
  RRCrtc crtcId() const { return crtcId_; }
  XRRCrtcInfo *crtc() const { return crtc_; }
  // A mode the output offers with exactly that size; 0 when there is none.
  RRMode FindMode(int width, int height) const;
  // What the CRTC shows now, with the screen's size.
  CrtcSetting Current() const;

 private:
  void FindCrtc(RROutput id);

  Display *display_;
  Window root_ = 0;
  XRRScreenResources *resources_ = nullptr;
  XRROutputInfo *output_ = nullptr;
  RRCrtc crtcId_ = 0;
  XRRCrtcInfo *crtc_ = nullptr;
};

// Shows the setting's mode on its CRTC and makes the screen exactly its size.
bool ApplySetting(const Screen &screen, const CrtcSetting &setting);

// Physical size for a screen of `pixels`, keeping the current pixel density.
int ScaledMillimetres(int pixels, int currentPixels, int currentMillimetres);

// ---- The restore helper -----------------------------------------------------
// A switch outlives the process that made it. So that the desktop comes back
// however that process ends (a crash, SIGKILL, _exit), the library starts a
// small program of its own at the first switch, orvane_gl_restore in the
// folder orvane_gl beside the library, and keeps a socket to it. The helper puts the saved setting back
// when the host process is gone (its end of the socket closed, or the process
// ended) without having said that it restored, but only while the screen still
// shows what the library set: a mode the user chose since is left alone.
inline constexpr const char *kRestoreHelperName = "orvane_gl_restore";
inline constexpr const char *kRestoreHelperFolder = "orvane_gl/";

// One order on the socket; both ends are built from the same source.
enum RestoreOrderKind : unsigned { kRestoreArm = 0x6F524541u, kRestoreDone = 0x6F524544u };
struct RestoreOrder {
  unsigned kind;
  int hostPid;
  CrtcSetting saved;  // put back when the host dies
  CrtcSetting shown;  // what the library set: only while the screen shows it
};

// At load: where the helper is, beside the library as its directory is now.
void NoteHelperDirectory();
// After a switch of this process: arms the helper (starting it when none
// runs) with what to put back and what the screen now shows. Without the
// helper program nothing changes: the exit and unload restore remain.
void GuardSwitch(const CrtcSetting &saved, const CrtcSetting &shown);
// After a normal restore: the helper is told, exits and is waited for, a
// second at most.
void EndGuard();

}  // namespace platform::x11
