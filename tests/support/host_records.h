// What tests that set display modes need on every platform, as a host has it:
// the host's video record, the mode-set callback from the mode list, and the
// log as lines.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "library.h"
#include "orvane_gl.h"
#include "temp_dir.h"

namespace orvtest {

// A host record for a mode; the host-owned words the library clears start
// nonzero so that a test sees them cleared.
inline HostVideoRecord VideoRecord(OrvWindow window, int width, int height, bool windowed, int bytesPerPixel = 4) {
  HostVideoRecord video{};
  video.host0 = 0x1111;
  video.host1 = 0x2222;
  video.host2 = 0x3333;
  video.width = width;
  video.height = height;
  video.windowed = windowed ? 1 : 0;
  video.host6 = 0x6666;
  video.host7 = 0x7777;
  video.bytesPerPixel = bytesPerPixel;
  video.window = window;
  return video;
}

// The mode-set callback as a host reaches it: through the mode list.
inline SetModeProc ModeSetter(const Library &library) {
  ModeEntry *first = nullptr;
  std::int32_t count = 0;
  library.GetModeList(&first, &count);
  return first != nullptr ? first->setMode : nullptr;
}

inline std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The lines of the log in the current test directory.
inline std::vector<std::string> LogLines(const ScopedTempDir &dir) { return SplitLines(ReadFile(dir.File("ogllog.txt"))); }

}  // namespace orvtest
