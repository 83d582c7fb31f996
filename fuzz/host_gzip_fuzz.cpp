// The reference host's own inflate, which the Windows build reads its gzip
// data with, against zlib: for any bytes, as a gzip file and as a zlib
// stream, both accept or both refuse, and accepted data is the same.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "inflate.h"

namespace {

constexpr std::size_t kLimit = std::size_t{64} << 20;

// zlib's result for `windowBits` (15: a zlib stream; 31: one gzip member).
// `used` is how many input bytes the stream took.
bool ZlibOne(const std::uint8_t *in, std::size_t size, int windowBits, std::vector<std::uint8_t> &out,
             std::size_t &used) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef *>(in);
  z.avail_in = static_cast<uInt>(size);
  std::uint8_t chunk[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (out.size() > kLimit) status = Z_MEM_ERROR;
    if (status == Z_BUF_ERROR) break;  // input ended before the stream did
  }
  used = size - z.avail_in;
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

// A gzip file as the host reads it: members back to back, nothing after the
// last one.
bool ZlibGunzip(const std::vector<std::uint8_t> &in, std::vector<std::uint8_t> &out) {
  std::size_t at = 0;
  do {
    std::size_t used = 0;
    if (!ZlibOne(in.data() + at, in.size() - at, 31, out, used)) return false;
    at += used;
  } while (at < in.size());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  if (size > (std::size_t{1} << 16)) return 0;
  const std::vector<std::uint8_t> in(bytes, bytes + size);
  std::vector<std::uint8_t> ours, theirs;
  std::string error;

  const bool ourGzip = host::Gunzip(in, ours, error);
  const bool theirGzip = ZlibGunzip(in, theirs);
  if (theirs.size() > kLimit) return 0;
  if (ourGzip != theirGzip || (ourGzip && ours != theirs)) std::abort();

  ours.clear();
  theirs.clear();
  std::size_t used = 0;
  const bool ourZlib = host::ZlibInflate(in, ours, error);
  const bool theirZlib = size >= 6 && ZlibOne(in.data(), in.size(), 15, theirs, used);
  if (theirs.size() > kLimit) return 0;
  if (ourZlib != theirZlib || (ourZlib && ours != theirs)) std::abort();
  return 0;
}
