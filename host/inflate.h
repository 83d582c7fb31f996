// Deflate decompression for builds without zlib (the Windows cross build):
// gzip files for the data, zlib streams for reading PNGs back in tests.
// Every read is bounds-checked; a damaged stream is an error, never a read
// outside the input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A gzip file (one or more members); false with the reason in error.
bool Gunzip(const std::vector<uint8_t> &in, std::vector<uint8_t> &out, std::string &error);
// A zlib stream (2-byte header, deflate data, Adler-32).
bool ZlibInflate(const std::vector<uint8_t> &in, std::vector<uint8_t> &out, std::string &error);

}  // namespace host
