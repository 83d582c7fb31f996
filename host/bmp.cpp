/*
 * Decodes an uncompressed Windows bitmap into RGBA texels. ReadBmp loads the file and hands its
 * bytes to ParseBmp, which checks the header fields before sizing the image from them, loads the
 * colour table for 8-bit images and then converts row by row. Reads go through ByteReader, so a
 * malformed file ends in a DataError carrying the path.
 */
#include "bmp.h"

#include "data_file.h"

namespace host {

RgbaImage ParseBmp(const std::vector<uint8_t> &bytes, const std::string &path) {
  ByteReader file(bytes, path, "");
  if (!file.Contains(0, 14 + 40)) file.Error("too short for a bitmap header (" + std::to_string(bytes.size()) + " bytes)");
  if (file.U8(0, "magic") != 'B' || file.U8(1, "magic") != 'M') file.Error("not a BMP file (no BM magic)");
  uint32_t pixelOffset = file.U32(10, "pixel offset");
  uint32_t infoSize = file.U32(14, "info header size");
  if (infoSize < 40) file.Error("unsupported info header of " + std::to_string(infoSize) + " bytes");
  // The colour table follows the info header; compared by subtraction, since
  // 14 + infoSize can pass 32 bits.
  if (infoSize > file.size() - 14) file.Error("info header of " + std::to_string(infoSize) + " bytes reaches past the end");
  int32_t width = file.S32(18, "width");
  int32_t height = file.S32(22, "height");
  uint16_t bits = file.U16(28, "bits per pixel");
  uint32_t compression = file.U32(30, "compression");
  uint32_t colours = file.U32(46, "colour count");
  bool topDown = height < 0;
  // Has to come before the negation: INT32_MIN has no positive counterpart in 32 bits, so negating
  // it would overflow.
  if (height == INT32_MIN) file.Error("bad height");
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
    file.Error("bad size " + std::to_string(width) + " x " + std::to_string(height));
  }
  if (bits != 8 && bits != 24) file.Error("unsupported " + std::to_string(bits) + " bits per pixel (8 or 24)");
  if (compression != 0) file.Error("compressed bitmaps are not supported (compression " + std::to_string(compression) + ")");

  uint8_t table[256][3] = {};
  if (bits == 8) {
    // A stored count of 0 stands for the full 256 entries.
    if (colours == 0) colours = 256;
    if (colours > 256) file.Error("colour table of " + std::to_string(colours) + " entries");
    ByteReader palette = file.Sub(14 + infoSize, colours * 4, "colour table");
    for (uint32_t i = 0; i < colours; ++i) {
      table[i][0] = palette.U8(i * 4 + 2, "red");
      table[i][1] = palette.U8(i * 4 + 1, "green");
      table[i][2] = palette.U8(i * 4, "blue");
    }
  }
  // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes of which 9 hold pixels.
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  ByteReader pixels = file.Sub(pixelOffset, stride * static_cast<size_t>(height), "pixel rows");

  RgbaImage image;
  image.name = path;
  image.width = width;
  image.height = height;
  image.texels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int32_t row = 0; row < height; ++row) {
    // Unless the height was negative, the file stores the bottom row first: with height 4, output
    // row 0 comes from file row 3.
    size_t source = static_cast<size_t>(topDown ? row : height - 1 - row) * stride;
    uint8_t *to = &image.texels[static_cast<size_t>(row) * static_cast<size_t>(width) * 4];
    for (int32_t x = 0; x < width; ++x, to += 4) {
      if (bits == 8) {
        uint8_t index = pixels.U8(source + static_cast<size_t>(x), "pixel");
        // The table always has 256 slots, so an index past the stored colours would read as black;
        // it is refused instead.
        if (index >= colours) pixels.Error("pixel index " + std::to_string(index) + " beyond the colour table");
        to[0] = table[index][0];
        to[1] = table[index][1];
        to[2] = table[index][2];
      } else {
        size_t at = source + static_cast<size_t>(x) * 3;
        to[0] = pixels.U8(at + 2, "pixel");
        to[1] = pixels.U8(at + 1, "pixel");
        to[2] = pixels.U8(at, "pixel");
      }
      to[3] = 255;
    }
  }
  return image;
}

RgbaImage ReadBmp(const std::string &path) { return ParseBmp(ReadWholeFile(path), path); }

}  // namespace host
