// Capture through the shipped library (the DLL under Wine too): a host
// session with ORVANE_GL_CAPTURE set, unloaded, then read back with the
// replay's reader: every host call in order with what it read and what it
// gave, blobs stored once, the library's own calls left out; and a capture
// that cannot be written is one log line while the session goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "host_records.h"
#include "library.h"
#include "reader.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

namespace fmt = capture::format;
using orvtest::LogLines;

void SetCaptureVariable(const char *value) {
#if defined(_WIN32)
  SetEnvironmentVariableA("ORVANE_GL_CAPTURE", value);
#else
  if (value != nullptr) setenv("ORVANE_GL_CAPTURE", value, 1);
  else unsetenv("ORVANE_GL_CAPTURE");
#endif
}

// Loads the library with the variable set only for its load.
bool LoadCapturing(orvtest::Library &lib, const char *file) {
  SetCaptureVariable(file);
  const bool loaded = lib.Load();
  SetCaptureVariable(nullptr);
  return loaded;
}

replay::Capture ReadBack(const std::string &path) {
  replay::Capture capture;
  std::string error;
  EXPECT_TRUE(replay::LoadCapture(path, capture, error)) << error;
  return capture;
}

std::vector<fmt::Kind> Kinds(const replay::Capture &capture) {
  std::vector<fmt::Kind> kinds;
  for (const replay::Call &call : capture.calls) kinds.push_back(call.kind);
  return kinds;
}

const PolyVertex kFan[4] = {{-1, -1, 0, 1, 0, 0}, {1, -1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1}, {-1, 1, 0, 1, 0, 1}};

TEST(Capture, EveryHostCallIsRecordedWithWhatItReadAndWhatItGave) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window(320, 240);
  std::vector<std::uint16_t> pixels(8 * 8, 0xDEAD);
  std::int32_t used = -1;
  {
    orvtest::Library lib;
    ASSERT_TRUE(LoadCapturing(lib, "session.orvcap")) << lib.error;
    EXPECT_EQ(lib.Init(7), 1);
    HostVideoRecord video = orvtest::VideoRecord(window.window(), 320, 240, true);
    const SetModeProc setMode = orvtest::ModeSetter(lib);
    ASSERT_NE(setMode, nullptr);
    ASSERT_EQ(setMode(&video), 1);
    PaletteEntry palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = {static_cast<std::uint8_t>(i), 0x80, 0x40, 0xFF};
    lib.SetPalette(palette, nullptr);  // flushes the cache itself
    std::vector<std::uint8_t> texels(16 * 16);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 7);
    TextureRecord wall{}, floor{};
    wall.format = floor.format = TEX_PALETTED;
    wall.data = floor.data = texels.data();
    wall.width = wall.height = floor.width = floor.height = 16;
    lib.SetTexture(&wall);
    lib.SetTexture(&floor);  // the same texels: stored once
    lib.SetTexture(&wall);   // cached: only bound
    const SurfaceRecord surface{0, 10, 20, 30, 40};
    lib.DrawPolygon(&surface, kFan, 4, BLEND_OPAQUE | DRAW_DEPTH_WRITE | DRAW_MODULATE);
    // A strip of three entries that reaches vertex 2 of a frame of five.
    const std::int32_t commands[] = {3, 0, 0, 0, 0, 0, 2, 0, 0, 1, 0};
    ModelVertex vertices[5] = {};
    for (int i = 0; i < 5; ++i) vertices[i] = {static_cast<float>(i), 1.0f, 2.0f, {0, 0, 0}};
    const ModelFrameRecord frame{{0, 0, 0, 0}, vertices};
    const TransformRecord place{0, 0, -10, 0, 45};
    lib.DrawMD2(commands, &frame, &place);
    lib.SetSpecialState(SPECIAL_DEPTH_CLEAR, 0);  // clears through the library's own ClearBuffer
    lib.ReadRect(0, 0, 8, 8, 0, pixels.data());
    used = lib.GetTextureUsed();
    lib.ClearMipMapCache();
    lib.SetTexture(&wall);  // uploaded again from the same texels
    lib.FinishUpdate(0);
    lib.Shutdown();
    lib.Unload();
  }
  const replay::Capture capture = ReadBack(dir.File("session.orvcap"));
  using K = fmt::Kind;
  EXPECT_EQ(Kinds(capture), (std::vector<K>{K::kInit, K::kGetModeList, K::kSetMode, K::kSetPalette, K::kSetTexture,
                                            K::kSetTexture, K::kSetTexture, K::kDrawPolygon, K::kDrawMD2,
                                            K::kSetSpecialState, K::kReadRect, K::kGetTextureUsed, K::kClearMipMapCache,
                                            K::kSetTexture, K::kFinishUpdate, K::kShutdown}));
  ASSERT_EQ(capture.calls.size(), 16u);
  EXPECT_TRUE(capture.ended);
  EXPECT_TRUE(capture.truncation.empty()) << capture.truncation;
  EXPECT_EQ(capture.frames, 1u);
  EXPECT_EQ(capture.header.pointerBits, sizeof(void *) * 8);
  // One texel blob, one command list, one frame.
  EXPECT_EQ(capture.blobs.size(), 3u);

  const auto init = replay::Fixed<fmt::InitCall>(capture.calls[0]);
  EXPECT_EQ(init.argument, 7);
  EXPECT_EQ(init.result, 1);
  const auto list = replay::Fixed<fmt::GetModeListCall>(capture.calls[1]);
  EXPECT_EQ(list.count, 8);
  EXPECT_EQ(list.entries, 8u);
  const auto mode = replay::Fixed<fmt::SetModeCall>(capture.calls[2]);
  EXPECT_EQ(mode.words[3], 320);
  EXPECT_EQ(mode.words[1], 0x2222);  // as passed...
  EXPECT_EQ(mode.host1After, 0);     // ...and as the library left it
  EXPECT_EQ(mode.window, 1u);
  EXPECT_EQ(mode.result, 1);
  EXPECT_EQ(capture.calls[3].flags, fmt::kGammaNull);

  const auto wall = replay::Fixed<fmt::SetTextureCall>(capture.calls[4]);
  const auto floor = replay::Fixed<fmt::SetTextureCall>(capture.calls[5]);
  const auto bound = replay::Fixed<fmt::SetTextureCall>(capture.calls[6]);
  const auto again = replay::Fixed<fmt::SetTextureCall>(capture.calls[13]);
  EXPECT_EQ(wall.record, 1u);
  EXPECT_EQ(floor.record, 2u);
  EXPECT_EQ(bound.record, 1u);
  EXPECT_EQ(wall.textureName, 0u);
  EXPECT_EQ(wall.nameAfter, FIRST_TEXTURE_NAME);
  EXPECT_EQ(floor.nameAfter, FIRST_TEXTURE_NAME + 1);
  // The wall was linked to the floor by the floor's upload.
  EXPECT_EQ(bound.cacheNext, 2u);
  EXPECT_EQ(bound.textureName, FIRST_TEXTURE_NAME);
  EXPECT_FALSE(capture.calls[6].flags & fmt::kTexelsCaptured);
  EXPECT_EQ(again.textureName, 0u);  // zeroed by the flush
  for (const auto &upload : {wall, floor, again}) {
    EXPECT_EQ(upload.texels.bytes, 16u * 16u);
    EXPECT_EQ(upload.texels.hash, wall.texels.hash);
  }

  const replay::Call &polygon = capture.calls[7];
  const auto fan = replay::Fixed<fmt::DrawPolygonCall>(polygon);
  EXPECT_EQ(fan.count, 4u);
  EXPECT_EQ(fan.surface[3], 40);
  EXPECT_EQ(polygon.bytes, sizeof fan + 4 * sizeof(PolyVertex));
  const auto md2 = replay::Fixed<fmt::DrawMD2Call>(capture.calls[8]);
  EXPECT_EQ(md2.vertexCount, 3u);
  EXPECT_EQ(md2.commands.bytes, 11u * 4u);
  EXPECT_TRUE(capture.calls[8].replayable);

  const auto read = replay::Fixed<fmt::ReadRectCall>(capture.calls[10]);
  EXPECT_EQ(read.checksum, fmt::ContentHash(pixels.data(), pixels.size() * 2));
  EXPECT_EQ(replay::Fixed<fmt::GetTextureUsedCall>(capture.calls[11]).result, used);
  EXPECT_EQ(used, 2 * 16 * 16 * 4);
}

// The variable's value is relative to the current directory; a folder that
// is not there is the option's one problem line, and the session goes on.
TEST(Capture, AFileThatCannotBeCreatedIsOneLineAndTheSessionGoesOn) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window(320, 240);
  orvtest::Library lib;
  ASSERT_TRUE(LoadCapturing(lib, "missing/session.orvcap")) << lib.error;
  lib.Init(0);
  HostVideoRecord video = orvtest::VideoRecord(window.window(), 320, 240, true);
  EXPECT_EQ(orvtest::ModeSetter(lib)(&video), 1);
  lib.FinishUpdate(0);
  lib.Shutdown();
  lib.Unload();
  const std::vector<std::string> lines = LogLines(dir);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Option: capture = missing/session.orvcap ignored (no such folder)");
  for (const std::string &line : lines)
    EXPECT_EQ(line.rfind("Option: capture = missing/session.orvcap (", 0), std::string::npos) << "a capture in force";
}

// A host that loads the library and unloads it at once (a probe of its
// exports, say), or after a single frame: the unload neither waits for a
// writer that has not begun nor ends one inside its start (which takes a
// 32-bit Wine process down now and then: hence the rounds), and the file
// holds the session's end.
TEST(Capture, ALibraryUnloadedRightAfterItsLoadEndsItsCapture) {
  orvtest::ScopedTempDir dir;
  for (unsigned i = 0; i < 20; ++i) {
    {
      orvtest::Library lib;
      ASSERT_TRUE(LoadCapturing(lib, "probe.orvcap")) << lib.error;
      if (i % 2 != 0) lib.FinishUpdate(0);
      lib.Unload();
    }
    const replay::Capture capture = ReadBack(dir.File("probe.orvcap"));
    EXPECT_TRUE(capture.ended) << i;
    EXPECT_EQ(capture.calls.size(), i % 2) << i;
  }
}

#if !defined(_WIN32)
// The disk fills up during the session (a file size limit stands in for
// it): one line says so, the game goes on without the capture, and the file
// holds the whole frames written before it.
TEST(Capture, AFullDiskStopsTheCaptureWithOneLineAndKeepsTheFramesBefore) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  orvtest::ScopedTempDir dir;
  constexpr int kFrames = 40;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    const rlimit limit{256 * 1024, 256 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    orvtest::TestWindow window(320, 240);
    orvtest::Library lib;
    if (!LoadCapturing(lib, "full.orvcap")) _exit(3);
    HostVideoRecord video = orvtest::VideoRecord(window.window(), 320, 240, true);
    if (orvtest::ModeSetter(lib)(&video) != 1) _exit(4);
    // Texels that do not compress: each frame adds about 16 KiB to the file.
    std::vector<std::uint8_t> texels(64 * 64 * 4);
    std::uint32_t seed = 12345;
    for (int frame = 0; frame < kFrames; ++frame) {
      for (std::uint8_t &texel : texels) texel = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
      TextureRecord record{};
      record.format = TEX_RGBA;
      record.width = record.height = 64;
      record.data = texels.data();
      lib.SetTexture(&record);
      lib.DrawPolygon(nullptr, kFan, 4, BLEND_OPAQUE);
      lib.ClearMipMapCache();
      lib.FinishUpdate(0);
    }
    lib.Shutdown();  // waits for the writer: the failure is known after it
    lib.Init(0);
    lib.Unload();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  int stopped = 0;
  for (const std::string &line : LogLines(dir)) stopped += line == "Capture: full.orvcap: disk full; capture stopped";
  EXPECT_EQ(stopped, 1);
  const replay::Capture capture = ReadBack(dir.File("full.orvcap"));
  EXPECT_FALSE(capture.ended);
  EXPECT_FALSE(capture.truncation.empty());
  EXPECT_GT(capture.frames, 0u);
  EXPECT_LT(capture.frames, static_cast<std::uint32_t>(kFrames));
}

// A capture file is made as the log is: never through a symbolic link or a
// hard link, into a pipe or device, or into a file another process holds. Each is the
// option's one problem line, and what the name pointed to is left as it was.
TEST(Capture, ACaptureFileIsNeverOpenedThroughALinkNorIntoAHeldFile) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  struct Case {
    const char *name;
    const char *why;
  };
  const Case cases[] = {{"link", "not a regular file"},
                        {"hard link", "a hard link (another name of the same file)"},
                        {"pipe", "not a regular file"},
                        {"held", "in use by another process"}};
  for (const Case &c : cases) {
    orvtest::ScopedTempDir dir;
    const std::string other = dir.File("other");
    orvtest::WriteFile(other, "someone's data");
    int held = -1;
    const std::string name = c.name;
    if (name == "link") {
      ASSERT_EQ(symlink(other.c_str(), dir.File("session.orvcap").c_str()), 0);
    } else if (name == "hard link") {
      ASSERT_EQ(link(other.c_str(), dir.File("session.orvcap").c_str()), 0);
    } else if (name == "pipe") {
      ASSERT_EQ(mkfifo(dir.File("session.orvcap").c_str(), 0600), 0);
    } else {
      orvtest::WriteFile(dir.File("session.orvcap"), "someone's data");
      held = open(dir.File("session.orvcap").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    }
    {
      orvtest::Library lib;
      ASSERT_TRUE(LoadCapturing(lib, "session.orvcap")) << lib.error;
      lib.Init(0);
      lib.Unload();
    }
    if (held >= 0) close(held);
    const std::vector<std::string> lines = LogLines(dir);
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[1], std::string("Option: capture = session.orvcap ignored (") + c.why + ")") << c.name;
    EXPECT_EQ(orvtest::ReadFile(other), "someone's data") << c.name;
    if (held >= 0) {
      EXPECT_EQ(orvtest::ReadFile(dir.File("session.orvcap")), "someone's data");
    }
  }
}

// A library refused for its log (another holds it) writes nothing to any
// file: not the capture either, though it is asked for.
TEST(Capture, ALibraryRefusedForItsLogMakesNoCapture) {
  orvtest::ScopedTempDir dir;
  orvtest::WriteFile(dir.File("ogllog.txt"), "another game's log\n");
  const int held = open(dir.File("ogllog.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  {
    orvtest::Library lib;
    ASSERT_TRUE(LoadCapturing(lib, "session.orvcap")) << lib.error;
    lib.Init(0);
    lib.Shutdown();
    lib.Unload();
  }
  close(held);
  struct stat info {};
  EXPECT_NE(stat(dir.File("session.orvcap").c_str(), &info), 0);
  EXPECT_EQ(orvtest::ReadFile(dir.File("ogllog.txt")), "another game's log\n");
}

// A host that forks a helper which unloads the library and ends: the
// child's copy of the library neither waits for a writer that lives only in
// the parent nor writes into the parent's file, whose capture goes on whole.
// (The child ends with _exit: exit() would also run the GL driver's own
// handlers, which wait for the driver's threads of the parent.)
TEST(Capture, AForkedChildThatUnloadsTheLibraryLeavesTheCaptureToItsParent) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window(320, 240);
  {
    orvtest::Library lib;
    ASSERT_TRUE(LoadCapturing(lib, "forked.orvcap")) << lib.error;
    HostVideoRecord video = orvtest::VideoRecord(window.window(), 320, 240, true);
    ASSERT_EQ(orvtest::ModeSetter(lib)(&video), 1);
    lib.DrawPolygon(nullptr, kFan, 4, BLEND_OPAQUE);
    lib.FinishUpdate(0);
    lib.DrawPolygon(nullptr, kFan, 4, BLEND_OPAQUE);  // not yet a whole frame at the fork
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      lib.Unload();
      _exit(0);
    }
    int status = -1;
    for (int tick = 0; tick < 200 && waitpid(child, &status, WNOHANG) == 0; ++tick) usleep(50000);
    if (status == -1) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the forked child did not end";
    }
    lib.FinishUpdate(0);
    lib.Shutdown();
    lib.Unload();
  }
  const replay::Capture capture = ReadBack(dir.File("forked.orvcap"));
  EXPECT_TRUE(capture.ended);
  EXPECT_TRUE(capture.truncation.empty()) << capture.truncation;
  EXPECT_EQ(capture.frames, 2u);
  using K = fmt::Kind;
  EXPECT_EQ(Kinds(capture), (std::vector<K>{K::kGetModeList, K::kSetMode, K::kDrawPolygon, K::kFinishUpdate,
                                            K::kDrawPolygon, K::kFinishUpdate, K::kShutdown}));
}

// A game killed after Shutdown: its file has every frame, and no end.
TEST(Capture, AKilledProcessLeavesTheFramesWrittenBeforeIt) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  orvtest::ScopedTempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    orvtest::TestWindow window(320, 240);
    orvtest::Library lib;
    if (!LoadCapturing(lib, "killed.orvcap")) _exit(1);
    HostVideoRecord video = orvtest::VideoRecord(window.window(), 320, 240, true);
    if (orvtest::ModeSetter(lib)(&video) != 1) _exit(1);
    for (int frame = 0; frame < 3; ++frame) {
      lib.DrawPolygon(nullptr, kFan, 4, BLEND_OPAQUE);
      lib.FinishUpdate(0);
    }
    lib.Shutdown();
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not set its mode";
  const replay::Capture capture = ReadBack(dir.File("killed.orvcap"));
  EXPECT_FALSE(capture.ended);
  EXPECT_NE(capture.truncation.find("without the end of the session"), std::string::npos) << capture.truncation;
  EXPECT_EQ(capture.frames, 3u);
  ASSERT_FALSE(capture.calls.empty());
  EXPECT_EQ(capture.calls.back().kind, fmt::Kind::kShutdown);
}
#endif

}  // namespace
