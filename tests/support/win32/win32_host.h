// Helpers for the Windows tests that set display modes as a host does.
#pragma once

#include <windows.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "host_records.h"
#include "library.h"
#include "orvane_gl.h"
#include "temp_dir.h"

namespace orvtest {

// The display's current mode as Windows reports it.
struct DisplayMode {
  DWORD width = 0;
  DWORD height = 0;
  DWORD bits = 0;
};
inline DisplayMode CurrentDisplayMode() {
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  DisplayMode result;
  if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
    result.width = mode.dmPelsWidth;
    result.height = mode.dmPelsHeight;
    result.bits = mode.dmBitsPerPel;
  }
  return result;
}
// Whether the display lists a mode of this size (Xvfb lists only its own).
inline bool DisplayOffers(DWORD width, DWORD height) {
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i)
    if (mode.dmPelsWidth == width && mode.dmPelsHeight == height) return true;
  return false;
}

// The colour of one back-buffer pixel of the current context.
struct Rgb8 {
  int r = -1, g = -1, b = -1;
  bool operator==(const Rgb8 &o) const { return r == o.r && g == o.g && b == o.b; }
};

}  // namespace orvtest
