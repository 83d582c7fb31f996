// A capture changes nothing the host sees: one session, run with
// ORVANE_GL_CAPTURE unset and set, makes the same GL calls, and its log is
// the same apart from the option's line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_recorder.h"  // records GL calls: this program is Linux only
#include "host_records.h"
#include "library.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

// Stays empty in all three fields when the library does not load, so the test's checks for content
// also catch a failed load.
struct Session {
  std::vector<std::string> calls;
  std::vector<std::string> log;  // without the statistics line, which holds a time
  std::string capture;           // the capture file's bytes
};

const PolyVertex kFan[4] = {{-1, -1, 0, 1, 0, 0}, {1, -1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1}, {-1, 1, 0, 1, 0, 1}};

// The variable is set only around the load and cleared before the early return, so a capturing run
// cannot leak it into a later one. The folder, window and library are local, so the second run
// starts with its own.
Session RunSession(bool capture) {
  if (capture) setenv("ORVANE_GL_CAPTURE", "session.orvcap", 1);
  Session session;
  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window(320, 240);
  orvtest::Library lib;
  EXPECT_TRUE(lib.Load()) << lib.error;
  unsetenv("ORVANE_GL_CAPTURE");
  if (lib.handle == nullptr) return session;

  // Sized for the larger format: RGBA reads 32 * 32 * 4 = 4096 bytes, the paletted record only the
  // first 1024.
  std::vector<std::uint8_t> texels(32 * 32 * 4, 0x40);
  PaletteEntry palette[256] = {};
  TextureRecord rgba{}, paletted{};
  rgba.format = TEX_RGBA;
  paletted.format = TEX_PALETTED;
  rgba.data = paletted.data = texels.data();
  rgba.width = rgba.height = paletted.width = paletted.height = 32;
  // A fan of three entries (the negative count), each two texture coordinates and a vertex index:
  // 0, 1 and 2, then the terminating 0.
  const std::int32_t commands[] = {-3, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0};
  const ModelVertex vertices[3] = {{0, 0, 0, {}}, {1, 0, 0, {}}, {0, 1, 0, {}}};
  const ModelFrameRecord frame{{}, vertices};
  const TransformRecord camera{0, 0, 10, 0, 90};
  std::vector<std::uint16_t> pixels(16 * 16);

  glrec::Start();
  lib.Init(0);
  HostVideoRecord video = orvtest::VideoRecord(window.window(), 320, 240, true);
  const SetModeProc setMode = orvtest::ModeSetter(lib);
  EXPECT_EQ(setMode(&video), 1);
  lib.SetPalette(palette, nullptr);
  // The texture records outlive the loop, so later frames pass the same ones again, with whatever
  // the library wrote into them.
  for (int f = 0; f < 3; ++f) {
    lib.ClearBuffer(1, 1, nullptr);
    lib.SetTransform(&camera);
    lib.SetTexture(&rgba);
    lib.DrawPolygon(nullptr, kFan, 4, BLEND_OPAQUE | DRAW_DEPTH_WRITE);
    lib.SetTexture(&paletted);
    lib.DrawPolygon(nullptr, kFan, 4, BLEND_TRANSLUCENT | DRAW_OCCLUSION_FADE | DRAW_MODULATE);
    lib.DrawMD2(commands, &frame, &camera);
    lib.SetTransform(nullptr);
    lib.Draw2DLine(&kFan[0], &kFan[2], 0xFF00FF00u);
    lib.SetSpecialState(SPECIAL_FILTER_MODE, FILTER_TRILINEAR);
    lib.ReadRect(0, 0, 16, 16, 0, pixels.data());
    lib.GetTextureUsed();
    lib.FinishUpdate(0);
  }
  lib.Shutdown();
  glrec::Stop();
  session.calls = glrec::Calls();
  // The unload ends the capture, so the file is read only after it; the recorder has already
  // stopped, leaving the unload's GL calls out of the comparison.
  lib.Unload();
  for (const std::string &line : orvtest::LogLines(dir))
    if (line.rfind("Nb frames: ", 0) != 0) session.log.push_back(line);
  session.capture = orvtest::ReadFile(dir.File("session.orvcap"));
  return session;
}

TEST(CaptureOff, TheGlCallsAndTheLogAreThoseOfASessionWithoutIt) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  const Session off = RunSession(false);
  const Session on = RunSession(true);
  // Two empty lists would compare equal and prove nothing.
  ASSERT_FALSE(off.calls.empty());
  EXPECT_TRUE(off.capture.empty());
  // 32 bytes is the file header alone, so a larger file holds at least some chunk data.
  EXPECT_GT(on.capture.size(), 32u);
  EXPECT_EQ(on.calls, off.calls);
  std::vector<std::string> expected = off.log;
  ASSERT_GE(expected.size(), 1u);
  // The option's line comes second in the log, which is why one line must exist before the insert.
  expected.insert(expected.begin() + 1, "Option: capture = session.orvcap (from ORVANE_GL_CAPTURE)");
  EXPECT_EQ(on.log, expected);
}

}  // namespace
