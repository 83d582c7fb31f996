// The reference host's WAD reader: the archive's directory, its palette, and
// every picture it names (flats, sprites, wall textures composed from their
// patches). Any bytes end in images or a DataError, never a read outside them.
#include <cstdint>
#include <string>
#include <vector>

#include "data_file.h"
#include "wad.h"

namespace {

template <typename F>
void Try(F &&f) {
  try {
    f();
  } catch (const host::DataError &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  try {
    const host::Wad wad(std::vector<std::uint8_t>(bytes, bytes + size), "fuzz.wad");
    Try([&] { wad.ReadPalette(); });
    // The names a host would ask for: whatever the directory holds.
    for (int i = 0; i < wad.LumpCount() && i < 64; ++i) {
      Try([&] { host::DecodePatch(wad.Lump(i), "lump"); });
    }
    for (const char *name : {"FLAT", "F1", "SPR", "S1", "WALL", "W1"}) {
      Try([&] { wad.ReadFlat(name); });
      Try([&] { wad.ReadSprite(name); });
      Try([&] { wad.ReadWallTexture(name); });
    }
  } catch (const host::DataError &) {
  }
  return 0;
}
