// The debug mode changes nothing but the log: one host session full of
// mistakes, run with ORVANE_GL_DEBUG unset, "0" and "1", makes the same GL
// calls each time, and its log is the same apart from the "Debug: " lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gl_recorder.h"  // records GL calls: this program is Linux only
#include "host_records.h"
#include "library.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

struct Session {
  std::vector<std::string> calls;
  std::vector<std::string> log;  // without the statistics line, which holds a time
};

const PolyVertex kFan[4] = {{-1, -1, 0, 1, 0, 0}, {1, -1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1}, {-1, 1, 0, 1, 0, 1}};

Session RunSession(const char *debugValue) {
  if (debugValue != nullptr) {
    setenv("ORVANE_GL_DEBUG", debugValue, 1);
  } else {
    unsetenv("ORVANE_GL_DEBUG");
  }
  Session session;
  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window(320, 240);
  orvtest::TestWindow doomed(64, 64);
  orvtest::Library lib;
  EXPECT_TRUE(lib.Load()) << lib.error;
  unsetenv("ORVANE_GL_DEBUG");
  if (lib.handle == nullptr) return session;

  std::vector<std::uint8_t> texels(64 * 64 * 4, 0x40);
  PaletteEntry palette[256] = {};
  const GammaRecord gamma = {127, 127, 127};
  TextureRecord paletted{}, odd{}, empty{}, noData{}, garbage{};
  paletted.format = TEX_PALETTED;
  odd.format = empty.format = noData.format = garbage.format = TEX_RGBA;
  paletted.data = odd.data = empty.data = garbage.data = texels.data();
  paletted.width = paletted.height = noData.width = noData.height = garbage.width = garbage.height = 8;
  odd.width = 24;
  odd.height = 8;
  empty.height = 8;
  garbage.textureName = 9;

  glrec::Start();
  lib.Init(0);
  lib.SetBlend(BLEND_TRANSLUCENT);  // before any mode
  HostVideoRecord video = orvtest::VideoRecord(window.window(), 320, 240, true);
  SetModeProc setMode = orvtest::ModeSetter(lib);
  EXPECT_EQ(setMode(&video), 1);
  lib.SetTexture(&paletted);  // before any palette
  lib.SetPalette(palette, &gamma);
  lib.SetTexture(&odd);
  lib.SetTexture(&empty);
  lib.SetTexture(&noData);
  lib.SetTexture(&garbage);
  lib.SetSpecialState(9, 1);
  lib.SetSpecialState(SPECIAL_FILTER_MODE, 7);
  lib.DrawPolygon(nullptr, kFan, 4, BLEND_OPAQUE | DRAW_DEPTH_WRITE);
  lib.Draw2DLine(nullptr, &kFan[0], 0xFFFFFFFFu);
  lib.ReadRect(0, 0, 4, 4, 0, nullptr);
  std::thread other([&] { lib.ClipRect(0, 0, 160, 120, 0.9f); });
  other.join();
  lib.FinishUpdate(0);
  lib.Shutdown();
  lib.SetTransform(nullptr);  // after Shutdown
  video.window = doomed.window();
  doomed.Destroy();
  setMode(&video);  // a window that no longer exists
  lib.Shutdown();
  glrec::Stop();
  session.calls = glrec::Calls();
  lib.Unload();
  for (const std::string &line : orvtest::LogLines(dir))
    if (line.rfind("Nb frames: ", 0) != 0) session.log.push_back(line);
  return session;
}

std::vector<std::string> WithoutDebugLines(const std::vector<std::string> &log) {
  std::vector<std::string> kept;
  for (const std::string &line : log)
    if (line.rfind("Debug: ", 0) != 0) kept.push_back(line);
  return kept;
}

TEST(DebugModeOff, TheLogAndTheGlCallsAreThoseOfTheDebugModeLessTheDebugLines) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  const Session unset = RunSession(nullptr);
  const Session zero = RunSession("0");
  const Session on = RunSession("1");
  ASSERT_FALSE(unset.calls.empty());
  // The session's mistakes are each seen by the debug mode...
  EXPECT_EQ(on.log.size() - WithoutDebugLines(on.log).size(), 12u);
  // ...and change nothing else.
  EXPECT_EQ(unset.calls, on.calls);
  EXPECT_EQ(zero.calls, on.calls);
  EXPECT_EQ(unset.log, WithoutDebugLines(on.log));
  EXPECT_EQ(zero.log, unset.log);
  EXPECT_EQ(WithoutDebugLines(unset.log), unset.log);
}

}  // namespace
