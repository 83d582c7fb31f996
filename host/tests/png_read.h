// Reads the host's screenshots back: 8-bit RGB PNGs. With libpng where the
// build has it; otherwise (the Windows cross build) with zlib and the five
// PNG row filters.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(ORV_HOST_HAVE_PNG)
#include <png.h>
#else
#include <zlib.h>
#endif

namespace hosttest {

// Rows run from top to bottom without padding, three bytes a pixel, so rgb holds width * height *
// 3 bytes.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

#if defined(ORV_HOST_HAVE_PNG)
inline bool ReadPng(const std::string &path, Picture &picture, std::string &error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return error = image.message, false;
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer from the format, and before the
  // finishing call, which converts to it.
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return error = image.message, false;
  return true;
}
#else
// Walks the chunks, joins the image data, inflates it and undoes the row filters. On failure
// picture may be partly filled.
inline bool ReadPng(const std::string &path, Picture &picture, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  // PNG numbers are big-endian. The caller must make sure that four bytes remain at `at`.
  auto be32 = [&](size_t at) {
    return (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) | (uint32_t{file[at + 2]} << 8) | file[at + 3];
  };
  // 8 bytes of signature and the 25 of a whole IHDR chunk: length, type, 13 of data and checksum.
  if (file.size() < 8 + 25 || file[1] != 'P') return error = "not a PNG", false;
  std::vector<uint8_t> z;
  for (size_t at = 8; at + 12 <= file.size();) {
    size_t length = be32(at);
    std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    // Written as a subtraction, which the loop condition keeps from going below zero.
    if (file.size() - at - 12 < length) return error = "truncated chunk", false;
    if (type == "IHDR") {
      picture.width = static_cast<int>(be32(at + 8));
      picture.height = static_cast<int>(be32(at + 12));
      // Bit depth, colour type and interlacing; type 2 is RGB without a palette or alpha.
      if (file[at + 16] != 8 || file[at + 17] != 2 || file[at + 20] != 0) return error = "not 8-bit RGB", false;
    } else if (type == "IDAT") {
      // The image data is one zlib stream that may be split over several chunks, so it is joined
      // before unpacking.
      z.insert(z.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
               file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  size_t stride = static_cast<size_t>(picture.width) * 3;
  // Each row is preceded by its filter byte: 1921 bytes for a width of 640.
  std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(picture.height));
  uLongf unpacked = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &unpacked, z.data(), static_cast<uLong>(z.size())) != Z_OK) return error = "bad image data", false;
  raw.resize(unpacked);
  if (raw.size() < (stride + 1) * static_cast<size_t>(picture.height)) return error = "short image data", false;
  picture.rgb.assign(stride * static_cast<size_t>(picture.height), 0);
  for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y) {
    uint8_t filter = raw[y * (stride + 1)];
    const uint8_t *src = &raw[y * (stride + 1) + 1];
    uint8_t *row = &picture.rgb[y * stride];
    const uint8_t *up = y > 0 ? &picture.rgb[(y - 1) * stride] : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // The same channel to the left, above, and above left; neighbours outside the picture count
      // as 0.
      int a = i >= 3 ? row[i - 3] : 0, b = up ? up[i] : 0, c = (up && i >= 3) ? up[i - 3] : 0;
      int predictor = 0;
      switch (filter) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          // Paeth takes the neighbour closest to a + b - c: for 10, 20 and 15 that is 15, so c.
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: break;
      }
      // The sum wraps at 256: 250 + 10 gives 4. Later pixels and rows predict from this result, so
      // the order matters.
      row[i] = static_cast<uint8_t>(src[i] + predictor);
    }
  }
  return true;
}
#endif

}  // namespace hosttest
