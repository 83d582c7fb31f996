// Windows bitmaps, uncompressed, 8 bits with a colour table or 24 bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace host {

// Rows top first, alpha 255. Throws DataError naming the file and the fault.
RgbaImage ReadBmp(const std::string &path);
RgbaImage ParseBmp(const std::vector<uint8_t> &bytes, const std::string &path);

}  // namespace host
