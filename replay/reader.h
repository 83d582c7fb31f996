// Reads a capture file (capture/format.h) into memory and checks it whole:
// every chunk, record, blob and name, before a single call is replayed, so
// that a damaged, truncated or later-version file is refused with the byte
// offset and what is wrong, and a file that passes can be replayed without
// reading outside what it holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "capture/format.h"

namespace replay {

namespace format = capture::format;

struct Call {
  format::Kind kind;
  std::uint16_t flags;
  std::uint64_t number;      // 1, 2, ... in the order of the calls
  std::uint32_t frame;       // frames presented before it (FinishUpdate calls)
  std::uint64_t fileOffset;  // the file byte where the chunk holding its record starts
  std::uint64_t rawOffset;   // its record's byte in the stream of records
  const std::uint8_t *payload;
  std::uint32_t bytes;
  // False for a call a replay cannot make safely: a DrawMD2 whose list
  // reaches past the frame's vertices (the host's own fault), or one whose
  // host data was too large to capture (an upload's texels, a frame).
  bool replayable = true;
};

// A call's fixed payload.
template <typename Payload>
Payload Fixed(const Call &call) {
  Payload payload;
  std::memcpy(&payload, call.payload, sizeof payload);
  return payload;
}

struct Capture {
  format::FileHeader header{};
  std::vector<std::uint8_t> raw;  // the records, inflated
  std::vector<Call> calls;
  // Each blob's bytes, where its record holds them in `raw`.
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::span<const std::uint8_t>> blobs;
  std::uint32_t frames = 0;       // FinishUpdate calls
  bool ended = false;             // the session's end record is there
  // Set when the file stops short (the game was killed, or crashed): why,
  // and where; the calls up to the last whole record are kept.
  std::string truncation;
  std::uint32_t textureRecords = 0;
  std::uint32_t windows = 0;

  const std::span<const std::uint8_t> *Blob(const format::BlobRef &ref) const {
    const auto found = blobs.find({ref.hash, ref.bytes});
    return found != blobs.end() ? &found->second : nullptr;
  }
};

// What the reader takes for the records inflated and its tables of calls
// and blobs together, at most: 256 MiB and 64 bytes for each byte of the
// file (a real capture takes 6 to 9), and never more than `maxMemoryBytes`
// nor a quarter of the address space. A small file that claims or inflates
// to more (a crafted one) is refused instead of taking memory.
inline constexpr std::uint64_t kMemoryAllowance = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMemoryPerFileByte = 64;

// Checks and reads `size` bytes of a capture file. False with the reason,
// which names the byte offset, in `error`.
bool ReadCapture(const std::uint8_t *bytes, std::size_t size, Capture &capture, std::string &error,
                 std::uint64_t maxMemoryBytes = std::uint64_t{1} << 34);
bool LoadCapture(const std::string &path, Capture &capture, std::string &error);

// The bytes of a texture's host texels as the library reads them at an
// upload (0 for an unknown format, and for a converted one beyond what the
// library converts).
std::uint64_t TexelBytes(std::int32_t format, std::uint32_t width, std::uint32_t height);

// Where a call's record lies: "byte N (record stream byte M): ".
std::string Where(const Call &call);

// One call as a line of text (no line end), with what it handed back.
std::string DumpCall(const Capture &capture, const Call &call);

}  // namespace replay
