// Compares two of the host's screenshots pixel by pixel, for checking that
// different builds of the library render a session identically:
//
//   host_compare_shots [--few] A.png B.png
//
// Prints "identical WxH", or how many pixels differ and the first few of
// them (x and y from the top-left corner, both colours). Exit status 0 when
// identical, 1 when they differ, 2 when a file cannot be read.
//
// --few is for pictures of two different GL drivers (Mesa's 32- and 64-bit
// builds), which may round a texture coordinate or an edge that falls exactly
// on a texel or pixel boundary to different sides: it lists every differing
// pixel and accepts at most one in a thousand.
#include <cstdio>
#include <string>

#include "png_read.h"

namespace {

constexpr long kListed = 12;

int Compare(const std::string &pathA, const std::string &pathB, bool few) {
  hosttest::Picture a, b;
  std::string error;
  if (!hosttest::ReadPng(pathA, a, error)) return std::printf("cannot read %s: %s\n", pathA.c_str(), error.c_str()), 2;
  if (!hosttest::ReadPng(pathB, b, error)) return std::printf("cannot read %s: %s\n", pathB.c_str(), error.c_str()), 2;
  if (a.width != b.width || a.height != b.height) {
    std::printf("sizes differ: %dx%d and %dx%d\n", a.width, a.height, b.width, b.height);
    return 1;
  }
  long differing = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      size_t at = (static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)) * 3;
      if (a.rgb[at] == b.rgb[at] && a.rgb[at + 1] == b.rgb[at + 1] && a.rgb[at + 2] == b.rgb[at + 2]) continue;
      if (few || differing < kListed)
        std::printf("  %d,%d: #%02x%02x%02x and #%02x%02x%02x\n", x, y, a.rgb[at], a.rgb[at + 1], a.rgb[at + 2],
                    b.rgb[at], b.rgb[at + 1], b.rgb[at + 2]);
      ++differing;
    }
  }
  if (differing == 0) {
    std::printf("identical %dx%d\n", a.width, a.height);
    return 0;
  }
  const long total = static_cast<long>(a.width) * a.height;
  std::printf("%ld of %ld pixels differ\n", differing, total);
  return few && differing * 1000 <= total ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  const bool few = argc == 4 && std::string(argv[1]) == "--few";
  if (argc != 3 && !few) {
    std::fprintf(stderr, "usage: host_compare_shots [--few] A.png B.png\n");
    return 2;
  }
  return Compare(argv[argc - 2], argv[argc - 1], few);
}
