// X11/GLX binding of the window-system operations. Not built yet: every
// operation reports failure, so no mode can be set.
#include "platform/platform.h"

namespace platform {

int DesktopBitsPerPixel() { return 0; }
bool TestDisplayMode(const DisplayModeRequest &) { return false; }
bool SwitchDisplayMode(const DisplayModeRequest &) { return false; }
void RestoreDisplayMode() {}
void SetFullscreenStyle(WindowHandle) {}
void PlaceWindow(WindowHandle, int, int, bool) {}
DeviceContext GetWindowContext(WindowHandle) { return nullptr; }
void ReleaseWindowContext(WindowHandle, DeviceContext) {}
int ChoosePixelFormat(DeviceContext, const PixelFormatRequest &) { return 0; }
bool SetPixelFormat(DeviceContext, int, const PixelFormatRequest &) { return false; }
GlContext CreateGlContext(DeviceContext) { return nullptr; }
bool MakeGlContextCurrent(DeviceContext, GlContext) { return false; }
void DeleteGlContext(GlContext) {}
void SwapBuffers(DeviceContext) {}

}  // namespace platform
