// The reference host's BMP reader: any bytes end in an image or a DataError.
// An image is checked against the header it came from.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bmp.h"
#include "data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  const std::vector<std::uint8_t> file(bytes, bytes + size);
  try {
    const host::RgbaImage image = host::ParseBmp(file, "fuzz.bmp");
    if (image.width <= 0 || image.height <= 0 ||
        image.texels.size() != std::size_t(image.width) * std::size_t(image.height) * 4) {
      std::abort();
    }
    for (std::size_t i = 3; i < image.texels.size(); i += 4) {
      if (image.texels[i] != 255) std::abort();
    }
  } catch (const host::DataError &) {
  }
  return 0;
}
