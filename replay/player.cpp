/*
 * Makes the calls of a parsed capture again on a live renderer, in file order, and compares
 * recorded results with the new ones. Play builds one Player, whose Run hands each call to
 * PlayCall; that rebuilds the arguments from the payload and calls the renderer directly, or goes
 * through a Play method where more work is needed. Texture records, windows, the mode callback and
 * the size of the mode in force outlive single calls, because later calls depend on them. A
 * difference is noted and the replay goes on, while a cycle of texture links, a missing mode list
 * or a window that cannot be made ends it.
 */
#include "player.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform.h"

namespace replay {

namespace {

std::string Number(std::int64_t value) { return std::to_string(value); }
// Sixteen digits with leading zeros keep hashes the same length: 255 gives #00000000000000ff.
std::string Hash(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "#%016" PRIx64, value);
  return text;
}
std::string Link(std::uint32_t link) {
  if (link == format::kNoLink) return "null";
  if (link == format::kUnknownLink) return "unknown";
  return "record " + std::to_string(link);
}

// A blob's bytes, never a null pointer (an empty blob still names data).
const void *BlobData(const Capture &capture, const format::BlobRef &ref) {
  // An empty span may have a null data(), so a blob that is not found and one that is empty both
  // end here. Read as command words the eight zero bytes are a list that ends at once.
  static const std::uint8_t kEmpty[8] = {};
  const std::span<const std::uint8_t> *blob = capture.Blob(ref);
  return blob != nullptr && !blob->empty() ? blob->data() : kEmpty;
}

// Keeps references to the capture, the renderer, the options and the result, so all four must
// outlive it. The windows and the texture records are its own.
class Player {
 public:
  Player(const Capture &capture, host::Renderer &r, const PlayOptions &options, PlayResult &result)
      : capture_(capture), r_(r), options_(options), result_(result) {}
  ~Player() {
    for (host::HostWindow *window : windows_) host::DestroyHostWindow(window);
  }

  bool Run(std::string &error);

 private:
  // Every mismatch is counted, in total and under its export and field, but the texts are kept
  // only for the first 16, so a capture that differs in each frame does not pile them up.
  void Differ(const Call &call, const char *field, const std::string &recorded, const std::string &replayed) {
    if (recorded == replayed) return;
    if (result_.differences.size() < kMaxDifferences)
      result_.differences.push_back({call.number, call.frame, format::CallName(call.kind), field, recorded, replayed});
    ++result_.differenceCount;
    ++result_.differencesByField[std::string(format::CallName(call.kind)) + " " + field];
  }
  // Compares the integers first, so equal values cost no strings.
  void Differ(const Call &call, const char *field, std::int64_t recorded, std::int64_t replayed) {
    if (recorded != replayed) Differ(call, field, Number(recorded), Number(replayed));
  }

  bool PlayCall(const Call &call, std::string &error);
  void PlayDrawMD2(const Call &call);
  void PlayDrawPolygon(const Call &call);
  void PlayFinishUpdate(const Call &call);
  void PlayGetModeList(const Call &call);
  void PlayReadRect(const Call &call);
  bool PlaySetTexture(const Call &call, std::string &error);
  bool LeadsBack(const TextureRecord *next, const TextureRecord *record) const;
  bool PlaySetMode(const Call &call, std::string &error);
  TextureRecord *Texture(std::uint32_t id);
  // Both ends count: 10 to 12 is three frames. Frames before firstFrame are still played, since
  // later ones build on their state; they are only left out of screenshots, pacing and timings.
  bool Wanted(std::uint32_t frame) const { return frame >= options_.firstFrame && frame <= options_.lastFrame; }

  const Capture &capture_;
  host::Renderer &r_;
  const PlayOptions &options_;
  PlayResult &result_;
  // A slot stays null until a SetMode that passes a video record names its window.
  std::vector<host::HostWindow *> windows_;  // by the capture's window number - 1
  // Held by pointer so that growing the vector does not move the records: their addresses stand in
  // the cacheNext of others.
  std::vector<std::unique_ptr<TextureRecord>> textures_;
  SetModeProc setMode_ = nullptr;
  // Zero until a SetMode has returned 1, which keeps PlayFinishUpdate from reading a screenshot
  // before there is a mode.
  int width_ = 0, height_ = 0;  // of the mode in force
  std::vector<PolyVertex> vertices_;
  std::vector<std::uint16_t> pixels_;
  double frameStart_ = 0.0;
  double realStart_ = 0.0;
  std::uint64_t recordedStart_ = 0;
  bool timing_ = false;
};

// Record numbers count from 1: id 3 grows the vector to three and returns element 2. The loop also
// makes up the records whose own calls were skipped. Both special links give null, so an unknown
// link is replayed as the end of the chain.
TextureRecord *Player::Texture(std::uint32_t id) {
  if (id == format::kNoLink || id == format::kUnknownLink) return nullptr;
  while (textures_.size() < id) textures_.push_back(std::make_unique<TextureRecord>());
  return textures_[id - 1].get();
}

void Player::PlayDrawMD2(const Call &call) {
  const auto c = Fixed<format::DrawMD2Call>(call);
  // True when the commands, the frame and the frame's vertices were all passed. If one of them was
  // null the contents of the others are not looked up, but whatever was passed still gets a
  // pointer that is not null, so the renderer sees the recorded pattern of null arguments.
  const bool listed = !(call.flags & (format::kCommandsNull | format::kFrameNull | format::kFrameVerticesNull));
  // CheckCommands clears replayable for a vertex index outside the frame; playing such a list
  // would read beyond the vertices.
  if (!call.replayable || (listed && !(call.flags & format::kCommandsCaptured))) {
    ++result_.callsSkipped;
    return;
  }
  const auto *commands = call.flags & format::kCommandsNull
                             ? nullptr
                             : listed ? static_cast<const std::int32_t *>(BlobData(capture_, c.commands))
                                      : reinterpret_cast<const std::int32_t *>(BlobData(capture_, {}));
  ModelFrameRecord frame{};
  std::memcpy(frame.host, c.frameHost, sizeof frame.host);
  // Without this assignment vertices stays null from the initialisation, which is what the host
  // passed.
  if (!(call.flags & format::kFrameVerticesNull))
    frame.vertices = static_cast<const ModelVertex *>(listed ? BlobData(capture_, c.vertices) : BlobData(capture_, {}));
  const TransformRecord place{c.place[0], c.place[1], c.place[2], c.place[3], c.place[4]};
  r_.DrawMD2(commands, call.flags & format::kFrameNull ? nullptr : &frame, call.flags & format::kPlaceNull ? nullptr : &place);
}

void Player::PlayDrawPolygon(const Call &call) {
  const auto c = Fixed<format::DrawPolygonCall>(call);
  const SurfaceRecord surface{0, c.surface[0], c.surface[1], c.surface[2], c.surface[3]};
  const PolyVertex *vertices = nullptr;
  // Parser::Check measured the payload as count times format::PolygonVertex, so PolyVertex must
  // keep the same size and layout. The data is copied, not cast, because records follow each other
  // without padding and a payload may start at any byte.
  if (call.flags & format::kVerticesCaptured) {
    vertices_.resize(c.count);
    if (c.count != 0) std::memcpy(vertices_.data(), call.payload + sizeof c, std::size_t{c.count} * sizeof(PolyVertex));
    vertices = vertices_.data();
    // An empty vector may have a null data(), which would turn the recorded pointer with a count
    // of 0 into a null one.
    if (c.count == 0) vertices = reinterpret_cast<const PolyVertex *>(BlobData(capture_, {}));
  } else if (!(call.flags & format::kVerticesNull)) {
    ++result_.callsSkipped;  // too many to capture
    return;
  }
  r_.DrawPolygon(call.flags & format::kSurfaceNull ? nullptr : &surface, vertices, c.count, c.flags);
}

// The order of steps matters: the screenshot is read and the wait is spent before the swap, and
// the frame's time is taken after it.
void Player::PlayFinishUpdate(const Call &call) {
  const auto c = Fixed<format::FinishUpdateCall>(call);
  if (Wanted(call.frame)) {
    for (std::uint32_t shot : options_.screenshots) {
      if (shot != call.frame || width_ <= 0 || height_ <= 0) continue;
      Screenshot screenshot{call.frame, width_, height_,
                            std::vector<std::uint16_t>(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_))};
      r_.ReadRect(0, 0, width_, height_, 0, screenshot.pixels.data());
      result_.screenshots.push_back(std::move(screenshot));
      // A frame listed twice is still read once.
      break;
    }
    if (options_.realtime) {
      // The first wanted frame ties the two clocks together and so is due at once. If it was
      // recorded at 5000000 microseconds and the next at 5016000, the next is due 0.016 seconds
      // after realStart_.
      if (!timing_) {
        realStart_ = host::NowSeconds();
        recordedStart_ = c.microseconds;
        timing_ = true;
      }
      const double due = realStart_ + static_cast<double>(c.microseconds - recordedStart_) / 1e6;
      // Due times are reckoned from the first wanted frame, not from the previous one, so a late
      // frame does not push back those after it.
      const double wait = due - host::NowSeconds();
      if (wait > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
  }
  r_.FinishUpdate(c.argument);
  const double now = host::NowSeconds();
  // The time runs from the end of the previous FinishUpdate and so includes any wait and
  // screenshot. frameStart_ moves on for unwanted frames too, or the first wanted one would be
  // charged with all before it.
  if (Wanted(call.frame)) result_.frameSeconds.push_back(now - frameStart_);
  frameStart_ = now;
  // Every window is pumped even after one has reported its closing; Run sees closed before the
  // next call.
  for (host::HostWindow *window : windows_)
    if (window != nullptr && !host::PumpEvents(window)) result_.closed = true;
}

void Player::PlayGetModeList(const Call &call) {
  const auto c = Fixed<format::GetModeListCall>(call);
  ModeEntry *first = nullptr;
  std::int32_t count = 0;
  r_.GetModeList(call.flags & format::kFirstModeNull ? nullptr : &first, call.flags & format::kCountNull ? nullptr : &count);
  // PlaySetMode calls what is kept here. A list without a callback leaves an earlier one in place.
  if (first != nullptr && first->setMode != nullptr) setMode_ = first->setMode;
  Differ(call, "count", c.count, count);
  if (call.flags & format::kFirstModeNull) return;
  // Addresses differ from run to run, so only null or not null is compared.
  Differ(call, "first mode", call.flags & format::kListNull ? "null" : "a list", first == nullptr ? "null" : "a list");
  const ModeEntry *entry = first;
  // Steps through the recorded array and the library's linked list side by side; the two need not
  // be equally long.
  for (std::uint32_t i = 0; i < c.entries; ++i, entry = entry != nullptr ? entry->next : nullptr) {
    format::ModeRecord mode;
    std::memcpy(&mode, call.payload + sizeof c + i * sizeof mode, sizeof mode);
    const std::string name = "mode " + std::to_string(i + 1);
    // A list that is too short counts as one difference, not as one for each missing mode.
    if (entry == nullptr) {
      Differ(call, "mode list", name + " " + mode.name, "no more modes");
      return;
    }
    char text[64], replayed[64];
    // Parser::Check made sure that the recorded name ends inside its field, so it can be printed
    // as a string. The library's name has no such bound and is cut at 15 characters.
    std::snprintf(text, sizeof text, "%s %dx%d, %d row bytes, %d bytes per pixel", mode.name, mode.width, mode.height,
                  mode.rowBytes, mode.bytesPerPixel);
    std::snprintf(replayed, sizeof replayed, "%.15s %dx%d, %d row bytes, %d bytes per pixel",
                  entry->name != nullptr ? entry->name : "(null)", entry->width, entry->height, entry->rowBytes,
                  entry->bytesPerPixel);
    Differ(call, "mode list", name + ": " + text, name + ": " + replayed);
  }
  if (entry != nullptr) Differ(call, "mode list", "no more modes", std::string("a further mode ") + (entry->name ? entry->name : ""));
}

void Player::PlayReadRect(const Call &call) {
  const auto c = Fixed<format::ReadRectCall>(call);
  std::uint16_t *destination = nullptr;
  // Zero for a side that is zero or negative. The sides are widened first: 65536 by 65536 would
  // not fit in 32 bits.
  const std::uint64_t pixels = c.width > 0 && c.height > 0 ? std::uint64_t(c.width) * std::uint64_t(c.height) : 0;
  // The rectangle gets a buffer of its size within reason: a replayed build
  // might write one that the recorded build did not.
  constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;
  if (!(call.flags & format::kDestinationNull)) {
    // The limit is 67108864 pixels, or 128 MiB: 8192 by 8192 just passes.
    if (pixels > kMaxPixels) {
      ++result_.callsSkipped;
      return;
    }
    // At least one pixel, so that the pointer is not null where the host's was not. Clearing the
    // buffer keeps pixels of an earlier read out of the hash.
    pixels_.assign(pixels != 0 ? static_cast<std::size_t>(pixels) : 1, 0);
    destination = pixels_.data();
  }
  r_.ReadRect(c.x, c.y, c.width, c.height, c.reserved, destination);
  // The capture holds a checksum, not the pixels, so a difference tells that the images differ but
  // not where.
  if (call.flags & format::kPixelsCaptured) Differ(call, "pixels", Hash(c.checksum), Hash(format::ContentHash(destination, static_cast<std::size_t>(pixels * 2))));
}

// Whether the links from `next` come back to `record`, or go round a loop
// of their own: every record in them is one of the player's.
bool Player::LeadsBack(const TextureRecord *next, const TextureRecord *record) const {
  // A chain without repeats visits each record at most once, so with three records a fourth step
  // proves a loop.
  std::size_t steps = 0;
  for (; next != nullptr; next = next->cacheNext)
    if (next == record || ++steps > textures_.size()) return true;
  return false;
}

// The player keeps one record per record the host passed: the cache links
// through them. Before each call the record holds what the host's held,
// which is what the library wrote into it last unless the host changed it.
// A file whose links would close a cycle (the library walks the cache to
// its end at every flush) is refused at the call: a link written in that
// leads back to its record, or an upload of the record the cache ends with,
// which the library appends to itself.
bool Player::PlaySetTexture(const Call &call, std::string &error) {
  if (call.flags & format::kRecordNull) {
    r_.SetTexture(nullptr);
    return true;
  }
  if (!call.replayable) {
    ++result_.callsSkipped;
    return true;
  }
  const auto c = Fixed<format::SetTextureCall>(call);
  TextureRecord *record = Texture(c.record);
  // The values before the call are compared while the record still holds what the library left in
  // it; further down they are overwritten with the recorded ones, so one difference does not carry
  // over into later calls.
  Differ(call, "textureName before the call", c.textureName, record->textureName);
  // The capture names links by number, so the pointer is searched for among the records and turned
  // back into one.
  Differ(call, "cacheNext before the call", Link(c.cacheNext), [&] {
    for (std::size_t i = 0; i < textures_.size(); ++i)
      if (textures_[i].get() == record->cacheNext) return Link(static_cast<std::uint32_t>(i + 1));
    return Link(record->cacheNext == nullptr ? format::kNoLink : format::kUnknownLink);
  }());
  record->host0 = c.host[0];
  record->host1 = c.host[1];
  record->host2 = c.host[2];
  record->host8 = c.host[3];
  record->host9 = c.host[4];
  record->format = c.format;
  record->flags = c.flags;
  std::memcpy(record->hostFlags, c.hostFlags, sizeof record->hostFlags);
  record->height = c.height;
  record->width = c.width;
  TextureRecord *next = Texture(c.cacheNext);
  // A link that stays as it was closes no new cycle and needs no walk. If record 2 links to 1 and
  // this call links 1 to 2, the walk goes from 2 to 1 and finds the record.
  if (next != record->cacheNext && LeadsBack(next, record)) {
    error = Where(call) + "SetTexture's cacheNext links texture record " + std::to_string(c.record) + " to " +
            Link(c.cacheNext) + ", which leads back to it: a cycle of cache links";
    return false;
  }
  record->textureName = c.textureName;
  record->cacheNext = next;
  // A pointer whose texels were not captured leaves the record with its earlier data, or with some
  // pointer that is not null. Where an upload would have needed the texels, Parser::Check has
  // cleared replayable and the call does not get this far.
  if (call.flags & format::kDataNull) record->data = nullptr;
  else if (call.flags & format::kTexelsCaptured) record->data = BlobData(capture_, c.texels);
  else if (record->data == nullptr) record->data = BlobData(capture_, {});
  r_.SetTexture(record);
  if (record->cacheNext == record) {
    record->cacheNext = nullptr;  // the cache ends with it again, as before the call
    error = Where(call) + "SetTexture uploads texture record " + std::to_string(c.record) +
            " again while the cache ends with it, which links it to itself: a cycle of cache links";
    return false;
  }
  Differ(call, "textureName", c.nameAfter, record->textureName);
  for (std::size_t i = 0; i < textures_.size(); ++i)
    if (textures_[i].get() == record->cacheNext) {
      Differ(call, "cacheNext", Link(c.nextAfter), Link(static_cast<std::uint32_t>(i + 1)));
      return true;
    }
  Differ(call, "cacheNext", Link(c.nextAfter), Link(record->cacheNext == nullptr ? format::kNoLink : format::kUnknownLink));
  return true;
}

bool Player::PlaySetMode(const Call &call, std::string &error) {
  const auto c = Fixed<format::SetModeCall>(call);
  if (setMode_ == nullptr) {
    // The host's list came with a call the replay could not repeat; the
    // callback is the same in every entry.
    ModeEntry *first = nullptr;
    std::int32_t count = 0;
    // This call is not in the capture, so it is neither compared nor counted.
    r_.GetModeList(&first, &count);
    if (first == nullptr || first->setMode == nullptr) {
      error = "the library hands out no mode list, so no mode can be set";
      return false;
    }
    setMode_ = first->setMode;
  }
  if (call.flags & format::kVideoNull) {
    Differ(call, "result", c.result, setMode_(nullptr));
    return true;
  }
  HostVideoRecord video{};
  video.host0 = c.words[0];
  video.host1 = c.words[1];
  video.host2 = c.words[2];
  video.width = c.words[3];
  video.height = c.words[4];
  video.windowed = options_.fullscreen ? c.words[5] : 1;
  video.host6 = c.words[6];
  video.host7 = c.words[7];
  video.host8 = c.words[8];
  video.host9 = c.words[9];
  video.host10 = c.words[10];
  video.bytesPerPixel = c.words[11];
  // Window 0 stands for none and leaves video.window as initialised.
  if (c.window != 0) {
    if (windows_.size() < c.window) windows_.resize(c.window, nullptr);
    // The reference is taken after the resize, which could move the elements. Later mode sets that
    // name the same number reuse the window.
    host::HostWindow *&window = windows_[c.window - 1];
    if (window == nullptr) {
      // A side outside 1 to 16384 is not asked of the window system: the window is then made 640
      // by 480, while the library still gets the recorded numbers.
      const bool usable = c.words[3] > 0 && c.words[4] > 0 && c.words[3] <= 16384 && c.words[4] <= 16384;
      window = host::CreateHostWindow(usable ? c.words[3] : 640, usable ? c.words[4] : 480, "Orvane replay", error);
      if (window == nullptr) return false;
    }
    video.window = host::WindowHandle(window);
  }
  const std::int32_t result = setMode_(&video);
  Differ(call, "result", c.result, result);
  Differ(call, "host1", c.host1After, video.host1);
  Differ(call, "host7", c.host7After, video.host7);
  // With any other result the earlier size stays in force for screenshots.
  if (result == 1) {
    width_ = video.width;
    height_ = video.height;
  }
  return true;
}

bool Player::PlayCall(const Call &call, std::string &error) {
  using format::Kind;
  switch (call.kind) {
    case Kind::kClearBuffer: {
      const auto c = Fixed<format::ClearBufferCall>(call);
      const ClearColorRecord color{c.color[0], c.color[1], c.color[2], c.color[3]};
      // The flags, not the payload, tell which pointers were null, here as in the other cases.
      r_.ClearBuffer(c.clearColor, c.clearDepth, call.flags & format::kColorNull ? nullptr : &color);
      break;
    }
    case Kind::kClearMipMapCache:
      r_.ClearMipMapCache();
      break;
    case Kind::kClipRect: {
      const auto c = Fixed<format::ClipRectCall>(call);
      r_.ClipRect(c.minX, c.minY, c.maxX, c.maxY, c.nearDistance);
      break;
    }
    case Kind::kDraw2DLine: {
      const auto c = Fixed<format::Draw2DLineCall>(call);
      const PolyVertex from{c.fromX, c.fromY, 0, 0, 0, 0}, to{c.toX, c.toY, 0, 0, 0, 0};
      r_.Draw2DLine(call.flags & format::kFromNull ? nullptr : &from, call.flags & format::kToNull ? nullptr : &to, c.color);
      break;
    }
    case Kind::kDrawMD2:
      PlayDrawMD2(call);
      break;
    case Kind::kDrawPolygon:
      PlayDrawPolygon(call);
      break;
    case Kind::kFinishUpdate:
      PlayFinishUpdate(call);
      break;
    case Kind::kGetModeList:
      PlayGetModeList(call);
      break;
    case Kind::kGetTextureUsed:
      Differ(call, "result", Fixed<format::GetTextureUsedCall>(call).result, r_.GetTextureUsed());
      break;
    case Kind::kInit: {
      const auto c = Fixed<format::InitCall>(call);
      Differ(call, "result", c.result, r_.Init(c.argument));
      break;
    }
    case Kind::kReadRect:
      PlayReadRect(call);
      break;
    case Kind::kSetBlend:
      r_.SetBlend(Fixed<format::SetBlendCall>(call).flags);
      break;
    case Kind::kSetPalette: {
      const auto c = Fixed<format::SetPaletteCall>(call);
      PaletteEntry palette[256];
      // Copies 256 entries as they lie, so PaletteEntry must match the recorded layout.
      std::memcpy(palette, c.palette, sizeof palette);
      const GammaRecord gamma{c.gamma[0], c.gamma[1], c.gamma[2]};
      r_.SetPalette(call.flags & format::kPaletteNull ? nullptr : palette, call.flags & format::kGammaNull ? nullptr : &gamma);
      break;
    }
    case Kind::kSetSpecialState: {
      const auto c = Fixed<format::SetSpecialStateCall>(call);
      r_.SetSpecialState(c.id, c.value);
      break;
    }
    case Kind::kSetTexture:
      return PlaySetTexture(call, error);
    case Kind::kSetTransform: {
      const auto c = Fixed<format::SetTransformCall>(call);
      const TransformRecord transform{c.transform[0], c.transform[1], c.transform[2], c.transform[3], c.transform[4]};
      r_.SetTransform(call.flags & format::kTransformNull ? nullptr : &transform);
      break;
    }
    case Kind::kShutdown:
      r_.Shutdown();
      break;
    case Kind::kSetMode:
      return PlaySetMode(call, error);
    // Parser::Records keeps blob and end records out of the calls.
    default:
      break;
  }
  return true;
}

bool Player::Run(std::string &error) {
  frameStart_ = host::NowSeconds();
  const Call *last = nullptr;
  for (const Call &call : capture_.calls) {
    // A call's frame is the number of FinishUpdates before it, so a lastFrame of 0 plays up to and
    // including the first FinishUpdate.
    if (call.frame > options_.lastFrame || result_.closed) break;
    // A capture cut short ends with its last whole frame.
    if (!capture_.ended && call.frame >= capture_.frames) break;
    if (!PlayCall(call, error)) return false;
    // Skipped calls count here too, since their methods do not fail.
    ++result_.callsPlayed;
    last = &call;
  }
  // The library is left as a host leaves it: without a context.
  if (last == nullptr || last->kind != format::Kind::kShutdown) {
    r_.Shutdown();
    result_.shutdownAdded = true;
  }
  return true;
}

}  // namespace

// Adds to result as it comes in, without clearing it: a closed that is already true stops the
// replay before its first call. After a failure result keeps what was gathered so far.
bool Play(const Capture &capture, host::Renderer &renderer, const PlayOptions &options, PlayResult &result,
          std::string &error) {
  Player player(capture, renderer, options, result);
  return player.Run(error);
}

}  // namespace replay
