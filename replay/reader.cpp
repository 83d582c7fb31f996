/*
 * Turns the bytes of a capture file into a Capture: one buffer of inflated records, with a list of
 * calls and a table of blobs that point into it. ReadCapture checks the file header, adds up what
 * the chunks claim and then inflates them one after another into capture.raw; Parser::Records
 * walks that buffer and files each record that passes Check. The buffer must not move once Records
 * has begun, or the payload pointers and blob views would dangle. A file that breaks off is kept
 * up to its last whole record with a note in truncation, while damage in whole data is an error.
 */
#include "reader.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

namespace replay {

namespace {

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

std::string At(std::uint64_t offset) { return "byte " + std::to_string(offset) + ": "; }

std::string TooMuchMemory(std::uint64_t limit, std::size_t fileBytes) {
  return "the records would take more than " + std::to_string(limit) + " bytes of memory, the limit for a file of " +
         std::to_string(fileBytes) + " bytes";
}

// What an entry of the blob table takes besides the blob's bytes, which
// stay in the records: its key, its view and the tree's links.
constexpr std::uint64_t kBlobEntryBytes =
    sizeof(std::pair<const std::pair<std::uint64_t, std::uint32_t>, std::span<const std::uint8_t>>) + 4 * sizeof(void *);

// Where a byte of the record stream lies in the file: the start of its chunk.
struct ChunkPlace {
  // Rises strictly from chunk to chunk, since a chunk without raw bytes is refused; the search in
  // FileOffset relies on that order.
  std::uint64_t rawStart;
  std::uint64_t fileOffset;
};

// Works in one pass: a blob, texture record or window must have appeared by the time a call refers
// to it. The counts in capture_ therefore mean what has been seen so far, not totals.
class Parser {
 public:
  Parser(Capture &capture, const std::vector<ChunkPlace> &chunks, std::uint64_t limit, std::size_t fileBytes)
      : capture_(capture), chunks_(chunks), limit_(limit), fileBytes_(fileBytes) {}

  // False with `error` set at the first fault.
  bool Records(std::string &error);

 private:
  std::uint64_t FileOffset(std::uint64_t raw) const {
    // Finds the first chunk that starts after the byte and steps back one. With chunks starting at
    // 0, 100 and 250, bytes 100 and 249 both belong to the second.
    const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), raw,
                                        [](std::uint64_t value, const ChunkPlace &chunk) { return value < chunk.rawStart; });
    return after == chunks_.begin() ? sizeof(format::FileHeader) : (after - 1)->fileOffset;
  }
  // Gives both places, because a byte inside a compressed chunk has no file offset of its own.
  std::string Where(std::uint64_t raw) const {
    return "byte " + std::to_string(FileOffset(raw)) + " (record stream byte " + std::to_string(raw) + "): ";
  }
  bool Check(Call &call, std::string &why);
  bool CheckBlob(const format::BlobRef &ref, const char *what, std::string &why) const;
  bool CheckLink(std::uint32_t link, std::string &why) const;
  bool CheckCommands(Call &call, const format::DrawMD2Call &md2, std::string &why) const;

  Capture &capture_;
  const std::vector<ChunkPlace> &chunks_;
  const std::uint64_t limit_;  // for the records and the tables of calls and blobs
  const std::size_t fileBytes_;
};

// The table holds the blobs met so far, so a reference to one further on fails like a reference to
// none.
bool Parser::CheckBlob(const format::BlobRef &ref, const char *what, std::string &why) const {
  if (capture_.Blob(ref) != nullptr) return true;
  why = std::string(what) + " names blob " + Hex(ref.hash) + " of " + std::to_string(ref.bytes) +
        " bytes, which the file does not hold before it";
  return false;
}

// Check raises textureRecords before it comes here, so a link may name the very record of its
// call: once record 5 is passed, 5 is accepted and 6 is not.
bool Parser::CheckLink(std::uint32_t link, std::string &why) const {
  if (link == format::kUnknownLink || link <= capture_.textureRecords) return true;
  why = "a cacheNext names texture record " + std::to_string(link) + " before it was passed";
  return false;
}

// The list must be whole inside its blob; a vertex index outside the frame's
// vertices makes the call one that is not replayed.
bool Parser::CheckCommands(Call &call, const format::DrawMD2Call &md2, std::string &why) const {
  // The lookup is used without a null test: Check calls this only after CheckBlob has found both
  // blobs.
  const std::span<const std::uint8_t> blob = *capture_.Blob(md2.commands);
  const std::size_t words = blob.size() / 4;
  if (blob.size() % 4 != 0 || words == 0) {
    why = "DrawMD2's command list is not a whole number of words";
    return false;
  }
  // This equality is what makes the index test below enough: an index under vertexCount then lies
  // inside the vertex blob. The product is taken in 64 bits, so a large count cannot wrap into a
  // match.
  if (md2.vertexCount * std::uint64_t{format::kModelVertexBytes} != md2.vertices.bytes) {
    why = "DrawMD2's frame holds " + std::to_string(md2.vertices.bytes) + " bytes for " +
          std::to_string(md2.vertexCount) + " vertices";
    return false;
  }
  std::size_t at = 0;
  const auto word = [&](std::size_t index) {
    std::int32_t value;
    std::memcpy(&value, blob.data() + index * 4, 4);
    return value;
  };
  // A list is groups of a count and its entries, closed by a 0. For the count 2, six words and a
  // 0, at goes from 0 to 1, to 7 and to 8, which must be the number of words.
  for (;;) {
    if (at >= words) {
      why = "DrawMD2's command list has no terminating 0";
      return false;
    }
    const std::int32_t count = word(at++);
    if (count == 0) break;
    // The number of entries is the count without its sign. Negating in unsigned 64 bits also works
    // for -2147483648, whose positive value does not fit in an int32.
    const std::uint64_t entries = count > 0 ? static_cast<std::uint64_t>(count) : 0u - static_cast<std::uint64_t>(static_cast<std::int64_t>(count));
    // An entry is three words, so a count of 4 needs 12 more. With at most 2147483648 entries the
    // product stays within 64 bits.
    if (entries * 3 > words - at) {
      why = "DrawMD2's command list runs past its end";
      return false;
    }
    for (std::uint64_t i = 0; i < entries; ++i) {
      // The vertex index is the third word of an entry. A bad one does not end the scan, since the
      // rest of the list must still prove whole.
      const std::int32_t index = word(at + static_cast<std::size_t>(i * 3 + 2));
      if (index < 0 || static_cast<std::uint32_t>(index) >= md2.vertexCount) call.replayable = false;
    }
    at += static_cast<std::size_t>(entries * 3);
  }
  if (at != words) {
    why = "DrawMD2's command list goes on after its terminating 0";
    return false;
  }
  return true;
}

// Goes over the record twice: first its length must match exactly what its fixed part and counts
// call for, then its content is checked, which may read the payload because of the first pass.
// Records has already made sure that the fixed part is there.
bool Parser::Check(Call &call, std::string &why) {
  using format::Kind;
  const int fixed = format::FixedBytes(call.kind);
  std::uint64_t expected = static_cast<std::uint64_t>(fixed);
  switch (call.kind) {
    case Kind::kDrawPolygon: {
      const auto polygon = Fixed<format::DrawPolygonCall>(call);
      // Without the flag the count still tells what the host passed, but no vertices follow in the
      // payload.
      if (call.flags & format::kVerticesCaptured) expected += std::uint64_t{polygon.count} * sizeof(format::PolygonVertex);
      break;
    }
    case Kind::kGetModeList: {
      const auto list = Fixed<format::GetModeListCall>(call);
      if (list.entries > format::kMaxModes) {
        why = "GetModeList holds " + std::to_string(list.entries) + " modes, more than 32";
        return false;
      }
      expected += list.entries * std::uint64_t{sizeof(format::ModeRecord)};
      break;
    }
    case Kind::kBlob:
      expected += Fixed<format::BlobRecord>(call).ref.bytes;
      break;
    default:
      break;
  }
  if (call.bytes != expected) {
    why = "a " + std::string(format::CallName(call.kind) ? format::CallName(call.kind) : "blob or end") + " record of " +
          std::to_string(call.bytes) + " bytes (" + std::to_string(expected) + " expected)";
    return false;
  }
  switch (call.kind) {
    case Kind::kBlob: {
      const format::BlobRef ref = Fixed<format::BlobRecord>(call).ref;
      const std::uint8_t *bytes = call.payload + sizeof(format::BlobRecord);
      // The size is tested first, so nothing over the limit is hashed.
      if (ref.bytes > format::kMaxBlobBytes || format::ContentHash(bytes, ref.bytes) != ref.hash) {
        why = "blob " + Hex(ref.hash) + " does not hold the content its name says";
        return false;
      }
      // The entry is a view into capture_.raw, not a copy.
      capture_.blobs.emplace(std::make_pair(ref.hash, ref.bytes), std::span<const std::uint8_t>(bytes, ref.bytes));
      return true;
    }
    case Kind::kDrawMD2: {
      const auto md2 = Fixed<format::DrawMD2Call>(call);
      const bool commands = call.flags & format::kCommandsCaptured, vertices = call.flags & format::kFrameVerticesCaptured;
      if (commands && !CheckBlob(md2.commands, "DrawMD2's command list", why)) return false;
      if (vertices && !CheckBlob(md2.vertices, "DrawMD2's frame", why)) return false;
      if (commands != vertices) call.replayable = false;  // one of them was too large to capture
      return !(commands && vertices) || CheckCommands(call, md2, why);
    }
    case Kind::kSetTexture: {
      if (call.flags & format::kRecordNull) return true;
      const auto texture = Fixed<format::SetTextureCall>(call);
      // A new texture record must take the next number: after 4 the numbers 1 to 5 pass and 6 does
      // not. This also keeps the player's list from growing by more than one record for each call.
      if (texture.record == 0 || texture.record > capture_.textureRecords + 1) {
        why = "SetTexture names texture record " + std::to_string(texture.record) + " out of order";
        return false;
      }
      if (texture.record > capture_.textureRecords) capture_.textureRecords = texture.record;
      if (!CheckLink(texture.cacheNext, why) || !CheckLink(texture.nextAfter, why)) return false;
      // A call without texels stays replayable if it had none to upload: the record already has a
      // name, its data was null, or TexelBytes gives 0 for it.
      if (!(call.flags & format::kTexelsCaptured)) {
        // An upload whose texels were too large to capture.
        if (texture.textureName == 0 && !(call.flags & format::kDataNull) &&
            TexelBytes(texture.format, texture.width, texture.height) != 0)
          call.replayable = false;
        return true;
      }
      if (!CheckBlob(texture.texels, "SetTexture's texels", why)) return false;
      // The match is exact, so reading as many bytes as the format and sides call for stays inside
      // the blob.
      if (texture.texels.bytes != TexelBytes(texture.format, texture.width, texture.height)) {
        why = "SetTexture's texels are " + std::to_string(texture.texels.bytes) + " bytes for a " +
              std::to_string(texture.width) + "x" + std::to_string(texture.height) + " texture of format " +
              std::to_string(texture.format);
        return false;
      }
      return true;
    }
    case Kind::kSetMode: {
      const auto mode = Fixed<format::SetModeCall>(call);
      // Windows are numbered like texture records, but 0 is allowed and means none. The limit of
      // 64 also bounds how many the player opens.
      if (mode.window > capture_.windows + 1 || mode.window > 64) {
        why = "SetMode names window " + std::to_string(mode.window) + " out of order";
        return false;
      }
      if (mode.window > capture_.windows) capture_.windows = mode.window;
      return true;
    }
    case Kind::kGetModeList: {
      const auto list = Fixed<format::GetModeListCall>(call);
      for (std::uint32_t i = 0; i < list.entries; ++i) {
        format::ModeRecord mode;
        std::memcpy(&mode, call.payload + sizeof list + i * sizeof mode, sizeof mode);
        // The player prints the name as a string, so it must end inside its field.
        if (mode.next > list.entries || mode.name[format::kModeNameBytes - 1] != '\0') {
          why = "GetModeList's mode " + std::to_string(i + 1) + " is damaged";
          return false;
        }
      }
      return true;
    }
    default:
      return true;
  }
}

// Leaving the loop by break means the stream stopped inside a record, and what came before is
// kept; returning false means damage. The position moves on only past a whole record that passed
// its checks, so after a break it marks the start of the incomplete one.
bool Parser::Records(std::string &error) {
  const std::vector<std::uint8_t> &raw = capture_.raw;
  std::uint64_t at = 0;
  std::uint64_t number = 0;
  std::uint64_t tables = 0;  // bytes of the call and blob tables
  while (at < raw.size()) {
    if (capture_.ended) {
      error = Where(at) + "records after the end of the session";
      return false;
    }
    format::RecordHeader header;
    if (raw.size() - at < sizeof header) break;
    std::memcpy(&header, raw.data() + at, sizeof header);
    const auto kind = static_cast<format::Kind>(header.kind);
    if (format::FixedBytes(kind) < 0) {
      error = Where(at) + "unknown record kind " + std::to_string(header.kind);
      return false;
    }
    // Tested before the cut-short case below, so that an impossible size counts as damage and not
    // as a truncated file.
    if (header.bytes < static_cast<std::uint32_t>(format::FixedBytes(kind))) {
      error = Where(at) + "a record of " + std::to_string(header.bytes) + " bytes, shorter than its kind's " +
              std::to_string(format::FixedBytes(kind));
      return false;
    }
    // The header is known to fit, so the subtraction cannot go below zero.
    if (raw.size() - at - sizeof header < header.bytes) break;  // cut short: the capture stopped here
    if (kind != format::Kind::kEnd) {
      // Small records can take more room in the tables than in the stream, so each is charged
      // before it is filed. With a limit of 1000 and 900 raw bytes, the tables may take 100.
      tables += kind == format::Kind::kBlob ? kBlobEntryBytes : sizeof(Call);
      if (raw.size() + tables > limit_) {
        error = Where(at) + TooMuchMemory(limit_, fileBytes_);
        return false;
      }
    }
    Call call{kind, header.flags, 0, capture_.frames, FileOffset(at), at, raw.data() + at + sizeof header, header.bytes};
    std::string why;
    if (!Check(call, why)) {
      error = Where(at) + why;
      return false;
    }
    at += sizeof header + header.bytes;
    if (kind == format::Kind::kBlob) continue;
    if (kind == format::Kind::kEnd) {
      capture_.ended = true;
      continue;
    }
    // Calls count from 1; blobs and the end record take no number.
    call.number = ++number;
    capture_.calls.push_back(call);
    // Raised after the call is filed, so a FinishUpdate belongs to the frame it ends.
    if (kind == format::Kind::kFinishUpdate) ++capture_.frames;
  }
  if (at < raw.size()) {
    capture_.truncation = Where(at) + "the last record is cut short";
    // Making the vector smaller does not move its buffer, so the pointers and views handed out
    // stay valid; none of them reaches into the part cut off.
    capture_.raw.resize(static_cast<std::size_t>(at));
  }
  return true;
}

bool Inflate(const std::uint8_t *stored, std::uint32_t storedBytes, std::uint8_t *out, std::uint32_t rawBytes) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  // The cast is for zlib's interface, whose input pointer is not const by default; inflate only
  // reads from it.
  z.next_in = const_cast<Bytef *>(stored);
  z.avail_in = storedBytes;
  z.next_out = out;
  z.avail_out = rawBytes;
  const int result = inflate(&z, Z_FINISH);
  // All three must hold: the stream ended, used up its input and filled the output. For a claim of
  // 100 bytes, a stream of 99 leaves room over and one of 101 does not reach its end.
  const bool whole = result == Z_STREAM_END && z.avail_in == 0 && z.avail_out == 0;
  inflateEnd(&z);
  return whole;
}

// The raw bytes that the whole chunks claim, in file order, up to the first
// that is not whole or not within the limits (which the read then reports),
// or up to the one that would pass `limit`: then `passing` is its offset.
struct Claim {
  std::uint64_t rawBytes = 0;
  // 0 means that the limit was not passed; no chunk can lie there, since the file header does.
  std::size_t passing = 0;
};

// Used by the count and by the read, so both judge a chunk alike.
bool ChunkWithinLimits(const format::ChunkHeader &chunk, const format::FileHeader &header) {
  return chunk.rawBytes != 0 && chunk.rawBytes <= header.maxChunkRawBytes && chunk.storedBytes != 0 &&
         chunk.storedBytes <= format::kMaxChunkStoredBytes;
}

Claim ClaimedRawBytes(const std::uint8_t *bytes, std::size_t size, const format::FileHeader &header, std::uint64_t limit) {
  Claim claim;
  // The caller has checked that the file holds its header, and at passes only chunks that fit, so
  // size - at does not wrap.
  for (std::size_t at = sizeof header; size - at >= sizeof(format::ChunkHeader);) {
    format::ChunkHeader chunk;
    std::memcpy(&chunk, bytes + at, sizeof chunk);
    if (chunk.magic != format::kChunkMagic || !ChunkWithinLimits(chunk, header) ||
        size - at - sizeof chunk < chunk.storedBytes)
      break;
    // Reaching the limit exactly is allowed: at 900 of 1000 a chunk of 100 is counted and one of
    // 101 is not.
    if (claim.rawBytes + chunk.rawBytes > limit) {
      claim.passing = at;
      break;
    }
    claim.rawBytes += chunk.rawBytes;
    at += sizeof chunk + chunk.storedBytes;
  }
  return claim;
}

std::uint64_t MemoryLimit(std::size_t fileBytes, std::uint64_t maxMemoryBytes) {
  // A quarter of the size_t range leaves room for the later sums and casts to size_t.
  std::uint64_t limit = std::min<std::uint64_t>(maxMemoryBytes, std::numeric_limits<std::size_t>::max() / 4);
  // The limit grows with the file up to the maximum. With an allowance of 100, 10 for each file
  // byte and a maximum of 1000, a file of 50 bytes gets 600 and one of 90 or more gets 1000.
  // Dividing first avoids a product that could overflow, and the inner min keeps a maximum below
  // the allowance from wrapping.
  if (fileBytes < (limit - std::min(limit, kMemoryAllowance)) / kMemoryPerFileByte)
    limit = kMemoryAllowance + kMemoryPerFileByte * fileBytes;
  return limit;
}

}  // namespace

// Takes the offsets stored in the call, so the player can place an error without the table of
// chunks.
std::string Where(const Call &call) {
  return "byte " + std::to_string(call.fileOffset) + " (record stream byte " + std::to_string(call.rawOffset) + "): ";
}

// A result of 0 means that no texels are expected for this format or size. A texture of 64 by 32
// takes 2048 bytes in format 5, 8192 in format 6 and 4096 in formats 13 and 14. The bound of 16384
// by 16384 is on the area, so 32768 by 8192 still passes.
std::uint64_t TexelBytes(std::int32_t format, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t texels = std::uint64_t{width} * height;
  switch (format) {
    case 5:  // TEX_PALETTED
      return texels <= std::uint64_t{16384} * 16384 ? texels : 0;
    case 6:  // TEX_RGBA, given to the GL as it is
      return texels * 4;
    case 13:  // TEX_LUMINANCE_ALPHA
    case 14:  // TEX_PALETTED_ALPHA
      return texels <= std::uint64_t{16384} * 16384 ? texels * 2 : 0;
    default:
      return 0;
  }
}

bool ReadCapture(const std::uint8_t *bytes, std::size_t size, Capture &capture, std::string &error,
                 std::uint64_t maxMemoryBytes) {
  // Nothing of an earlier read stays behind. After a failure capture may hold part of the new
  // file.
  capture = Capture{};
  if (size < sizeof(format::FileHeader)) {
    error = At(size) + "the file ends inside its header (" + std::to_string(size) + " of " +
            std::to_string(sizeof(format::FileHeader)) + " bytes): not a whole capture";
    return false;
  }
  std::memcpy(&capture.header, bytes, sizeof capture.header);
  const format::FileHeader &header = capture.header;
  if (std::memcmp(header.magic, format::kMagic, sizeof header.magic) != 0) {
    error = At(0) + "not a capture file (no capture signature)";
    return false;
  }
  // Version 1 up to the current one is accepted.
  if (header.version > format::kVersion || header.version == 0) {
    error = At(8) + "format version " + std::to_string(header.version) + "; this program reads version " +
            std::to_string(format::kVersion) + (header.version > format::kVersion ? " (a later library wrote it)" : "");
    return false;
  }
  if (header.headerBytes != sizeof header) {
    error = At(12) + "a damaged file header";
    return false;
  }
  if (header.maxChunkRawBytes == 0 || header.maxChunkRawBytes > format::kMaxChunkRawBytes) {
    error = At(offsetof(format::FileHeader, maxChunkRawBytes)) + "chunks of up to " +
            std::to_string(header.maxChunkRawBytes) + " raw bytes, not 1 to the format's " +
            std::to_string(format::kMaxChunkRawBytes);
    return false;
  }
  // What the chunks claim is known before any is inflated: a file that
  // claims more than its size allows is refused without taking it, and the
  // records are taken at once, at their size.
  const std::uint64_t limit = MemoryLimit(size, maxMemoryBytes);
  const Claim claim = ClaimedRawBytes(bytes, size, header, limit);
  if (claim.passing != 0) {
    error = At(claim.passing) + TooMuchMemory(limit, size);
    return false;
  }
  // With the whole sum reserved, the resizes below do not reallocate, so there are never two
  // copies of the records at once.
  capture.raw.reserve(static_cast<std::size_t>(claim.rawBytes));
  std::vector<ChunkPlace> chunks;
  std::size_t at = sizeof header;
  while (at < size) {
    format::ChunkHeader chunk;
    if (size - at < sizeof chunk) {
      // The chunks read so far are still parsed.
      capture.truncation = At(at) + "the file ends inside a chunk header";
      break;
    }
    std::memcpy(&chunk, bytes + at, sizeof chunk);
    if (chunk.magic != format::kChunkMagic) {
      error = At(at) + "not a chunk (no chunk signature)";
      return false;
    }
    if (!ChunkWithinLimits(chunk, header)) {
      error = At(at) + "a chunk of " + std::to_string(chunk.storedBytes) + " stored and " +
              std::to_string(chunk.rawBytes) + " raw bytes, beyond the limits";
      return false;
    }
    if (size - at - sizeof chunk < chunk.storedBytes) {
      capture.truncation = At(at) + "the file ends inside a chunk";
      break;
    }
    const std::uint8_t *stored = bytes + at + sizeof chunk;
    // The checksum covers the compressed bytes and is tested before they are inflated. The chunk
    // is whole here, so a mismatch is an error, not a truncation.
    if (static_cast<std::uint32_t>(crc32(0, stored, chunk.storedBytes)) != chunk.crc) {
      error = At(at) + "the chunk's bytes do not match its checksum";
      return false;
    }
    // Noted before the resize, while the size of raw is still the start of this chunk; the file
    // offset is that of its header.
    chunks.push_back({capture.raw.size(), at});
    const std::size_t rawStart = capture.raw.size();
    capture.raw.resize(rawStart + chunk.rawBytes);
    if (!Inflate(stored, chunk.storedBytes, capture.raw.data() + rawStart, chunk.rawBytes)) {
      error = At(at) + "the chunk does not inflate to its " + std::to_string(chunk.rawBytes) + " bytes";
      return false;
    }
    at += sizeof chunk + chunk.storedBytes;
  }
  // Records writes its own note when the stream stops inside a record. If the file itself broke
  // off, that is the cause, so its note is put back.
  const std::string fileTruncation = capture.truncation;
  if (!Parser(capture, chunks, limit, size).Records(error)) return false;
  if (!fileTruncation.empty()) capture.truncation = fileTruncation;
  // All records may be whole and the end record still be absent. That counts as cut short too, and
  // the player then leaves out the unfinished last frame.
  if (capture.truncation.empty() && !capture.ended) capture.truncation = At(size) + "the file ends without the end of the session";
  return true;
}

bool LoadCapture(const std::string &path, Capture &capture, std::string &error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  // The file's bytes can go when this returns, because the capture points into its own inflated
  // buffer and not into them.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!ReadCapture(bytes.data(), bytes.size(), capture, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace replay
