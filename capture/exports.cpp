// The export boundary: the 17 exports and the mode-set callback. Each passes
// its call to the folder that implements it; while a capture runs, each
// call from the host is recorded as well: its arguments and the host memory
// it reads before the call, what it handed back after it, then one record.
// The library's own calls between its functions go to the folders directly
// and are not the host's; the recording never changes what a call does.
#include <cstring>
#include <iterator>

#include "capture/capture.h"
#include "capture/format.h"
#include "capture/stream.h"
#include "draw/draw.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "state/state.h"
#include "texture/texture.h"

namespace capture {

// Decides the path of each boundary call: false goes straight to the implementing function, true
// goes through the matching Record function, which makes the same call and puts a record into the
// stream. Start sets it as its last step; Stop and StopRecording clear it, and once cleared only
// another successful Start sets it again.
bool gRecording = false;

namespace {
namespace fmt = capture::format;

// A recorded call runs: the boundary calls made inside it are the library's.
bool gInCall = false;
// Counts the call records put into the stream, leaving out blobs and the end record. Stop writes
// it into EndRecord, so a reader can compare it with the calls it has read.
std::uint64_t gCalls = 0;
// Goes up once per recorded FinishUpdate and is written next to gCalls in the end record.
std::uint32_t gFrames = 0;
// Clock reading taken in Start; FinishUpdate times are written relative to it.
std::int64_t gStartMicroseconds = 0;
// Kept only for the log line in StopRecording. Start copies at most 1023 characters, and the
// static zero fill supplies the terminator.
char gPath[1024];

// ---- Names the capture gives host objects ------------------------------------------
// Texture records and windows by the order in which the host first passed
// them; open addressing over fixed tables, so a session's calls allocate
// nothing.
constexpr std::size_t kRecordSlots = std::size_t{1} << 16;
// 49152 of the 65536 slots. The quarter left empty guarantees that the probe in RecordId meets a
// null address and ends, even for a record that is not in the table.
constexpr std::uint32_t kMaxRecords = kRecordSlots / 4 * 3;
// A null address marks an empty slot, which the zero-filled table starts with. Ids begin at 1, so
// 0 stays free to mean "no name".
struct RecordSlot {
  const TextureRecord *address;
  std::uint32_t id;
};
// Entries are not removed while the library is loaded: a record keeps its first name, and a later
// record at the same address gets that name too.
RecordSlot gRecordSlots[kRecordSlots];
std::uint32_t gRecordCount = 0;

// Multiplicative hash: the product's top 24 bits are kept, then masked to the table size, so
// `slots` must be a power of two and no more than 2^24. With 65536 slots, addresses 16 and 32 land
// at 0x779B and 0xEF37, so neighbouring records spread out instead of forming one long probe run.
std::size_t SlotOf(std::uintptr_t address, std::size_t slots) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(address) * 0x9E3779B97F4A7C15ull) >> 40) & (slots - 1);
}

// 0 when the record was not passed before and `add` is false, or the table is full.
std::uint32_t RecordId(const TextureRecord *record, bool add) {
  // Linear probing from the hashed slot, wrapping at the table's end. The record must not be null:
  // null equals the address of an empty slot and would return its id 0.
  for (std::size_t slot = SlotOf(reinterpret_cast<std::uintptr_t>(record), kRecordSlots);;
       slot = (slot + 1) & (kRecordSlots - 1)) {
    RecordSlot &entry = gRecordSlots[slot];
    if (entry.address == record) return entry.id;
    if (entry.address != nullptr) continue;
    // A lookup without `add` leaves the table as it was. The count is tested here, before the
    // insertion, so known records are still found once the table is full.
    if (!add || gRecordCount == kMaxRecords) return 0;
    entry = {record, ++gRecordCount};
    return entry.id;
  }
}

// Looks the neighbour up without adding it, because names are given only to records the host
// passes to SetTexture itself. A pointer to a record not passed yet is therefore written as
// kUnknownLink, even if that record gets a name later.
std::uint32_t LinkOf(const TextureRecord *next) {
  if (next == nullptr) return fmt::kNoLink;
  const std::uint32_t id = RecordId(next, false);
  return id != 0 ? id : fmt::kUnknownLink;
}

// A window's name is its index plus 1, so names run from 1 to 64 and 0 is left for the null
// handle. The search is linear, which is enough since only SetMode calls need it.
constexpr std::uint32_t kMaxWindows = 64;
platform::WindowHandle gWindows[kMaxWindows];
std::uint32_t gWindowCount = 0;

// Windows past the table's end share its last name.
std::uint32_t WindowId(platform::WindowHandle window) {
  if (window == platform::WindowHandle{}) return 0;
  for (std::uint32_t i = 0; i < gWindowCount; ++i)
    if (gWindows[i] == window) return i + 1;
  // With 64 windows known, the 65th and later ones are all written as 64, the name the last entry
  // already has.
  if (gWindowCount == kMaxWindows) return kMaxWindows;
  gWindows[gWindowCount++] = window;
  return gWindowCount;
}

// Blobs written so far, by hash and length. Once the table is three
// quarters full, new content is written at each use instead.
constexpr std::size_t kBlobSlots = std::size_t{1} << 16;
// Needs its own `used` flag because a hash of 0 is a possible value and can't mark an empty slot.
struct BlobSlot {
  std::uint64_t hash;
  std::uint32_t bytes;
  bool used;
};
BlobSlot gBlobSlots[kBlobSlots];
std::size_t gBlobCount = 0;

// True when the blob was written before; otherwise notes it as written.
bool KnownBlob(const fmt::BlobRef &ref) {
  // Starts at the hash's low 16 bits, since ContentHash has already mixed them, and probes
  // linearly. Both hash and length must match. The fill limit of 49152 keeps empty slots in the
  // table, which is what ends the loop for new content.
  for (std::size_t slot = static_cast<std::size_t>(ref.hash) & (kBlobSlots - 1);; slot = (slot + 1) & (kBlobSlots - 1)) {
    BlobSlot &entry = gBlobSlots[slot];
    if (entry.used && entry.hash == ref.hash && entry.bytes == ref.bytes) return true;
    if (entry.used) continue;
    if (gBlobCount < kBlobSlots / 4 * 3) {
      entry = {ref.hash, ref.bytes, true};
      ++gBlobCount;
    }
    // Reached only at an empty slot. Content that could not be noted because of the limit also
    // returns false, so PutBlob writes it again each time; the stream grows but its references
    // stay valid.
    return false;
  }
}

// ---- Records --------------------------------------------------------------------------
void Put(fmt::Kind kind, std::uint16_t flags, const void *payload, std::uint32_t payloadBytes, const void *extra = nullptr,
         std::uint32_t extraBytes = 0) {
  // The header holds the sum of both parts, so a reader can step over the record without knowing
  // its kind. Callers keep `extra` at or below kMaxBlobBytes (2^30), so the 32-bit sum can't wrap.
  const fmt::RecordHeader header{static_cast<std::uint16_t>(kind), flags, payloadBytes + extraBytes};
  stream::Put(&header, sizeof header);
  stream::Put(payload, payloadBytes);
  if (extraBytes != 0) stream::Put(extra, extraBytes);
  if (kind != fmt::Kind::kBlob && kind != fmt::Kind::kEnd) ++gCalls;
}

// For payloads of fixed size. The struct's bytes go out as they lie in memory, so `Payload` must
// be one of the format structs whose layout format.h checks.
template <typename Payload>
void PutCall(fmt::Kind kind, std::uint16_t flags, const Payload &payload) {
  Put(kind, flags, &payload, sizeof payload);
}

// Hashes the content at every use but writes it only the first time. It must run before the Put of
// the call that holds the returned reference, because readers expect the blob earlier in the
// stream. It must also run only for an outer call, or the stream would gain blobs no call names.
fmt::BlobRef PutBlob(const void *bytes, std::uint32_t length) {
  const fmt::BlobRef ref{fmt::ContentHash(bytes, length), length, 0};
  if (!KnownBlob(ref)) {
    const fmt::BlobRecord blob{ref};
    Put(fmt::Kind::kBlob, 0, &blob, sizeof blob, bytes, length);
  }
  return ref;
}

// Indexed by the FileError value, so the texts must stand in the enum's order. The assertion below
// checks their number, not their order.
const char *const kFailures[] = {"",           "no such folder", "access denied", "disk full", "not a regular file",
                                 "hard-linked", "in use",         "write error"};
static_assert(std::size(kFailures) == static_cast<std::size_t>(platform::FileError::kOther) + 1, "one text per error");

// The game goes on without the capture; the file keeps the frames written.
void StopRecording(const char *why) {
  // Only the flag changes here; the stream stays open until Stop closes it. As Stop finds the flag
  // cleared, such a capture gets no end record, which tells it apart from a session that ran to
  // its unload.
  gRecording = false;
  driver::LogMessage("Capture: %s: %s; capture stopped\n", gPath, why);
}

// After each recorded call: a write the worker could not make stops the capture.
void CheckStream() {
  // The worker writes in the background, so a failure shows up here at the end of some later call,
  // not necessarily at the one whose bytes were lost.
  const platform::FileError failure = stream::Failure();
  if (failure != platform::FileError::kNone) StopRecording(kFailures[static_cast<int>(failure)]);
}

// Enters a recorded call unless one runs already.
struct RecordedCall {
  // Reads gInCall before the constructor body sets it, so only the outermost scope gets true. A
  // call made through the boundary inside a recorded one still runs, but its recorder sees `outer`
  // false and writes no record.
  bool outer = !gInCall;
  RecordedCall() { gInCall = true; }
  ~RecordedCall() {
    if (!outer) return;
    // Runs on every return path of a recorder, after its record has been put. Only the outermost
    // scope clears the flag; an inner one doing so would let the library's later calls count as
    // the host's.
    gInCall = false;
    CheckStream();
  }
};

// What SetTexture reads of a record's texels at an upload: none for a bad
// format, nor for a converted texture refused for its size.
std::uint64_t TexelBytes(const TextureRecord &record) {
  const texture::TexelFormat &format = texture::FormatOf(record.format);
  // Widened to 64 bits before multiplying, so large sizes can't wrap and pass the blob limit as
  // small ones. A 256x128 record whose format has hostBytes 2 gives 65536.
  const std::uint64_t texels = std::uint64_t{record.width} * record.height;
  if (!format.fromHostData && texels > texture::kMaxOversizedTexels) return 0;
  return texels * format.hostBytes;
}

// The words of an MD2 command list up to its terminating 0, and the number
// of frame vertices it reaches, as DrawMD2 walks it.
struct CommandExtent {
  std::uint64_t words;
  std::uint64_t vertices;
};
// Each group is a count and that many vertices, and the sign of the count does not matter for the
// extent. With three words per vertex, the list 3, three vertices, -4, four vertices, 0 measures 1
// + 9 + 1 + 12 + 1 = 24 words; if its highest index is 6, it reaches 7 vertices. The list must end
// in 0, as nothing else stops the walk.
CommandExtent MeasureCommands(const std::int32_t *commands) {
  const std::int32_t *command = commands;
  // Starts at -1 so that a list holding only the 0 gives 1 word and 0 vertices.
  std::int64_t highest = -1;
  while (*command != 0) {
    const std::int32_t count = *command++;
    // Negated as unsigned, because negating the smallest int32 as a signed value would overflow.
    const std::uint32_t entries = count > 0 ? static_cast<std::uint32_t>(count) : 0u - static_cast<std::uint32_t>(count);
    const auto *entry = reinterpret_cast<const Md2CommandVertex *>(command);
    for (std::uint32_t i = 0; i < entries; ++i)
      if (entry[i].vertexIndex > highest) highest = entry[i].vertexIndex;
    command += static_cast<std::size_t>(entries) * (sizeof(Md2CommandVertex) / sizeof(std::int32_t));
  }
  return {static_cast<std::uint64_t>(command - commands) + 1, static_cast<std::uint64_t>(highest + 1)};
}

// ---- One recorder per call ----------------------------------------------------------------
__attribute__((noinline, cold)) void RecordClearBuffer(std::uint32_t clearColor, std::uint32_t clearDepth,
                                                       const ClearColorRecord *color) {
  RecordedCall scope;
  state::ClearBuffer(clearColor, clearDepth, color);
  if (!scope.outer) return;
  // The empty braces zero the colour, which is what the format asks for when kColorNull is set.
  fmt::ClearBufferCall call{clearColor, clearDepth, {}};
  if (color != nullptr) {
    call.color[0] = color->red;
    call.color[1] = color->green;
    call.color[2] = color->blue;
    call.color[3] = color->alpha;
  }
  PutCall(fmt::Kind::kClearBuffer, color == nullptr ? fmt::kColorNull : 0, call);
}

__attribute__((noinline, cold)) void RecordClearMipMapCache() {
  RecordedCall scope;
  texture::ClearMipMapCache();
  if (scope.outer) Put(fmt::Kind::kClearMipMapCache, 0, nullptr, 0);
}

__attribute__((noinline, cold)) void RecordClipRect(std::int32_t minX, std::int32_t minY, std::int32_t maxX,
                                                    std::int32_t maxY, float nearDistance) {
  RecordedCall scope;
  state::ClipRect(minX, minY, maxX, maxY, nearDistance);
  if (scope.outer) PutCall(fmt::Kind::kClipRect, 0, fmt::ClipRectCall{minX, minY, maxX, maxY, nearDistance});
}

__attribute__((noinline, cold)) void RecordDraw2DLine(const PolyVertex *from, const PolyVertex *to, std::uint32_t color) {
  RecordedCall scope;
  // The ends are copied before the line is drawn, so the record holds what the host passed. A null
  // end keeps its zeros and is marked by its flag.
  fmt::Draw2DLineCall call{0, 0, 0, 0, color};
  if (from != nullptr) {
    call.fromX = from->x;
    call.fromY = from->y;
  }
  if (to != nullptr) {
    call.toX = to->x;
    call.toY = to->y;
  }
  draw::Draw2DLine(from, to, color);
  if (!scope.outer) return;
  PutCall(fmt::Kind::kDraw2DLine, (from == nullptr ? fmt::kFromNull : 0) | (to == nullptr ? fmt::kToNull : 0), call);
}

__attribute__((noinline, cold)) void RecordDrawMD2(const std::int32_t *commands, const ModelFrameRecord *frame,
                                                   const TransformRecord *place) {
  // The arguments and blobs are taken before the draw, the call record is put after it. The stream
  // thus holds the blobs first, then the call that names them.
  RecordedCall scope;
  std::uint16_t flags = 0;
  fmt::DrawMD2Call call{};
  if (commands == nullptr) flags |= fmt::kCommandsNull;
  if (frame == nullptr) flags |= fmt::kFrameNull;
  if (frame != nullptr && frame->vertices == nullptr) flags |= fmt::kFrameVerticesNull;
  if (place == nullptr) flags |= fmt::kPlaceNull;
  if (frame != nullptr) std::memcpy(call.frameHost, frame->host, sizeof call.frameHost);
  if (place != nullptr) {
    const float values[5] = {place->x, place->y, place->z, place->angleX, place->angleY};
    std::memcpy(call.place, values, sizeof call.place);
  }
  // The list is read only where DrawMD2 reads it: with a frame to draw.
  if (scope.outer && commands != nullptr && frame != nullptr && frame->vertices != nullptr) {
    const CommandExtent extent = MeasureCommands(commands);
    // Each blob is tested against the limit by itself: an oversized command list does not keep the
    // vertices out, and the other way round. A part left out keeps a zero BlobRef and no Captured
    // flag.
    if (extent.words * 4 <= fmt::kMaxBlobBytes) {
      call.commands = PutBlob(commands, static_cast<std::uint32_t>(extent.words * 4));
      flags |= fmt::kCommandsCaptured;
    }
    // At 24 bytes a vertex the limit is 44739242 vertices. vertexCount is set only together with
    // its blob, so it stays 0 when the vertices are left out.
    if (extent.vertices * fmt::kModelVertexBytes <= fmt::kMaxBlobBytes) {
      call.vertexCount = static_cast<std::uint32_t>(extent.vertices);
      call.vertices = PutBlob(frame->vertices, static_cast<std::uint32_t>(extent.vertices * fmt::kModelVertexBytes));
      flags |= fmt::kFrameVerticesCaptured;
    }
  }
  draw::DrawMD2(commands, frame, place);
  if (scope.outer) PutCall(fmt::Kind::kDrawMD2, flags, call);
}

__attribute__((noinline, cold)) void RecordDrawPolygon(const SurfaceRecord *surface, const PolyVertex *vertices,
                                                       std::uint32_t count, DrawFlags drawFlags) {
  RecordedCall scope;
  draw::DrawPolygon(surface, vertices, count, drawFlags);
  if (!scope.outer) return;
  fmt::DrawPolygonCall call{count, drawFlags, {}};
  std::uint16_t flags = 0;
  if (surface != nullptr) {
    const std::uint8_t color[4] = {surface->red, surface->green, surface->blue, surface->alpha};
    std::memcpy(call.surface, color, sizeof color);
  } else {
    flags |= fmt::kSurfaceNull;
  }
  // In 64 bits, since `count` comes from the host and count * 24 can pass 32 bits.
  const std::uint64_t vertexBytes = std::uint64_t{count} * sizeof(PolyVertex);
  static_assert(sizeof(PolyVertex) == sizeof(fmt::PolygonVertex));
  if (vertices == nullptr) {
    flags |= fmt::kVerticesNull;
  } else if (vertexBytes <= fmt::kMaxBlobBytes) {
    flags |= fmt::kVerticesCaptured;
    // The vertices follow the payload in the same record instead of going through PutBlob, so they
    // are neither hashed nor shared between calls. The assertion above makes the raw copy valid:
    // the host's vertex has the size of the format's.
    Put(fmt::Kind::kDrawPolygon, flags, &call, sizeof call, vertices, static_cast<std::uint32_t>(vertexBytes));
    return;
  }
  PutCall(fmt::Kind::kDrawPolygon, flags, call);
}

__attribute__((noinline, cold)) void RecordFinishUpdate(std::int32_t argument) {
  RecordedCall scope;
  // Taken before the call, so the time spent inside FinishUpdate counts towards the next frame's
  // interval.
  const std::int64_t now = platform::ClockMicroseconds() - gStartMicroseconds;
  driver::FinishUpdate(argument);
  if (!scope.outer) return;
  PutCall(fmt::Kind::kFinishUpdate, 0, fmt::FinishUpdateCall{argument, 0, static_cast<std::uint64_t>(now)});
  ++gFrames;
  // Comes after the record, so that what is committed includes the one that closes the frame.
  stream::Commit();
}

__attribute__((noinline, cold)) void RecordGetModeList(ModeEntry **firstMode, std::int32_t *modeCount) {
  RecordedCall scope;
  driver::GetModeList(firstMode, modeCount);
  if (!scope.outer) return;
  std::uint16_t flags = 0;
  fmt::GetModeListCall call{};
  fmt::ModeRecord modes[fmt::kMaxModes] = {};
  if (modeCount != nullptr) call.count = *modeCount;
  else flags |= fmt::kCountNull;
  if (firstMode == nullptr) flags |= fmt::kFirstModeNull;
  else if (*firstMode == nullptr) flags |= fmt::kListNull;
  const ModeEntry *entries[fmt::kMaxModes] = {};
  // Walks the list into an array first, because the links can only be turned into indices once all
  // entries are known. The kMaxModes bound also ends the walk on a list that loops.
  for (const ModeEntry *entry = firstMode != nullptr ? *firstMode : nullptr;
       entry != nullptr && call.entries < fmt::kMaxModes; entry = entry->next)
    entries[call.entries++] = entry;
  for (std::uint32_t i = 0; i < call.entries; ++i) {
    const ModeEntry &entry = *entries[i];
    fmt::ModeRecord &mode = modes[i];
    mode = {entry.width, entry.height, entry.rowBytes, entry.bytesPerPixel, entry.reserved6, entry.reserved7,
            entry.reserved8, entry.reserved10, 0, entry.setMode == nullptr ? 1u : 0u, {}};
    // Replaces the pointer by the position of its target plus 1: a list of two entries gets 2 and
    // 0. An entry whose successor lies past the 32nd keeps 0, like the end of the list.
    for (std::uint32_t j = 0; j < call.entries; ++j)
      if (entries[j] == entry.next) mode.next = j + 1;
    // Copies at most 15 characters; the array was zeroed, so the 16th byte stays NUL.
    if (entry.name != nullptr) std::strncpy(mode.name, entry.name, fmt::kModeNameBytes - 1);
  }
  Put(fmt::Kind::kGetModeList, flags, &call, sizeof call, modes, call.entries * sizeof(fmt::ModeRecord));
}

__attribute__((noinline, cold)) std::int32_t RecordGetTextureUsed() {
  RecordedCall scope;
  const std::int32_t result = texture::GetTextureUsed();
  if (scope.outer) PutCall(fmt::Kind::kGetTextureUsed, 0, fmt::GetTextureUsedCall{result});
  return result;
}

__attribute__((noinline, cold)) std::int32_t RecordInit(std::int32_t argument) {
  RecordedCall scope;
  const std::int32_t result = driver::Init(argument);
  if (scope.outer) PutCall(fmt::Kind::kInit, 0, fmt::InitCall{argument, result});
  return result;
}

__attribute__((noinline, cold)) void RecordReadRect(std::int32_t x, std::int32_t y, std::int32_t width,
                                                    std::int32_t height, std::int32_t reserved,
                                                    std::uint16_t *destination) {
  RecordedCall scope;
  draw::ReadRect(x, y, width, height, reserved, destination);
  if (!scope.outer) return;
  fmt::ReadRectCall call{x, y, width, height, reserved, 0, 0};
  std::uint16_t flags = destination == nullptr ? fmt::kDestinationNull : 0;
  // The pixels ReadRect writes: none for an empty or an oversized rectangle.
  const std::uint64_t pixels = width > 0 && height > 0 ? std::uint64_t(width) * std::uint64_t(height) : 0;
  // The size test counts 3 bytes a pixel while the host's array holds 2. For 640x480 that is
  // 307200 pixels: 921600 bytes are compared with the limit and 614400 are hashed. Only the hash
  // is kept, so a reader can compare pixels but not restore them.
  if (destination != nullptr && pixels != 0 && pixels * 3 <= draw::kMaxRectangleBytes) {
    call.checksum = fmt::ContentHash(destination, static_cast<std::size_t>(pixels * 2));
    flags |= fmt::kPixelsCaptured;
  }
  PutCall(fmt::Kind::kReadRect, flags, call);
}

__attribute__((noinline, cold)) void RecordSetBlend(DrawFlags drawFlags) {
  RecordedCall scope;
  state::SetBlend(drawFlags);
  if (scope.outer) PutCall(fmt::Kind::kSetBlend, 0, fmt::SetBlendCall{drawFlags});
}

__attribute__((noinline, cold)) void RecordSetPalette(const PaletteEntry *palette, const GammaRecord *gamma) {
  RecordedCall scope;
  fmt::SetPaletteCall call{};
  if (gamma != nullptr) {
    const std::uint8_t scales[3] = {gamma->red, gamma->green, gamma->blue};
    std::memcpy(call.gamma, scales, sizeof scales);
  }
  // Reads 1024 bytes, so a palette that is not null must hold all 256 entries.
  if (palette != nullptr) std::memcpy(call.palette, palette, sizeof call.palette);
  texture::SetPalette(palette, gamma);
  if (!scope.outer) return;
  PutCall(fmt::Kind::kSetPalette, (palette == nullptr ? fmt::kPaletteNull : 0) | (gamma == nullptr ? fmt::kGammaNull : 0),
          call);
}

__attribute__((noinline, cold)) void RecordSetSpecialState(std::uint32_t id, std::int32_t value) {
  RecordedCall scope;
  state::SetSpecialState(id, value);
  if (scope.outer) PutCall(fmt::Kind::kSetSpecialState, 0, fmt::SetSpecialStateCall{id, value});
}

__attribute__((noinline, cold)) void RecordSetTexture(TextureRecord *record) {
  RecordedCall scope;
  // Handles the calls that have no record to describe: nested ones, which are only passed on, and
  // a null record, written as a zeroed payload with kRecordNull.
  if (!scope.outer || record == nullptr) {
    texture::SetTexture(record);
    if (scope.outer) PutCall(fmt::Kind::kSetTexture, fmt::kRecordNull, fmt::SetTextureCall{});
    return;
  }
  fmt::SetTextureCall call{};
  // The record is named before its links are looked up, so a cacheNext that points back to the
  // record itself resolves to its own name.
  call.record = RecordId(record, true);
  if (call.record == 0) {
    texture::SetTexture(record);
    // The host's call is made all the same; only the capture ends. No record is written for this
    // call, since it would have no name to carry.
    StopRecording("more texture records than it can name");
    return;
  }
  std::uint16_t flags = 0;
  // Copied before the call because SetTexture takes the record as writable: textureName and
  // cacheNext are read again afterwards into nameAfter and nextAfter.
  call.format = record->format;
  call.flags = record->flags;
  std::memcpy(call.hostFlags, record->hostFlags, sizeof call.hostFlags);
  call.height = record->height;
  call.width = record->width;
  call.textureName = record->textureName;
  call.cacheNext = LinkOf(record->cacheNext);
  const std::uint32_t host[5] = {record->host0, record->host1, record->host2, record->host8, record->host9};
  std::memcpy(call.host, host, sizeof host);
  if (record->data == nullptr) {
    flags |= fmt::kDataNull;
  } else if (record->textureName == 0) {
    // An upload: the call reads the texels now.
    const std::uint64_t bytes = TexelBytes(*record);
    // When TexelBytes gives 0, an empty blob is named and the flag is set, meaning that nothing
    // was read. A missing flag on an upload means the texels were over the limit.
    if (bytes <= fmt::kMaxBlobBytes) {
      call.texels = PutBlob(record->data, static_cast<std::uint32_t>(bytes));
      flags |= fmt::kTexelsCaptured;
    }
  }
  texture::SetTexture(record);
  call.nameAfter = record->textureName;
  call.nextAfter = LinkOf(record->cacheNext);
  PutCall(fmt::Kind::kSetTexture, flags, call);
}

__attribute__((noinline, cold)) void RecordSetTransform(const TransformRecord *transform) {
  RecordedCall scope;
  fmt::SetTransformCall call{};
  if (transform != nullptr) {
    const float values[5] = {transform->x, transform->y, transform->z, transform->angleX, transform->angleY};
    std::memcpy(call.transform, values, sizeof values);
  }
  state::SetTransform(transform);
  if (scope.outer) PutCall(fmt::Kind::kSetTransform, transform == nullptr ? fmt::kTransformNull : 0, call);
}

// Shutdown waits for the disk, so that a host that ends the process without
// unloading the library loses nothing before it.
__attribute__((noinline, cold)) void RecordShutdown() {
  RecordedCall scope;
  driver::Shutdown();
  if (!scope.outer) return;
  // Put before Drain, so that the wait covers the shutdown record too.
  Put(fmt::Kind::kShutdown, 0, nullptr, 0);
  stream::Drain();
}

__attribute__((noinline, cold)) std::int32_t RecordSetMode(HostVideoRecord *video) {
  RecordedCall scope;
  fmt::SetModeCall call{};
  if (video != nullptr) {
    const std::int32_t words[12] = {video->host0, video->host1, video->host2,  video->width,
                                    video->height, video->windowed, video->host6, video->host7,
                                    video->host8, video->host9, video->host10, video->bytesPerPixel};
    // The words are copied before the driver runs; host1 and host7 are read once more after it, so
    // the record shows both their values.
    std::memcpy(call.words, words, sizeof words);
    call.window = WindowId(video->window);
  }
  call.result = driver::SetMode(video);
  if (!scope.outer) return call.result;
  if (video != nullptr) {
    call.host1After = video->host1;
    call.host7After = video->host7;
  }
  PutCall(fmt::Kind::kSetMode, video == nullptr ? fmt::kVideoNull : 0, call);
  return call.result;
}
}  // namespace

// Tests the flag at each call, so a pointer the host took from the mode list works the same
// before, during and after a capture.
std::int32_t ORV_CDECL SetMode(HostVideoRecord *video) {
  if (Recording()) [[unlikely]] return RecordSetMode(video);
  return driver::SetMode(video);
}

// The flag is set last: a stream that fails to open leaves the exports on their direct path, and a
// call is recorded only once the start time is known.
const char *Start(const char *path) {
  const char *problem = stream::Open(path);
  if (problem != nullptr) return problem;
  std::strncpy(gPath, path, sizeof gPath - 1);
  gStartMicroseconds = platform::ClockMicroseconds();
  gRecording = true;
  return nullptr;
}

void Flush() { stream::Drain(); }

void Stop(bool processEnding) {
  // The end record is written only while the capture still runs, so one stopped by a failure or by
  // the process ending has none. Close is called in each case, also when no capture was started.
  if (gRecording && !processEnding) {
    const fmt::EndRecord end{gCalls, gFrames, 0};
    Put(fmt::Kind::kEnd, 0, &end, sizeof end);
  }
  gRecording = false;
  stream::Close(processEnding);
}

}  // namespace capture

// ---- The exports ----------------------------------------------------------------------------
using capture::Recording;

extern "C" void ORV_CALL ClearBuffer(std::uint32_t clearColor, std::uint32_t clearDepth, const ClearColorRecord *color) {
  if (Recording()) [[unlikely]] return capture::RecordClearBuffer(clearColor, clearDepth, color);
  state::ClearBuffer(clearColor, clearDepth, color);
}

extern "C" void ORV_CALL ClearMipMapCache(void) {
  if (Recording()) [[unlikely]] return capture::RecordClearMipMapCache();
  texture::ClearMipMapCache();
}

extern "C" void ORV_CALL ClipRect(std::int32_t minX, std::int32_t minY, std::int32_t maxX, std::int32_t maxY,
                                  float nearDistance) {
  if (Recording()) [[unlikely]] return capture::RecordClipRect(minX, minY, maxX, maxY, nearDistance);
  state::ClipRect(minX, minY, maxX, maxY, nearDistance);
}

extern "C" void ORV_CALL Draw2DLine(const PolyVertex *from, const PolyVertex *to, std::uint32_t color) {
  if (Recording()) [[unlikely]] return capture::RecordDraw2DLine(from, to, color);
  draw::Draw2DLine(from, to, color);
}

// While a capture runs, the recorder walks the command list once more and hashes the list and its
// vertices, so a model costs more to draw then.
extern "C" void ORV_CALL DrawMD2(const std::int32_t *commands, const ModelFrameRecord *frame,
                                 const TransformRecord *place) {
  if (Recording()) [[unlikely]] return capture::RecordDrawMD2(commands, frame, place);
  draw::DrawMD2(commands, frame, place);
}

extern "C" void ORV_CALL DrawPolygon(const SurfaceRecord *surface, const PolyVertex *vertices, std::uint32_t count,
                                     DrawFlags flags) {
  if (Recording()) [[unlikely]] return capture::RecordDrawPolygon(surface, vertices, count, flags);
  draw::DrawPolygon(surface, vertices, count, flags);
}

extern "C" void ORV_CALL FinishUpdate(std::int32_t argument) {
  if (Recording()) [[unlikely]] return capture::RecordFinishUpdate(argument);
  driver::FinishUpdate(argument);
}

extern "C" void ORV_CALL GetModeList(ModeEntry **firstMode, std::int32_t *modeCount) {
  if (Recording()) [[unlikely]] return capture::RecordGetModeList(firstMode, modeCount);
  driver::GetModeList(firstMode, modeCount);
}

extern "C" std::int32_t ORV_CALL GetTextureUsed(void) {
  if (Recording()) [[unlikely]] return capture::RecordGetTextureUsed();
  return texture::GetTextureUsed();
}

extern "C" std::int32_t ORV_CALL Init(std::int32_t argument) {
  if (Recording()) [[unlikely]] return capture::RecordInit(argument);
  return driver::Init(argument);
}

extern "C" void ORV_CALL ReadRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                  std::int32_t reserved, std::uint16_t *destination) {
  if (Recording()) [[unlikely]] return capture::RecordReadRect(x, y, width, height, reserved, destination);
  draw::ReadRect(x, y, width, height, reserved, destination);
}

extern "C" void ORV_CALL SetBlend(DrawFlags flags) {
  if (Recording()) [[unlikely]] return capture::RecordSetBlend(flags);
  state::SetBlend(flags);
}

extern "C" void ORV_CALL SetPalette(const PaletteEntry *palette, const GammaRecord *gamma) {
  if (Recording()) [[unlikely]] return capture::RecordSetPalette(palette, gamma);
  texture::SetPalette(palette, gamma);
}

extern "C" void ORV_CALL SetSpecialState(std::uint32_t id, std::int32_t value) {
  if (Recording()) [[unlikely]] return capture::RecordSetSpecialState(id, value);
  state::SetSpecialState(id, value);
}

extern "C" void ORV_CALL SetTexture(TextureRecord *record) {
  if (Recording()) [[unlikely]] return capture::RecordSetTexture(record);
  // This shortcut applies only without a capture. The recorder is entered before the test, so
  // calls that bind nothing are recorded as well.
  if (texture::BindsNothing(record)) return;
  texture::SetTexture(record);
}

extern "C" void ORV_CALL SetTransform(const TransformRecord *transform) {
  if (Recording()) [[unlikely]] return capture::RecordSetTransform(transform);
  state::SetTransform(transform);
}

// Returns as soon as the driver is done when no capture runs; with one it also waits for the
// writer.
extern "C" void ORV_CALL Shutdown(void) {
  if (Recording()) [[unlikely]] return capture::RecordShutdown();
  driver::Shutdown();
}
