// The WAD archive: its lump directory, the palette, 64 x 64 flats, wall
// textures composed from their patches, and sprites in the patch format.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data_file.h"
#include "image.h"

namespace host {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};
using Palette = std::array<Rgb, 256>;

class Wad {
 public:
  // Reads the file and checks the header and every directory entry against
  // the file size. Throws DataError.
  explicit Wad(const std::string &path);
  // The same from bytes already read; `path` names them in error messages.
  Wad(std::vector<uint8_t> bytes, const std::string &path);

  const std::string &path() const { return path_; }
  int LumpCount() const { return static_cast<int>(entries_.size()); }
  // Index of the last lump with this name, or -1.
  int Find(const std::string &name) const;
  // Index of a lump with this name between the two marker lumps, or -1.
  int FindBetween(const std::string &name, const std::string &start, const std::string &end) const;
  ByteReader Lump(int index) const;
  ByteReader Lump(const std::string &name) const;  // fails when missing

  // The first palette of PLAYPAL.
  Palette ReadPalette() const;
  // A 64 x 64 flat between F_START and F_END.
  IndexedImage ReadFlat(const std::string &name) const;
  // A wall texture of TEXTURE1, its patches (PNAMES) drawn in order; texels
  // no patch covers hold the transparent index.
  IndexedImage ReadWallTexture(const std::string &name) const;
  // A sprite between S_START and S_END; transparent texels hold the
  // transparent index.
  IndexedImage ReadSprite(const std::string &name) const;

 private:
  struct Entry {
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
  };
  std::string path_;
  std::vector<uint8_t> bytes_;
  std::vector<Entry> entries_;
};

// Draws a patch-format picture (columns of posts) into an image at (x, y);
// clipped to the image. Every post is checked against the lump.
void DrawPatch(const ByteReader &patch, IndexedImage &image, int x, int y);
// A patch-format picture as an image of its own size.
IndexedImage DecodePatch(const ByteReader &patch, const std::string &name);

}  // namespace host
