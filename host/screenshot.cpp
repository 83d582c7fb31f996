/*
 * Widens RGB565 pixels to 8 bits a channel and stores them as a PNG, through one of two bodies of
 * WritePng picked at compile time by ORV_HOST_HAVE_PNG. Both start from the same Rgb888Rows
 * buffer. The libpng body opens the file first and streams rows into it, while the zlib body
 * builds the whole PNG in memory and opens the file last. Either one returns false with the reason
 * in error, and leaves error untouched on success.
 */
#include "screenshot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(ORV_HOST_HAVE_PNG)
#include <png.h>
#else
#include <zlib.h>
#endif

namespace host {

namespace {

std::vector<uint8_t> Rgb888Rows(int width, int height, const std::vector<uint16_t> &pixels) {
  // pixels must hold at least width * height values, since the loop indexes it without checking.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) {
    Rgb888 c = Rgb565ToRgb888(pixels[i]);
    rgb[i * 3] = c.r;
    rgb[i * 3 + 1] = c.g;
    rgb[i * 3 + 2] = c.b;
  }
  return rgb;
}

}  // namespace

#if defined(ORV_HOST_HAVE_PNG)

bool WritePng(const std::string &path, int width, int height, const std::vector<uint16_t> &pixels,
              std::string &error) {
  std::vector<uint8_t> rgb = Rgb888Rows(width, height, pixels);
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // info is null when either allocation failed, so one test covers both.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "libpng could not start";
    return false;
  }
  // libpng reports a failure by jumping back here with a nonzero value. rgb and file are built
  // before this point, so the jump skips no destructor and the return releases them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "libpng failed writing " + path;
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, &rgb[static_cast<size_t>(y) * static_cast<size_t>(width) * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // stdio may still hold buffered bytes and the deleter drops the result of fclose, so a late
  // write error can be reported only from here.
  if (std::fflush(file.get()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

#else

// Without libpng (the Windows cross build has none) the PNG is put together
// here, its rows compressed with zlib.
namespace {

// Most significant byte first, as PNG requires: 258 becomes 00 00 01 02.
void Put32(std::vector<uint8_t> &out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length counts the body alone, while the CRC covers type and body but not the length.
void Chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &body) {
  Put32(out, static_cast<uint32_t>(body.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  Put32(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

}  // namespace

bool WritePng(const std::string &path, int width, int height, const std::vector<uint16_t> &pixels,
              std::string &error) {
  std::vector<uint8_t> rgb = Rgb888Rows(width, height, pixels);
  std::vector<uint8_t> raw;  // filter byte 0, then the row
  size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * rowBytes),
               rgb.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y + 1) * rowBytes));
  }
  // packed goes in as the worst-case size and comes back as the real one, hence the resize below.
  uLongf packed = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> z(packed);
  if (compress2(z.data(), &packed, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    error = "zlib could not compress " + path;
    return false;
  }
  z.resize(packed);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(width));
  Put32(header, static_cast<uint32_t>(height));
  // 8 bits a channel, colour type 2 (RGB), then the standard compression and filter methods and no
  // interlacing.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file || std::fwrite(png.data(), 1, png.size(), file.get()) != png.size()) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

#endif

}  // namespace host
