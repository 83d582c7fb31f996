// The player option file: any bytes, as a file or as the value of each
// option variable, parse into options within their documented limits and
// problem lines that are terminated texts, and never read past the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/options.h"

namespace {

void CheckLimits(const options::OptionSet &set) {
  if (set.modeCount < 0 || set.modeCount > options::kMaxRequestedModes) std::abort();
  for (int i = 0; i < set.modeCount; ++i) {
    const options::RequestedMode &mode = set.modes[i];
    if (!mode.desktop && (mode.width < 1 || mode.width > options::kMaxModeSize || mode.height < 1 ||
                          mode.height > options::kMaxModeSize)) {
      std::abort();
    }
  }
  if (set.anisotropy != 0 && (set.anisotropy < 1 || set.anisotropy > options::kMaxAnisotropy)) std::abort();
  if (set.noteCount < 0 || set.noteCount > options::kMaxNotes || set.droppedNotes < 0) std::abort();
  for (int i = 0; i < set.noteCount; ++i) {
    if (std::memchr(set.notes[i], '\0', options::kNoteSize) == nullptr) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  // A copy of exactly this size, so that a read past the end is a finding.
  const std::vector<char> text(bytes, bytes + size);
  options::OptionSet fromFile;
  options::ParseOptionText(text.data(), text.size(), fromFile);
  CheckLimits(fromFile);
  for (const char *variable : options::kEnvironmentVariables) {
    options::OptionSet fromVariable = fromFile;
    if (!options::ParseEnvironmentValue(variable, text.data(), text.size(), fromVariable)) std::abort();
    CheckLimits(fromVariable);
  }
  return 0;
}
