// The capture file: what a session recorded at the exports looks like on
// disk. The same layout on every build (32- and 64-bit, Linux and Windows):
// fixed-size little-endian fields at the offsets checked below, no pointers.
// docs/capture-format.md describes it for readers in other languages; this
// header is shared by the library's writer and orvane_replay's reader.
//
//   file    = FileHeader, then chunks until the end of the file
//   chunk   = ChunkHeader, then `storedBytes` of one zlib stream that
//             inflates to exactly `rawBytes`
//   stream  = the chunks' raw bytes one after another: records, each a
//             RecordHeader and `bytes` of payload. A record may continue
//             in the next chunk.
//
// Every call record is written when its call has returned: the arguments as
// the host passed them, the host memory the call read, and what it handed
// back. Large host data (texels, MD2 command lists and frame vertices) goes
// into Blob records, each distinct content once, named by its ContentHash
// and length; a call names the blob, which comes before it in the stream.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace capture::format {

static_assert(std::endian::native == std::endian::little, "the records are written as the machine holds them");

inline constexpr char kMagic[8] = {'O', 'R', 'V', 'C', 'A', 'P', 'T', '\x1A'};
// Readers refuse files of a later version; a version adds kinds or fields
// only by raising this number.
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::uint32_t kChunkMagic = 0x4B4E4843;  // "CHNK"
// A chunk's raw bytes are 1 to this many; its stored bytes at most
// kMaxChunkStoredBytes (zlib's bound for the raw size, rounded up).
inline constexpr std::uint32_t kMaxChunkRawBytes = 1u << 20;
inline constexpr std::uint32_t kMaxChunkStoredBytes = kMaxChunkRawBytes + (1u << 16);
// A blob holds at most this many bytes; larger host data is not captured
// (the call says so) rather than written.
inline constexpr std::uint32_t kMaxBlobBytes = 1u << 30;
// The mode list a GetModeList record holds.
inline constexpr std::uint32_t kMaxModes = 32;
inline constexpr std::uint32_t kModeNameBytes = 16;

enum class Platform : std::uint16_t { kLinux = 1, kWindows = 2 };

struct FileHeader {
  char magic[8];
  std::uint32_t version;
  std::uint32_t headerBytes;     // sizeof(FileHeader)
  std::uint32_t libraryVersion;  // major << 16 | minor of the library that wrote it
  std::uint16_t pointerBits;     // 32 or 64: the build that wrote it
  std::uint16_t platform;        // Platform
  std::uint32_t maxChunkRawBytes;
  std::uint32_t reserved;        // 0
};

struct ChunkHeader {
  std::uint32_t magic;        // kChunkMagic
  std::uint32_t storedBytes;  // 1 to kMaxChunkStoredBytes
  std::uint32_t rawBytes;     // 1 to kMaxChunkRawBytes
  std::uint32_t crc;          // CRC-32 (zlib's) of the stored bytes
};

// Record kinds: the 17 exports by their ordinal, then the mode-set callback,
// the blobs and the end of the session.
enum class Kind : std::uint16_t {
  kClearBuffer = 1,
  kClearMipMapCache,
  kClipRect,
  kDraw2DLine,
  kDrawMD2,
  kDrawPolygon,
  kFinishUpdate,
  kGetModeList,
  kGetTextureUsed,
  kInit,
  kReadRect,
  kSetBlend,
  kSetPalette,
  kSetSpecialState,
  kSetTexture,
  kSetTransform,
  kShutdown,
  kSetMode,
  kBlob = 64,
  kEnd,
};

struct RecordHeader {
  std::uint16_t kind;   // Kind
  std::uint16_t flags;  // the kind's k*Null / k*Captured bits
  std::uint32_t bytes;  // payload bytes after this header
};

// A blob's name: its content hash and its length.
struct BlobRef {
  std::uint64_t hash;
  std::uint32_t bytes;
  std::uint32_t reserved;  // 0
};

// ---- Payloads, one per kind ------------------------------------------------------
// Null pointer arguments are flag bits of the record header; a field read
// through a null pointer is written as 0.

struct ClearBufferCall {  // flags: kColorNull
  std::uint32_t clearColor;
  std::uint32_t clearDepth;
  float color[4];
};

struct ClipRectCall {
  std::int32_t minX, minY, maxX, maxY;
  float nearDistance;
};

struct Draw2DLineCall {  // flags: kFromNull, kToNull
  float fromX, fromY, toX, toY;
  std::uint32_t color;
};

// The command list runs to its terminating 0 (every word of it, the 0
// included); the frame's vertices are those the list reaches, 0 to its
// highest index, 24 bytes each as the host holds them (x, y, z and the
// host's three words). Blobs without kCommandsCaptured /
// kFrameVerticesCaptured were not read (a null pointer) or too large.
struct DrawMD2Call {  // flags: kCommandsNull, kFrameNull, kFrameVerticesNull, kPlaceNull,
                    //        kCommandsCaptured, kFrameVerticesCaptured
  BlobRef commands;
  BlobRef vertices;
  std::uint32_t vertexCount;
  std::uint32_t frameHost[4];
  float place[5];  // x, y, z, angleX, angleY
};

// Followed by the `count` vertices as the host passed them when
// kVerticesCaptured: 6 floats each, x, y, the host's word, z, s, t.
struct DrawPolygonCall {  // flags: kSurfaceNull, kVerticesNull, kVerticesCaptured
  std::uint32_t count;
  std::uint32_t flags;
  std::uint8_t surface[4];  // red, green, blue, alpha
};
struct PolygonVertex {
  float x, y, reserved, z, s, t;
};

struct FinishUpdateCall {
  std::int32_t argument;
  std::uint32_t reserved;
  std::uint64_t microseconds;  // since the capture started, when the call was made
};

// Followed by `entries` ModeRecord, the list as the host received it.
struct GetModeListCall {  // flags: kFirstModeNull, kCountNull, kListNull
  std::int32_t count;
  std::uint32_t entries;
};
struct ModeRecord {
  std::int32_t width, height, rowBytes, bytesPerPixel;
  std::int32_t reserved6, reserved7, reserved8, reserved10;
  std::uint32_t next;                // index + 1 of the entry `next` points to; 0 null
  std::uint32_t setModeNull;         // 1 when the entry has no callback
  char name[kModeNameBytes];         // NUL-padded; cut at 15 characters
};

struct GetTextureUsedCall {
  std::int32_t result;
};

struct InitCall {
  std::int32_t argument;
  std::int32_t result;
};

// `checksum` is the ContentHash of the width * height pixels the call left
// in the host's array (kPixelsCaptured), as little-endian 16-bit words.
struct ReadRectCall {  // flags: kDestinationNull, kPixelsCaptured
  std::int32_t x, y, width, height, reserved;
  std::uint32_t pad;
  std::uint64_t checksum;
};

struct SetBlendCall {
  std::uint32_t flags;
};

struct SetPaletteCall {  // flags: kPaletteNull, kGammaNull
  std::uint8_t gamma[3];
  std::uint8_t pad;
  std::uint8_t palette[256 * 4];  // red, green, blue, alpha
};

struct SetSpecialStateCall {
  std::uint32_t id;
  std::int32_t value;
};

// Texture records are named by the order in which the host first passed
// them (1, 2, ...), and their cacheNext by that name (kNoLink for null,
// kUnknownLink for a pointer to no record passed before). The texels are a
// blob when the call read them (kTexelsCaptured): at an upload.
inline constexpr std::uint32_t kNoLink = 0;
inline constexpr std::uint32_t kUnknownLink = 0xFFFFFFFFu;
struct SetTextureCall {  // flags: kRecordNull, kDataNull, kTexelsCaptured
  std::uint32_t record;
  std::int32_t format;
  std::uint8_t flags;
  std::uint8_t hostFlags[3];
  std::uint16_t height;
  std::uint16_t width;
  std::uint32_t textureName;  // as the host passed it
  std::uint32_t cacheNext;    // as the host passed it
  std::uint32_t host[5];      // host0, host1, host2, host8, host9
  std::uint32_t nameAfter;
  std::uint32_t nextAfter;
  std::uint32_t reserved;     // 0
  BlobRef texels;
};

struct SetTransformCall {  // flags: kTransformNull
  float transform[5];
};

// The host's record word by word (host0 ... bytesPerPixel), its window as
// the order in which the host first named it (1, 2, ...; 0 a null handle).
struct SetModeCall {  // flags: kVideoNull
  std::int32_t words[12];
  std::uint32_t window;
  std::int32_t result;
  std::int32_t host1After;
  std::int32_t host7After;
};

// Followed by `ref.bytes` bytes.
struct BlobRecord {
  BlobRef ref;
};

// The last record of a session that ended with the library's unload.
struct EndRecord {
  std::uint64_t calls;
  std::uint32_t frames;
  std::uint32_t reserved;
};

// Flag bits, by the kinds that use them.
inline constexpr std::uint16_t kColorNull = 1;          // ClearBuffer
inline constexpr std::uint16_t kFromNull = 1, kToNull = 2;  // Draw2DLine
inline constexpr std::uint16_t kCommandsNull = 1, kFrameNull = 2, kFrameVerticesNull = 4, kPlaceNull = 8,
                               kCommandsCaptured = 16, kFrameVerticesCaptured = 32;  // DrawMD2
inline constexpr std::uint16_t kSurfaceNull = 1, kVerticesNull = 2, kVerticesCaptured = 4;  // DrawPolygon
inline constexpr std::uint16_t kFirstModeNull = 1, kCountNull = 2, kListNull = 4;        // GetModeList
inline constexpr std::uint16_t kDestinationNull = 1, kPixelsCaptured = 2;                 // ReadRect
inline constexpr std::uint16_t kPaletteNull = 1, kGammaNull = 2;                         // SetPalette
inline constexpr std::uint16_t kRecordNull = 1, kDataNull = 2, kTexelsCaptured = 4;      // SetTexture
inline constexpr std::uint16_t kTransformNull = 1;                                       // SetTransform
inline constexpr std::uint16_t kVideoNull = 1;                                           // SetMode

// ---- One layout for every build ---------------------------------------------------
static_assert(sizeof(FileHeader) == 32 && offsetof(FileHeader, version) == 8 && offsetof(FileHeader, pointerBits) == 20 &&
              offsetof(FileHeader, maxChunkRawBytes) == 24);
static_assert(sizeof(ChunkHeader) == 16 && offsetof(ChunkHeader, crc) == 12);
static_assert(sizeof(RecordHeader) == 8 && offsetof(RecordHeader, bytes) == 4);
static_assert(sizeof(BlobRef) == 16 && offsetof(BlobRef, bytes) == 8);
static_assert(sizeof(ClearBufferCall) == 24 && offsetof(ClearBufferCall, color) == 8);
static_assert(sizeof(ClipRectCall) == 20 && offsetof(ClipRectCall, nearDistance) == 16);
static_assert(sizeof(Draw2DLineCall) == 20 && offsetof(Draw2DLineCall, color) == 16);
static_assert(sizeof(DrawMD2Call) == 72 && offsetof(DrawMD2Call, vertices) == 16 &&
              offsetof(DrawMD2Call, vertexCount) == 32 && offsetof(DrawMD2Call, frameHost) == 36 &&
              offsetof(DrawMD2Call, place) == 52);
static_assert(sizeof(DrawPolygonCall) == 12 && offsetof(DrawPolygonCall, surface) == 8);
static_assert(sizeof(PolygonVertex) == 24 && offsetof(PolygonVertex, z) == 12);
inline constexpr std::uint32_t kModelVertexBytes = 24;
static_assert(sizeof(FinishUpdateCall) == 16 && offsetof(FinishUpdateCall, microseconds) == 8);
static_assert(sizeof(GetModeListCall) == 8);
static_assert(sizeof(ModeRecord) == 56 && offsetof(ModeRecord, next) == 32 && offsetof(ModeRecord, name) == 40);
static_assert(sizeof(GetTextureUsedCall) == 4 && sizeof(InitCall) == 8 && sizeof(SetBlendCall) == 4);
static_assert(sizeof(ReadRectCall) == 32 && offsetof(ReadRectCall, checksum) == 24);
static_assert(sizeof(SetPaletteCall) == 1028 && offsetof(SetPaletteCall, palette) == 4);
static_assert(sizeof(SetSpecialStateCall) == 8);
static_assert(sizeof(SetTextureCall) == 72 && offsetof(SetTextureCall, flags) == 8 && offsetof(SetTextureCall, height) == 12 &&
              offsetof(SetTextureCall, textureName) == 16 && offsetof(SetTextureCall, host) == 24 &&
              offsetof(SetTextureCall, nameAfter) == 44 && offsetof(SetTextureCall, texels) == 56);
static_assert(sizeof(SetTransformCall) == 20);
static_assert(sizeof(SetModeCall) == 64 && offsetof(SetModeCall, window) == 48 && offsetof(SetModeCall, host7After) == 60);
static_assert(sizeof(BlobRecord) == 16 && sizeof(EndRecord) == 16 && offsetof(EndRecord, frames) == 8);

// The payload size of each fixed part, by kind (0: a kind without payload;
// -1: not a kind of this version).
constexpr int FixedBytes(Kind kind) {
  switch (kind) {
    case Kind::kClearBuffer: return sizeof(ClearBufferCall);
    case Kind::kClearMipMapCache: return 0;
    case Kind::kClipRect: return sizeof(ClipRectCall);
    case Kind::kDraw2DLine: return sizeof(Draw2DLineCall);
    case Kind::kDrawMD2: return sizeof(DrawMD2Call);
    case Kind::kDrawPolygon: return sizeof(DrawPolygonCall);
    case Kind::kFinishUpdate: return sizeof(FinishUpdateCall);
    case Kind::kGetModeList: return sizeof(GetModeListCall);
    case Kind::kGetTextureUsed: return sizeof(GetTextureUsedCall);
    case Kind::kInit: return sizeof(InitCall);
    case Kind::kReadRect: return sizeof(ReadRectCall);
    case Kind::kSetBlend: return sizeof(SetBlendCall);
    case Kind::kSetPalette: return sizeof(SetPaletteCall);
    case Kind::kSetSpecialState: return sizeof(SetSpecialStateCall);
    case Kind::kSetTexture: return sizeof(SetTextureCall);
    case Kind::kSetTransform: return sizeof(SetTransformCall);
    case Kind::kShutdown: return 0;
    case Kind::kSetMode: return sizeof(SetModeCall);
    case Kind::kBlob: return sizeof(BlobRecord);
    case Kind::kEnd: return sizeof(EndRecord);
  }
  return -1;
}

// The export (or callback) name of a call kind; null for the others.
constexpr const char *CallName(Kind kind) {
  constexpr const char *kNames[] = {nullptr,        "ClearBuffer",     "ClearMipMapCache", "ClipRect",   "Draw2DLine",
                                    "DrawMD2",      "DrawPolygon",     "FinishUpdate",     "GetModeList", "GetTextureUsed",
                                    "Init",         "ReadRect",        "SetBlend",         "SetPalette", "SetSpecialState",
                                    "SetTexture",   "SetTransform",    "Shutdown",         "SetMode"};
  const auto index = static_cast<std::uint16_t>(kind);
  return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : nullptr;
}

// ---- Content hash -------------------------------------------------------------------
// A 64-bit hash of a byte run, the same on every build: four lanes of
// multiply-rotate rounds over 32-byte stripes, then the tail and a final
// avalanche. Blobs are named by it together with their length; ReadRect's
// pixels are checked by it.
namespace detail {
inline constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
inline constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
inline constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
inline constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
inline constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;
inline std::uint64_t Word(const unsigned char *at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
inline std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
  return std::rotl(lane + word * kPrime2, 31) * kPrime1;
}
inline std::uint64_t Merge(std::uint64_t hash, std::uint64_t lane) {
  return (hash ^ Round(0, lane)) * kPrime1 + kPrime4;
}
}  // namespace detail

inline std::uint64_t ContentHash(const void *bytes, std::size_t length) {
  using namespace detail;
  const auto *at = static_cast<const unsigned char *>(bytes);
  const unsigned char *const end = at + length;
  std::uint64_t hash;
  if (length >= 32) {
    std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    for (; end - at >= 32; at += 32)
      for (int i = 0; i < 4; ++i) lanes[i] = Round(lanes[i], Word(at + 8 * i));
    hash = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18);
    for (std::uint64_t lane : lanes) hash = Merge(hash, lane);
  } else {
    hash = kPrime5;
  }
  hash += static_cast<std::uint64_t>(length);
  for (; end - at >= 8; at += 8) hash = std::rotl(hash ^ Round(0, Word(at)), 27) * kPrime1 + kPrime4;
  for (; at < end; ++at) hash = std::rotl(hash ^ (*at * kPrime5), 11) * kPrime1;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace capture::format
