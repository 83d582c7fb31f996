// The capture reader (orvane_replay's): any bytes, as a whole file or as a
// stream of records that the target wraps into a valid file of chunks (so
// that mutations reach the records behind the checksums), are read or
// refused with a message naming a byte offset, and every call it keeps lies
// inside what it read and can be printed.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reader.h"

namespace {

namespace fmt = capture::format;

// The records in chunks of at most `chunkBytes`, behind a valid header.
std::vector<std::uint8_t> Wrap(const std::uint8_t *raw, std::size_t size, std::size_t chunkBytes) {
  fmt::FileHeader header{};
  std::memcpy(header.magic, fmt::kMagic, sizeof header.magic);
  header.version = fmt::kVersion;
  header.headerBytes = sizeof header;
  header.pointerBits = 64;
  header.platform = 1;
  header.maxChunkRawBytes = fmt::kMaxChunkRawBytes;
  std::vector<std::uint8_t> file(reinterpret_cast<const std::uint8_t *>(&header),
                                 reinterpret_cast<const std::uint8_t *>(&header) + sizeof header);
  // One stream for every input: a deflate state is costly to set up.
  static z_stream z = [] {
    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK) std::abort();
    return stream;
  }();
  for (std::size_t at = 0; at < size; at += chunkBytes) {
    const std::size_t piece = size - at < chunkBytes ? size - at : chunkBytes;
    std::vector<Bytef> out(deflateBound(&z, static_cast<uLong>(piece)));
    deflateReset(&z);
    z.next_in = const_cast<Bytef *>(raw + at);
    z.avail_in = static_cast<uInt>(piece);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    const uLong stored = z.total_out;
    const fmt::ChunkHeader chunk{fmt::kChunkMagic, static_cast<std::uint32_t>(stored), static_cast<std::uint32_t>(piece),
                                 static_cast<std::uint32_t>(crc32(0, out.data(), static_cast<uInt>(stored)))};
    file.insert(file.end(), reinterpret_cast<const std::uint8_t *>(&chunk),
                reinterpret_cast<const std::uint8_t *>(&chunk) + sizeof chunk);
    file.insert(file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(stored));
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the form: odd, the rest is a file as it is; even,
  // the rest is records, in chunks of 1 + byte / 2 * 512 bytes.
  const std::vector<std::uint8_t> file = bytes[0] & 1 ? std::vector<std::uint8_t>(bytes + 1, bytes + size)
                                                      : Wrap(bytes + 1, size - 1, 1 + std::size_t{bytes[0]} / 2 * 512);
  replay::Capture capture;
  std::string error;
  // A limit within reach of a small input: a few chunks that claim 1 MiB
  // each, or the calls of one chunk of short records.
  if (!replay::ReadCapture(file.data(), file.size(), capture, error, std::uint64_t{4} << 20)) {
    if (error.find("byte ") != 0) std::abort();  // every refusal names its offset first
    return 0;
  }
  const std::uint8_t *begin = capture.raw.data(), *end = begin + capture.raw.size();
  for (const replay::Call &call : capture.calls) {
    if (call.payload < begin || call.bytes > static_cast<std::size_t>(end - call.payload)) std::abort();
    if (replay::DumpCall(capture, call).empty()) std::abort();
  }
  return 0;
}
