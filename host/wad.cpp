/*
 * Turns the bytes of a WAD archive into palettes and indexed images. The constructor keeps the
 * whole file in memory and checks each directory entry against its size, so later lookups can
 * point straight into those bytes. Names are folded to upper case both when stored and when
 * searched, which makes lookups case-insensitive. Flats and sprites are looked up between marker
 * lumps, while palettes, texture tables and wall patches are looked up in the whole directory.
 * Sprites and wall textures both end in DrawPatch, which writes posts over an image already filled
 * with the transparent index.
 */
#include "wad.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

// The cast to unsigned char matters because std::toupper is undefined for negative values, which a
// plain char above 127 may hold.
std::string Upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

constexpr size_t kHeaderSize = 12;
// Each directory entry is a 4-byte offset, a 4-byte size and an 8-byte name.
constexpr size_t kEntrySize = 16;
constexpr size_t kFlatSize = 64 * 64;
constexpr size_t kPaletteSize = 256 * 3;
// Pictures larger than this are not from this kind of archive; refusing them
// keeps a corrupt header from asking for a huge image.
constexpr int kMaxPictureSide = 4096;

}  // namespace

Wad::Wad(const std::string &path) : Wad(ReadWholeFile(path), path) {}

Wad::Wad(std::vector<uint8_t> bytes, const std::string &path) : path_(path), bytes_(std::move(bytes)) {
  // Reads through the member bytes_, since the parameter has already been moved from by the time
  // the body runs.
  ByteReader file(bytes_, path_, "");
  if (!file.Contains(0, kHeaderSize)) file.Error("too short for a WAD header (" + std::to_string(bytes_.size()) + " bytes)");
  std::string magic = file.Name(0, 4, "magic");
  if (magic != "IWAD" && magic != "PWAD") file.Error("not a WAD archive (magic \"" + magic + "\")");
  int32_t count = file.S32(4, "lump count");
  int32_t directory = file.S32(8, "directory offset");
  if (count < 0) file.Error("negative lump count " + std::to_string(count));
  if (directory < 0) file.Error("negative directory offset " + std::to_string(directory));
  size_t dirBytes = static_cast<size_t>(count) * kEntrySize;
  ByteReader dir = file.Sub(static_cast<size_t>(directory), dirBytes, "lump directory");
  entries_.reserve(static_cast<size_t>(count));
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    Entry entry;
    entry.offset = dir.U32(i * kEntrySize, "lump offset");
    entry.size = dir.U32(i * kEntrySize + 4, "lump size");
    entry.name = Upper(dir.Name(i * kEntrySize + 8, 8, "lump name"));
    // Lump() does its pointer arithmetic without a check of its own and relies on this one.
    if (!file.Contains(entry.offset, entry.size)) {
      file.Error("lump " + std::to_string(i) + " \"" + entry.name + "\" (" + std::to_string(entry.size) +
                 " bytes at " + std::to_string(entry.offset) + ") lies past the end of the file (" +
                 std::to_string(bytes_.size()) + " bytes)");
    }
    entries_.push_back(entry);
  }
}

int Wad::Find(const std::string &name) const {
  std::string wanted = Upper(name);
  // Walks backwards so that a later lump overrides an earlier one of the same name. The decrement
  // sits in the condition because i is unsigned: the body sees size - 1 down to 0, and an empty
  // directory skips the loop.
  for (size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i].name == wanted) return static_cast<int>(i);
  }
  return -1;
}

int Wad::FindBetween(const std::string &name, const std::string &start, const std::string &end) const {
  int first = Find(start);
  int last = Find(end);
  if (first < 0 || last < 0 || last < first) {
    Fail(path_, "marker lumps " + start + " ... " + end + " are missing or out of order");
  }
  std::string wanted = Upper(name);
  // Both markers are excluded, and the last match between them wins. With markers at 10 and 14 the
  // candidates are 13, 12 and 11.
  for (int i = last - 1; i > first; --i) {
    if (entries_[static_cast<size_t>(i)].name == wanted) return i;
  }
  return -1;
}

ByteReader Wad::Lump(int index) const {
  // at() throws std::out_of_range for a bad index; an unchecked -1 from Find becomes a huge size_t
  // and is caught here too.
  const Entry &entry = entries_.at(static_cast<size_t>(index));
  return ByteReader(bytes_.data() + entry.offset, entry.size, path_, "lump " + entry.name);
}

ByteReader Wad::Lump(const std::string &name) const {
  int index = Find(name);
  if (index < 0) Fail(path_, "lump " + Upper(name) + " is missing");
  return Lump(index);
}

Palette Wad::ReadPalette() const {
  ByteReader lump = Lump("PLAYPAL");
  // A longer lump is accepted, and only its first 768 bytes are read.
  if (lump.size() < kPaletteSize) lump.Error("shorter than one palette (" + std::to_string(lump.size()) + " of 768 bytes)");
  Palette palette;
  for (size_t i = 0; i < 256; ++i) {
    palette[i] = {lump.U8(i * 3, "red"), lump.U8(i * 3 + 1, "green"), lump.U8(i * 3 + 2, "blue")};
  }
  return palette;
}

IndexedImage Wad::ReadFlat(const std::string &name) const {
  int index = FindBetween(name, "F_START", "F_END");
  if (index < 0) Fail(path_, "flat " + Upper(name) + " is missing");
  ByteReader lump = Lump(index);
  if (lump.size() < kFlatSize) lump.Error("a flat needs 4096 bytes, it has " + std::to_string(lump.size()));
  IndexedImage image;
  image.name = Upper(name);
  image.width = 64;
  image.height = 64;
  image.texels.assign(lump.data(), lump.data() + kFlatSize);
  return image;
}

// Texels that no post covers keep their old value, so the caller must size and fill the image
// first. x and y may be negative.
void DrawPatch(const ByteReader &patch, IndexedImage &image, int x, int y) {
  int width = patch.S16(0, "picture width");
  int height = patch.S16(2, "picture height");
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    patch.Error("bad picture size " + std::to_string(width) + " x " + std::to_string(height));
  }
  for (int column = 0; column < width; ++column) {
    // The table of column offsets starts at byte 8, after the picture header, so column 3 has its
    // offset at byte 20. Offsets count from the start of the lump.
    size_t at = patch.U32(8 + static_cast<size_t>(column) * 4, "column offset");
    int top = -1;
    // Each post takes at least 4 bytes, so a column can have no more posts
    // than the lump has 4-byte runs: a loop in corrupt data still ends.
    for (size_t posts = 0;; ++posts) {
      if (posts > patch.size() / 4) patch.Error("column " + std::to_string(column) + " does not end");
      uint8_t delta = patch.U8(at, "post start");
      if (delta == 0xFF) break;
      uint8_t length = patch.U8(at + 1, "post length");
      // Tall pictures give a start at or above the previous one as relative.
      top = (top >= 0 && delta <= top) ? top + delta : delta;
      // A post is a start byte, a length byte, one skipped byte, the pixels and one more skipped
      // byte. With a length of 5 at byte 100, the pixels are bytes 103 to 107 and the next post
      // starts at 109.
      size_t pixels = at + 3;
      if (!patch.Contains(pixels, static_cast<size_t>(length) + 1)) {
        patch.Error("post of column " + std::to_string(column) + " at byte " + std::to_string(at) +
                    " runs past the end");
      }
      int tx = x + column;
      for (int i = 0; i < length; ++i) {
        int ty = y + top + i;
        // Clipping is per pixel, so a patch hanging over any edge still draws its visible part.
        if (tx >= 0 && tx < image.width && ty >= 0 && ty < image.height) {
          image.At(tx, ty) = patch.data()[pixels + static_cast<size_t>(i)];
        }
      }
      at = pixels + length + 1;
    }
  }
}

IndexedImage DecodePatch(const ByteReader &patch, const std::string &name) {
  IndexedImage image;
  image.name = name;
  image.width = patch.S16(0, "picture width");
  image.height = patch.S16(2, "picture height");
  // Checked before the texels are allocated; DrawPatch repeats the test because ReadWallTexture
  // calls it directly with patches not measured here.
  if (image.width <= 0 || image.height <= 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    patch.Error("bad picture size " + std::to_string(image.width) + " x " + std::to_string(image.height));
  }
  image.texels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), kTransparentIndex);
  DrawPatch(patch, image, 0, 0);
  return image;
}

IndexedImage Wad::ReadSprite(const std::string &name) const {
  int index = FindBetween(name, "S_START", "S_END");
  if (index < 0) Fail(path_, "sprite " + Upper(name) + " is missing");
  return DecodePatch(Lump(index), Upper(name));
}

IndexedImage Wad::ReadWallTexture(const std::string &name) const {
  ByteReader names = Lump("PNAMES");
  int32_t nameCount = names.S32(0, "patch name count");
  // The sign test must come first, as a negative count cast to size_t would become enormous. The
  // names start at byte 4 and take 8 bytes each.
  if (nameCount < 0 || !names.Contains(4, static_cast<size_t>(nameCount) * 8)) {
    names.Error("patch name count " + std::to_string(nameCount) + " does not fit the lump");
  }
  ByteReader textures = Lump("TEXTURE1");
  int32_t count = textures.S32(0, "texture count");
  if (count < 0 || !textures.Contains(4, static_cast<size_t>(count) * 4)) {
    textures.Error("texture count " + std::to_string(count) + " does not fit the lump");
  }
  std::string wanted = Upper(name);
  for (size_t t = 0; t < static_cast<size_t>(count); ++t) {
    size_t at = textures.U32(4 + t * 4, "texture offset");
    // The first matching definition wins here, unlike in Find, where the last one does.
    if (Upper(textures.Name(at, 8, "texture name")) != wanted) continue;
    IndexedImage image;
    image.name = wanted;
    image.width = textures.S16(at + 12, "texture width");
    image.height = textures.S16(at + 14, "texture height");
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
      textures.Error("texture " + wanted + " has a bad size " + std::to_string(image.width) + " x " +
                     std::to_string(image.height));
    }
    int patchCount = textures.S16(at + 20, "patch count");
    if (patchCount <= 0) textures.Error("texture " + wanted + " has no patches");
    image.texels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), kTransparentIndex);
    for (int p = 0; p < patchCount; ++p) {
      // Patch records follow the 22-byte texture header at 10 bytes each, so the third one (p = 2)
      // starts at at + 42.
      size_t entry = at + 22 + static_cast<size_t>(p) * 10;
      int originX = textures.S16(entry, "patch x");
      int originY = textures.S16(entry + 2, "patch y");
      int patchIndex = textures.S16(entry + 4, "patch number");
      // Keeps the name lookup below inside the PNAMES range checked above.
      if (patchIndex < 0 || patchIndex >= nameCount) {
        textures.Error("texture " + wanted + " names patch " + std::to_string(patchIndex) + " of " +
                       std::to_string(nameCount));
      }
      std::string patchName = Upper(names.Name(4 + static_cast<size_t>(patchIndex) * 8, 8, "patch name"));
      int lump = Find(patchName);
      if (lump < 0) Fail(path_, "patch " + patchName + " of texture " + wanted + " is missing");
      // Later patches overwrite earlier ones where they overlap, so the order of this loop shows
      // in the result; gaps in a later patch leave the earlier texels visible.
      DrawPatch(Lump(lump), image, originX, originY);
    }
    return image;
  }
  Fail(path_, "wall texture " + wanted + " is not in TEXTURE1");
}

}  // namespace host
