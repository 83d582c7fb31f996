// The capture reader on files built here, record by record: a file cut
// anywhere keeps the whole frames before the cut (or is refused inside its
// header), and each kind of damage is refused with its byte offset and what
// is wrong, never read past.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "orvane_gl.h"
#include "reader.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fmt = capture::format;

// A capture file put together by hand: records into chunks, one chunk per
// Chunk() call.
class FileBuilder {
 public:
  template <typename Payload>
  FileBuilder &Record(fmt::Kind kind, std::uint16_t flags, const Payload &payload, const std::string &extra = "") {
    std::string bytes(reinterpret_cast<const char *>(&payload), sizeof payload);
    return Raw(kind, flags, bytes + extra);
  }
  FileBuilder &Raw(fmt::Kind kind, std::uint16_t flags, const std::string &payload) {
    const fmt::RecordHeader header{static_cast<std::uint16_t>(kind), flags, static_cast<std::uint32_t>(payload.size())};
    pending_.append(reinterpret_cast<const char *>(&header), sizeof header);
    pending_ += payload;
    return *this;
  }
  FileBuilder &Blob(const std::string &content) {
    const fmt::BlobRecord blob{Ref(content)};
    return Record(fmt::Kind::kBlob, 0, blob, content);
  }
  FileBuilder &Frame() { return Record(fmt::Kind::kFinishUpdate, 0, fmt::FinishUpdateCall{0, 0, 1000}); }
  FileBuilder &End(std::uint64_t calls, std::uint32_t frames) {
    return Record(fmt::Kind::kEnd, 0, fmt::EndRecord{calls, frames, 0});
  }
  FileBuilder &Chunk() {
    uLongf stored = compressBound(static_cast<uLong>(pending_.size()));
    std::vector<Bytef> out(stored);
    compress(out.data(), &stored, reinterpret_cast<const Bytef *>(pending_.data()), static_cast<uLong>(pending_.size()));
    const fmt::ChunkHeader header{fmt::kChunkMagic, static_cast<std::uint32_t>(stored),
                                  static_cast<std::uint32_t>(pending_.size()),
                                  static_cast<std::uint32_t>(crc32(0, out.data(), static_cast<uInt>(stored)))};
    chunks_.push_back(file_.size() + sizeof(fmt::FileHeader));
    file_.append(reinterpret_cast<const char *>(&header), sizeof header);
    file_.append(reinterpret_cast<const char *>(out.data()), stored);
    pending_.clear();
    return *this;
  }
  std::string File(std::uint32_t version = fmt::kVersion) const {
    fmt::FileHeader header{};
    std::memcpy(header.magic, fmt::kMagic, sizeof header.magic);
    header.version = version;
    header.headerBytes = sizeof header;
    header.libraryVersion = 1 << 16 | 31;
    header.pointerBits = 64;
    header.platform = 1;
    header.maxChunkRawBytes = fmt::kMaxChunkRawBytes;
    return std::string(reinterpret_cast<const char *>(&header), sizeof header) + file_;
  }
  // Where each chunk starts in File().
  const std::vector<std::size_t> &chunks() const { return chunks_; }

  static fmt::BlobRef Ref(const std::string &content) {
    return {fmt::ContentHash(content.data(), content.size()), static_cast<std::uint32_t>(content.size()), 0};
  }

 private:
  std::string pending_;
  std::string file_;
  std::vector<std::size_t> chunks_;
};

bool Read(const std::string &file, replay::Capture &capture, std::string &error) {
  return replay::ReadCapture(reinterpret_cast<const std::uint8_t *>(file.data()), file.size(), capture, error);
}

fmt::SetTextureCall Upload(std::uint32_t record, const fmt::BlobRef &texels, std::uint16_t side) {
  fmt::SetTextureCall call{};
  call.record = record;
  call.format = TEX_PALETTED;
  call.width = call.height = side;
  call.texels = texels;
  call.nameAfter = 2;
  return call;
}

// Three frames, one chunk each, the last with the session's end.
FileBuilder ThreeFrames() {
  FileBuilder file;
  const std::string texels(16, 'x');
  file.Record(fmt::Kind::kInit, 0, fmt::InitCall{0, 1})
      .Blob(texels)
      .Record(fmt::Kind::kSetTexture, fmt::kTexelsCaptured, Upload(1, FileBuilder::Ref(texels), 4))
      .Frame()
      .Chunk();
  file.Record(fmt::Kind::kSetBlend, 0, fmt::SetBlendCall{0x100}).Frame().Chunk();
  file.Record(fmt::Kind::kSetBlend, 0, fmt::SetBlendCall{0x21}).Frame().Raw(fmt::Kind::kShutdown, 0, "");
  return file;
}

TEST(CaptureReader, AWholeFileGivesItsCallsFramesAndBlobs) {
  FileBuilder file;
  const std::string texels(16, 'x');
  file.Record(fmt::Kind::kInit, 0, fmt::InitCall{0, 1})
      .Blob(texels)
      .Record(fmt::Kind::kSetTexture, fmt::kTexelsCaptured, Upload(1, FileBuilder::Ref(texels), 4))
      .Frame()
      .Raw(fmt::Kind::kShutdown, 0, "")
      .End(4, 1)
      .Chunk();
  replay::Capture capture;
  std::string error;
  ASSERT_TRUE(Read(file.File(), capture, error)) << error;
  EXPECT_TRUE(capture.ended);
  EXPECT_TRUE(capture.truncation.empty());
  ASSERT_EQ(capture.calls.size(), 4u);
  EXPECT_EQ(capture.calls[1].kind, fmt::Kind::kSetTexture);
  EXPECT_EQ(capture.calls[3].frame, 1u);
  EXPECT_EQ(capture.frames, 1u);
  ASSERT_NE(capture.Blob(FileBuilder::Ref(texels)), nullptr);
  EXPECT_EQ(std::string(capture.Blob(FileBuilder::Ref(texels))->begin(), capture.Blob(FileBuilder::Ref(texels))->end()),
            texels);
  EXPECT_EQ(replay::DumpCall(capture, capture.calls[1]),
            "2 frame 0 SetTexture(record 1: format 5, 4x4, flags 0x00, textureName 0, cacheNext null, data 16 bytes #" +
                [&] {
                  char hash[17];
                  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(FileBuilder::Ref(texels).hash));
                  return std::string(hash);
                }() +
                ") -> textureName 2, cacheNext null");
}

// Cut at every byte: inside the header the file is refused; anywhere else
// the frames of the chunks before the cut are kept, and the cut is named.
TEST(CaptureReader, AFileCutAnywhereKeepsTheWholeFramesBeforeTheCut) {
  FileBuilder builder = ThreeFrames();
  builder.Chunk();
  const std::string file = builder.File();
  const std::vector<std::size_t> &chunks = builder.chunks();
  ASSERT_EQ(chunks.size(), 3u);
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    replay::Capture capture;
    std::string error;
    const bool read = Read(file.substr(0, cut), capture, error);
    if (cut < sizeof(fmt::FileHeader)) {
      EXPECT_FALSE(read) << cut;
      EXPECT_NE(error.find("byte " + std::to_string(cut) + ": the file ends inside its header"), std::string::npos)
          << error;
      continue;
    }
    ASSERT_TRUE(read) << cut << ": " << error;
    std::uint32_t whole = 0;  // one frame per chunk
    for (std::size_t i = 1; i <= chunks.size(); ++i)
      if ((i < chunks.size() ? chunks[i] : file.size()) <= cut) whole = static_cast<std::uint32_t>(i);
    EXPECT_EQ(capture.frames, whole) << cut;
    EXPECT_FALSE(capture.truncation.empty()) << cut;
    EXPECT_FALSE(capture.ended);
  }
}

struct Damage {
  const char *name;
  std::string file;
  std::string message;  // a part of the error, its byte offset included
};

std::string WithByte(std::string file, std::size_t at, char value) {
  file[at] = value;
  return file;
}

std::vector<Damage> Damages() {
  const std::string texels(16, 'x');
  const std::string good = ThreeFrames().End(5, 3).Chunk().File();
  const std::size_t firstChunk = sizeof(fmt::FileHeader);
  std::vector<Damage> cases;
  cases.push_back({"later version", ThreeFrames().Chunk().File(2), "byte 8: format version 2"});
  cases.push_back({"no signature", WithByte(good, 3, 'X'), "byte 0: not a capture file"});
  cases.push_back({"chunk signature", WithByte(good, firstChunk, 'X'), "byte 32: not a chunk"});
  cases.push_back({"stored byte changed", WithByte(good, firstChunk + 20, static_cast<char>(good[firstChunk + 20] ^ 1)),
                   "byte 32: the chunk's bytes do not match its checksum"});
  std::string oversized = good;
  const std::uint32_t huge = fmt::kMaxChunkRawBytes + 1;
  std::memcpy(&oversized[firstChunk + 8], &huge, 4);
  cases.push_back({"chunk over the limit", oversized, "byte 32: a chunk of"});
  std::string wrongSize = good, longSize = good;
  const std::uint32_t one = 1;
  std::memcpy(&wrongSize[firstChunk + 8], &one, 4);
  cases.push_back({"raw size not the stream's", wrongSize, "byte 32: the chunk does not inflate to its 1 bytes"});
  std::uint32_t raw;
  std::memcpy(&raw, &longSize[firstChunk + 8], 4);
  ++raw;
  std::memcpy(&longSize[firstChunk + 8], &raw, 4);
  cases.push_back({"raw size past the stream's", longSize,
                   "byte 32: the chunk does not inflate to its " + std::to_string(raw) + " bytes"});
  std::string headerLimit = good;
  const std::uint32_t twice = 2 * fmt::kMaxChunkRawBytes;
  std::memcpy(&headerLimit[offsetof(fmt::FileHeader, maxChunkRawBytes)], &twice, 4);
  cases.push_back({"chunk limit over the format's", headerLimit, "byte 24: chunks of up to 2097152 raw bytes"});
  cases.push_back({"unknown kind", FileBuilder().Raw(static_cast<fmt::Kind>(40), 0, "").Chunk().File(),
                   "byte 32 (record stream byte 0): unknown record kind 40"});
  cases.push_back({"short fixed part", FileBuilder().Raw(fmt::Kind::kSetBlend, 0, "abc").Chunk().File(),
                   "a record of 3 bytes, shorter than its kind's 4"});
  cases.push_back({"long fixed part", FileBuilder().Raw(fmt::Kind::kSetBlend, 0, "abcde").Chunk().File(),
                   "a SetBlend record of 5 bytes (4 expected)"});
  cases.push_back({"texels not in the file",
                   FileBuilder().Record(fmt::Kind::kSetTexture, fmt::kTexelsCaptured, Upload(1, FileBuilder::Ref(texels), 4))
                       .Chunk()
                       .File(),
                   "SetTexture's texels names blob"});
  cases.push_back({"record out of order",
                   FileBuilder().Blob(texels)
                       .Record(fmt::Kind::kSetTexture, fmt::kTexelsCaptured, Upload(2, FileBuilder::Ref(texels), 4))
                       .Chunk()
                       .File(),
                   "SetTexture names texture record 2 out of order"});
  cases.push_back({"texels for another size",
                   FileBuilder().Blob(texels)
                       .Record(fmt::Kind::kSetTexture, fmt::kTexelsCaptured, Upload(1, FileBuilder::Ref(texels), 8))
                       .Chunk()
                       .File(),
                   "SetTexture's texels are 16 bytes for a 8x8 texture of format 5"});
  fmt::BlobRef wrongHash = FileBuilder::Ref(texels);
  wrongHash.hash ^= 1;
  cases.push_back({"blob content not its name",
                   FileBuilder().Record(fmt::Kind::kBlob, 0, fmt::BlobRecord{wrongHash}, texels).Chunk().File(),
                   "does not hold the content its name says"});
  cases.push_back({"records after the end", FileBuilder().End(0, 0).Frame().Chunk().File(),
                   "(record stream byte 24): records after the end of the session"});
  const std::int32_t open[] = {1, 0, 0, 0};  // a strip of one entry, no terminating 0
  const std::string list(reinterpret_cast<const char *>(open), sizeof open);
  const std::string frame(fmt::kModelVertexBytes, '\0');
  fmt::DrawMD2Call md2{};
  md2.commands = FileBuilder::Ref(list);
  md2.vertices = FileBuilder::Ref(frame);
  md2.vertexCount = 1;
  cases.push_back({"command list without its 0",
                   FileBuilder().Blob(list).Blob(frame)
                       .Record(fmt::Kind::kDrawMD2, fmt::kCommandsCaptured | fmt::kFrameVerticesCaptured, md2)
                       .Chunk()
                       .File(),
                   "DrawMD2's command list has no terminating 0"});
  return cases;
}

TEST(CaptureReader, DamageIsRefusedWithItsOffsetAndWhatIsWrong) {
  for (const Damage &damage : Damages()) {
    replay::Capture capture;
    std::string error;
    EXPECT_FALSE(Read(damage.file, capture, error)) << damage.name;
    EXPECT_NE(error.find(damage.message), std::string::npos) << damage.name << ": " << error;
  }
}

// What the reader takes for a file is bounded by its size: 256 MiB and 64
// bytes for each byte of the file, for the inflated records and the table
// of calls together (a real capture takes 6 to 9). A file whose chunks
// claim more is refused at the chunk that passes the limit, before any is
// inflated; records within it whose calls would pass it, at the record.
TEST(CaptureReader, AFileThatWouldTakeMoreMemoryThanItsSizeAllowsIsRefused) {
  // A bomb: chunks of 1 MiB of zeros, each stored in about 1 KiB.
  const std::string zeros(fmt::kMaxChunkRawBytes, '\0');
  uLongf stored = compressBound(static_cast<uLong>(zeros.size()));
  std::vector<Bytef> out(stored);
  ASSERT_EQ(compress2(out.data(), &stored, reinterpret_cast<const Bytef *>(zeros.data()), static_cast<uLong>(zeros.size()), 9),
            Z_OK);
  const fmt::ChunkHeader header{fmt::kChunkMagic, static_cast<std::uint32_t>(stored), fmt::kMaxChunkRawBytes,
                                static_cast<std::uint32_t>(crc32(0, out.data(), static_cast<uInt>(stored)))};
  std::string chunk(reinterpret_cast<const char *>(&header), sizeof header);
  chunk.append(reinterpret_cast<const char *>(out.data()), stored);
  std::string bomb = FileBuilder().File();
  for (int i = 0; i < 300; ++i) bomb += chunk;
  const std::uint64_t limit = (std::uint64_t{256} << 20) + 64 * std::uint64_t{bomb.size()};
  const std::uint64_t fitting = limit / fmt::kMaxChunkRawBytes;  // chunks within the limit
  ASSERT_LT(fitting, 300u);

  // 20480 calls of 8 bytes each, in a file read with a limit of 1 MiB.
  FileBuilder calls;
  for (int i = 0; i < 20480; ++i) calls.Raw(fmt::Kind::kShutdown, 0, "");
  const std::string many = calls.End(20480, 0).Chunk().File();

  const struct {
    const char *name;
    const std::string &file;
    std::uint64_t maxMemory;
    std::string message;
    std::string limit;
  } cases[] = {
      {"chunks claiming more than the limit", bomb, std::uint64_t{1} << 34,
       "byte " + std::to_string(sizeof(fmt::FileHeader) + fitting * chunk.size()) + ": the records would take more than " +
           std::to_string(limit) + " bytes of memory, the limit for a file of " + std::to_string(bomb.size()) + " bytes",
       ""},
      {"calls whose table passes the limit", many, std::uint64_t{1} << 20, "byte 32 (record stream byte ",
       "): the records would take more than 1048576 bytes of memory"},
  };
  for (const auto &c : cases) {
    replay::Capture capture;
    std::string error;
    EXPECT_FALSE(replay::ReadCapture(reinterpret_cast<const std::uint8_t *>(c.file.data()), c.file.size(), capture, error,
                                     c.maxMemory))
        << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.limit), std::string::npos) << c.name << ": " << error;
  }
}

// Calls a replay cannot make safely are kept, marked as not to replay: an
// MD2 list that reaches past its frame (the host's own fault), and an upload
// whose texels were too large to capture (a replay would hand the library
// no texels to read).
TEST(CaptureReader, CallsThatCannotBeReplayedSafelyAreKeptButMarked) {
  const std::int32_t strip[] = {1, 0, 0, 5, 0};
  const std::string list(reinterpret_cast<const char *>(strip), sizeof strip);
  const std::string frame(2 * fmt::kModelVertexBytes, '\0');
  fmt::DrawMD2Call md2{};
  md2.commands = FileBuilder::Ref(list);
  md2.vertices = FileBuilder::Ref(frame);
  md2.vertexCount = 2;
  fmt::SetTextureCall huge = Upload(1, {}, 0);
  huge.format = TEX_RGBA;
  huge.width = huge.height = 32768;  // 4 GiB of texels
  fmt::SetTextureCall bound = huge;
  bound.textureName = 2;  // a bind reads no texels
  const std::string file = FileBuilder()
                               .Blob(list)
                               .Blob(frame)
                               .Record(fmt::Kind::kDrawMD2, fmt::kCommandsCaptured | fmt::kFrameVerticesCaptured, md2)
                               .Record(fmt::Kind::kSetTexture, 0, huge)
                               .Record(fmt::Kind::kSetTexture, 0, bound)
                               .Chunk()
                               .File();
  replay::Capture capture;
  std::string error;
  ASSERT_TRUE(Read(file, capture, error)) << error;
  ASSERT_EQ(capture.calls.size(), 3u);
  EXPECT_FALSE(capture.calls[0].replayable);
  EXPECT_FALSE(capture.calls[1].replayable);
  EXPECT_TRUE(capture.calls[2].replayable);
  EXPECT_NE(replay::DumpCall(capture, capture.calls[1]).find("[not replayed"), std::string::npos);
}

#if defined(ORV_REPLAY_PROGRAM) && !defined(_WIN32)
// Runs orvane_replay on `file` (written to a file of this process's own)
// with further `arguments`, for at most a minute; its output, and its exit
// status.
std::string Replay(const std::string &file, const std::string &arguments, int &status) {
  const std::string base = testing::TempDir() + "/replayed-" + std::to_string(getpid());
  const std::string path = base + ".orvcap";
  std::ofstream(path, std::ios::binary) << file;
  const std::string command = "timeout 60 " + std::string(ORV_REPLAY_PROGRAM) + " '" + path + "' --library '" +
                              ORV_TEST_LIBRARY_PATH + "' --output '" + base + "' " + arguments + " 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int ended = pipe != nullptr ? pclose(pipe) : -1;
  status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  std::remove(path.c_str());
  std::remove((base + "/ogllog.txt").c_str());
  std::remove(base.c_str());
  return output;
}

// A file whose texture links would close a cycle through the replay's
// records is refused at the call, before the library walks the cache round
// and round: a cacheNext written in that leads back to its record. An upload
// of the record the cache ends with is refused too when the library replayed
// against links the record to itself (builds before its cache kept a table of
// its own); this build keeps the record in its place, and the file replays to
// its end.
TEST(CaptureReplay, TextureLinksThatWouldCloseACycleAreRefused) {
  const std::string texels(16, 'x');
  const auto session = [&] {
    fmt::SetModeCall mode{};
    mode.words[3] = 320;
    mode.words[4] = 240;
    mode.words[5] = 1;
    mode.words[11] = 4;
    mode.window = 1;
    mode.result = 1;
    FileBuilder file;
    file.Record(fmt::Kind::kInit, 0, fmt::InitCall{0, 1})
        .Record(fmt::Kind::kSetMode, 0, mode)
        .Blob(texels)
        .Record(fmt::Kind::kSetTexture, fmt::kTexelsCaptured, Upload(1, FileBuilder::Ref(texels), 4));
    return file;
  };
  fmt::SetTextureCall back = Upload(2, FileBuilder::Ref(texels), 4);
  back.textureName = 3;
  back.cacheNext = 1;  // record 2 -> record 1 -> record 2
  const std::string throughAnother = session()
                                         .Record(fmt::Kind::kSetTexture, fmt::kTexelsCaptured, Upload(2, FileBuilder::Ref(texels), 4))
                                         .Record(fmt::Kind::kSetTexture, 0, back)
                                         .Raw(fmt::Kind::kShutdown, 0, "")
                                         .End(6, 0)
                                         .Chunk()
                                         .File();
  const std::string uploadedAgain = session()
                                        .Record(fmt::Kind::kSetTexture, fmt::kTexelsCaptured, Upload(1, FileBuilder::Ref(texels), 4))
                                        .Raw(fmt::Kind::kShutdown, 0, "")
                                        .End(5, 0)
                                        .Chunk()
                                        .File();
  const struct {
    const char *name;
    const std::string &file;
    const char *message;
  } cases[] = {
      {"a link that leads back", throughAnother, "SetTexture's cacheNext links texture record 2 to record 1"},
  };
  for (const auto &c : cases) {
    int status = 0;
    const std::string output = Replay(c.file, "", status);
    EXPECT_EQ(status, 2) << c.name << ": " << output;
    EXPECT_NE(output.find("error: byte 32 (record stream byte "), std::string::npos) << c.name << ": " << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.name << ": " << output;
    EXPECT_NE(output.find("a cycle"), std::string::npos) << c.name << ": " << output;
  }
  int status = -1;
  const std::string output = Replay(uploadedAgain, "", status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.find("a cycle"), std::string::npos) << output;
}

// The replay's pacing: three frames recorded 0.3 s apart take at least
// 0.6 s with --realtime (the frame rate it reports is at most 5) and far less
// without. No mode is set, so the library draws nowhere and costs nothing.
TEST(CaptureReplay, RealtimeKeepsTheRecordedFrameTimes) {
  FileBuilder file;
  file.Record(fmt::Kind::kInit, 0, fmt::InitCall{0, 1});
  for (std::uint64_t at : {100000u, 400000u, 700000u})
    file.Record(fmt::Kind::kFinishUpdate, 0, fmt::FinishUpdateCall{0, 0, at});
  file.End(4, 3).Chunk();
  const auto rate = [&](const char *pacing) {
    int status = 0;
    const std::string output = Replay(file.File(), std::string("--benchmark ") + pacing, status);
    EXPECT_EQ(status, 0) << output;
    const std::size_t fps = output.find(" fps");
    double value = -1;
    if (output.find("benchmark: 3 frames") != std::string::npos && fps != std::string::npos)
      value = std::stod(output.substr(output.rfind(", ", fps) + 2));
    EXPECT_GT(value, 0) << output;
    return value;
  };
  EXPECT_LE(rate("--realtime"), 5.0 * 1.001);
  EXPECT_GT(rate(""), 5.0);
}
#endif

}  // namespace
