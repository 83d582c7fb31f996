// The capture's byte stream: a ring buffer between the rendering thread and
// a worker that compresses it into chunks and writes them.
//
// Positions are byte counts modulo 2^32 (the buffer's size divides it): the
// rendering thread alone moves `head` (bytes put) and `commit` (bytes that
// end a frame); the worker alone moves `tail` (bytes written). The worker
// writes up to `commit`, or up to `head` when the rendering thread waits for
// room or the stream closes, in chunks of at most kMaxChunkRawBytes, each
// written whole with one write: a capture cut short by a crash or a kill
// ends in at most one partial chunk, after the frames written before it.
#include "capture/stream.h"

#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "capture/format.h"

namespace capture::stream {

namespace {
namespace fmt = capture::format;

constexpr std::uint32_t kBufferBytes = 16u << 20;
static_assert((kBufferBytes & (kBufferBytes - 1)) == 0, "positions wrap at a multiple of the size");
// zlib's level 1: the worker keeps up with a frame loop on a loaded machine;
// the content repeats so much that higher levels gain little.
constexpr int kLevel = 1;

struct Stream {
  platform::FileHandle file = platform::kInvalidFile;
  std::uint8_t *buffer = nullptr;
  std::uint8_t *chunk = nullptr;  // the worker's: a chunk header, then the stored bytes
  std::uint32_t chunkCapacity = 0;
  z_stream zlib{};
  std::atomic<std::uint32_t> head{0};
  std::atomic<std::uint32_t> tail{0};
  std::atomic<std::uint32_t> commit{0};
  std::atomic<int> failure{0};  // a platform::FileError
  // Under the worker lock:
  bool wantRoom = false;  // the rendering thread waits for room
  bool closing = false;
};
Stream gStream;

std::uint32_t Used() { return gStream.head.load(std::memory_order_relaxed) - gStream.tail.load(std::memory_order_acquire); }

void Fail(platform::FileError error) {
  int none = 0;
  gStream.failure.compare_exchange_strong(none, static_cast<int>(error));
}

// Compresses raw bytes [from, to) of the buffer into one chunk and writes it.
bool WriteChunk(std::uint32_t from, std::uint32_t to) {
  z_stream &z = gStream.zlib;
  deflateReset(&z);
  z.next_out = gStream.chunk + sizeof(fmt::ChunkHeader);
  z.avail_out = gStream.chunkCapacity - static_cast<uInt>(sizeof(fmt::ChunkHeader));
  int result = Z_OK;
  for (std::uint32_t at = from; at != to && result == Z_OK;) {
    const std::uint32_t offset = at & (kBufferBytes - 1);
    const std::uint32_t run = to - at < kBufferBytes - offset ? to - at : kBufferBytes - offset;
    z.next_in = gStream.buffer + offset;
    z.avail_in = run;
    result = deflate(&z, at + run == to ? Z_FINISH : Z_NO_FLUSH);
    at += run;
  }
  if (result != Z_STREAM_END) {
    Fail(platform::FileError::kOther);
    return false;
  }
  const auto stored = static_cast<std::uint32_t>(z.total_out);
  const std::uint8_t *storedBytes = gStream.chunk + sizeof(fmt::ChunkHeader);
  const fmt::ChunkHeader header{fmt::kChunkMagic, stored, to - from,
                                static_cast<std::uint32_t>(crc32(0, storedBytes, stored))};
  std::memcpy(gStream.chunk, &header, sizeof header);
  platform::FileError error = platform::FileError::kNone;
  if (!platform::WriteOutputFile(gStream.file, gStream.chunk, sizeof header + stored, error)) {
    Fail(error);
    return false;
  }
  return true;
}

void RunWorker(void *) {
  platform::LockWorker();
  for (;;) {
    const std::uint32_t tail = gStream.tail.load(std::memory_order_relaxed);
    const bool everything = gStream.wantRoom || gStream.closing;
    const std::uint32_t end = (everything ? gStream.head : gStream.commit).load(std::memory_order_acquire);
    if (end == tail) {
      if (gStream.closing) break;
      platform::WaitWorker();
      continue;
    }
    platform::UnlockWorker();
    // After a failed write the bytes are dropped, so that nobody waits.
    for (std::uint32_t at = tail; at != end;) {
      const std::uint32_t next = end - at > fmt::kMaxChunkRawBytes ? at + fmt::kMaxChunkRawBytes : end;
      if (gStream.failure.load(std::memory_order_relaxed) == 0) WriteChunk(at, next);
      at = next;
    }
    platform::LockWorker();
    gStream.tail.store(end, std::memory_order_release);
    gStream.wantRoom = false;
    platform::WakeWorker();
  }
  platform::UnlockWorker();
}

void Release() {
  deflateEnd(&gStream.zlib);
  std::free(gStream.buffer);
  std::free(gStream.chunk);
  gStream.buffer = nullptr;
  gStream.chunk = nullptr;
}

void WriteHeader() {
  fmt::FileHeader header{};
  std::memcpy(header.magic, fmt::kMagic, sizeof header.magic);
  header.version = fmt::kVersion;
  header.headerBytes = sizeof header;
  header.libraryVersion = ORV_VERSION_MAJOR << 16 | ORV_VERSION_MINOR;
  header.pointerBits = static_cast<std::uint16_t>(sizeof(void *) * 8);
#if defined(_WIN32)
  header.platform = static_cast<std::uint16_t>(fmt::Platform::kWindows);
#else
  header.platform = static_cast<std::uint16_t>(fmt::Platform::kLinux);
#endif
  header.maxChunkRawBytes = fmt::kMaxChunkRawBytes;
  platform::FileError error = platform::FileError::kNone;
  if (!platform::WriteOutputFile(gStream.file, &header, sizeof header, error)) Fail(error);
}

constexpr const char *kOpenProblems[] = {nullptr,
                                         "no such folder",
                                         "access denied",
                                         "disk full",
                                         "not a regular file",
                                         "a hard link (another name of the same file)",
                                         "in use by another process",
                                         "cannot be created"};
static_assert(std::size(kOpenProblems) == static_cast<std::size_t>(platform::FileError::kOther) + 1,
              "one text per error");
}  // namespace

const char *Open(const char *path) {
  if (deflateInit(&gStream.zlib, kLevel) != Z_OK) return "zlib could not start";
  gStream.chunkCapacity = static_cast<std::uint32_t>(sizeof(fmt::ChunkHeader) + deflateBound(&gStream.zlib, fmt::kMaxChunkRawBytes));
  static_assert(fmt::kMaxChunkStoredBytes >= fmt::kMaxChunkRawBytes + fmt::kMaxChunkRawBytes / 1000 + 64);
  gStream.buffer = static_cast<std::uint8_t *>(std::malloc(kBufferBytes));
  gStream.chunk = static_cast<std::uint8_t *>(std::malloc(gStream.chunkCapacity));
  if (gStream.buffer == nullptr || gStream.chunk == nullptr) {
    Release();
    return "no memory for its buffer";
  }
  platform::FileError error = platform::FileError::kNone;
  gStream.file = platform::CreateOutputFile(path, error);
  if (gStream.file == platform::kInvalidFile) {
    Release();
    return kOpenProblems[static_cast<int>(error)];
  }
  WriteHeader();
  if (!platform::StartWorker(RunWorker, nullptr)) {
    platform::CloseOutputFile(gStream.file);
    gStream.file = platform::kInvalidFile;
    Release();
    return "no thread for its writer";
  }
  return nullptr;
}

void Put(const void *bytes, std::size_t length) {
  const auto *from = static_cast<const std::uint8_t *>(bytes);
  while (length > 0) {
    if (gStream.failure.load(std::memory_order_relaxed) != 0) return;
    std::uint32_t room = kBufferBytes - Used();
    if (room == 0) {
      if (!platform::WorkerInThisProcess()) return;  // a forked child: nobody makes room
      if (!platform::BeginWorker()) {
        Fail(platform::FileError::kOther);
        return;
      }
      platform::LockWorker();
      gStream.wantRoom = true;
      platform::WakeWorker();
      while (Used() == kBufferBytes && gStream.failure.load(std::memory_order_relaxed) == 0) platform::WaitWorker();
      platform::UnlockWorker();
      continue;
    }
    const std::uint32_t head = gStream.head.load(std::memory_order_relaxed);
    const std::uint32_t offset = head & (kBufferBytes - 1);
    std::uint32_t run = room < kBufferBytes - offset ? room : kBufferBytes - offset;
    if (run > length) run = static_cast<std::uint32_t>(length);
    std::memcpy(gStream.buffer + offset, from, run);
    gStream.head.store(head + run, std::memory_order_release);
    from += run;
    length -= run;
  }
}

void Commit() {
  gStream.commit.store(gStream.head.load(std::memory_order_relaxed), std::memory_order_release);
  if (!platform::WorkerInThisProcess()) return;
  if (!platform::BeginWorker()) {
    Fail(platform::FileError::kOther);
    return;
  }
  platform::LockWorker();
  platform::WakeWorker();
  platform::UnlockWorker();
}

void Drain() {
  Commit();
  if (!platform::WorkerInThisProcess()) return;
  platform::LockWorker();
  while (Used() != 0 && gStream.failure.load(std::memory_order_relaxed) == 0) platform::WaitWorker();
  platform::UnlockWorker();
}

// A forked child writes nothing: the records are the parent's to write.
void Close(bool processEnding) {
  if (gStream.file == platform::kInvalidFile) return;
  if (!processEnding) {
    if (platform::WorkerInThisProcess()) {
      // Not Commit: the unload hook does not start the worker.
      gStream.commit.store(gStream.head.load(std::memory_order_relaxed), std::memory_order_release);
      platform::LockWorker();
      gStream.closing = true;
      platform::WakeWorker();
      platform::UnlockWorker();
      platform::JoinWorker(true);
    }
    Release();
  }
  platform::CloseOutputFile(gStream.file);
  gStream.file = platform::kInvalidFile;
}

platform::FileError Failure() { return static_cast<platform::FileError>(gStream.failure.load(std::memory_order_relaxed)); }

}  // namespace capture::stream
