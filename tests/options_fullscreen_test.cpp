// Full-screen sets of extra modes from the modes option switch the real X
// screen like the listed ones (this runs alone): a size the server offers
// switches and Shutdown restores the desktop; one it lacks is refused as
// 320x200 is.
#include <gtest/gtest.h>

#include <GL/glx.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "library.h"
#include "mode_host.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

using orvtest::CurrentScreenMode;
using orvtest::LogLines;

class OptionsFullscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orvtest::DisplayAvailable() || CurrentScreenMode().crtcWidth != 1024 || !orvtest::ServerOffersMode(1280, 720) ||
        !orvtest::ServerOffersMode(1920, 1080))
      GTEST_SKIP() << "the X server cannot switch to the wide modes (needs scripts/xserver.sh as root)";
    setenv("ORVANE_GL_MODES", "1280x720, 1920x1080, 1366x768", 1);
    window_ = std::make_unique<orvtest::TestWindow>(300, 200);
    ASSERT_TRUE(window_->ok());
    ASSERT_TRUE(library_.Load()) << library_.error;
    library_.GetModeList(&first_, &count_);
  }
  void TearDown() override {
    unsetenv("ORVANE_GL_MODES");
    if (library_.handle == nullptr) return;
    library_.Shutdown();
    library_.Unload();
    ExpectDesktop("after the test");
  }
  static void ExpectDesktop(const char *when) {
    const orvtest::ScreenMode mode = CurrentScreenMode();
    EXPECT_EQ(mode.crtcWidth, 1024) << when;
    EXPECT_EQ(mode.crtcHeight, 768) << when;
    EXPECT_EQ(mode.screenWidth, 1024) << when;
    EXPECT_EQ(mode.screenHeight, 768) << when;
  }
  // The list's entry of that size, as a host picks it.
  ModeEntry *Entry(int width, int height) {
    for (ModeEntry *entry = first_; entry != nullptr; entry = entry->next)
      if (entry->width == width && entry->height == height) return entry;
    return nullptr;
  }
  std::int32_t SetFullscreen(ModeEntry *entry) {
    video_ = orvtest::VideoRecord(window_->window(), entry->width, entry->height, false, entry->bytesPerPixel);
    return entry->setMode(&video_);
  }

  orvtest::ScopedTempDir dir_;
  std::unique_ptr<orvtest::TestWindow> window_;
  orvtest::Library library_;
  ModeEntry *first_ = nullptr;
  std::int32_t count_ = 0;
  HostVideoRecord video_{};
};

// The test server's trick of a narrow refresh band keeps the driver's own
// modes out: it offers exactly the list's modes but 320x200, and the two wide
// ones, so that 1366x768 (and 320x200) stay refused.
TEST_F(OptionsFullscreen, TheServerOffersExactlyTheIntendedModes) {
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  std::set<std::pair<unsigned, unsigned>> sizes;
  XRRScreenResources *resources = XRRGetScreenResources(display, DefaultRootWindow(display));
  ASSERT_NE(resources, nullptr);
  for (int i = 0; i < resources->nmode; ++i) sizes.insert({resources->modes[i].width, resources->modes[i].height});
  XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  const std::set<std::pair<unsigned, unsigned>> intended = {{320, 240}, {400, 300}, {512, 384}, {640, 400}, {640, 480},
                                                            {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}};
  EXPECT_EQ(sizes, intended);
}

TEST_F(OptionsFullscreen, OfferedExtraModesSwitchTheScreenAndShutdownRestoresIt) {
  ASSERT_EQ(count_, 11);
  bool presented = true;
  for (const auto &[width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ModeEntry *entry = Entry(width, height);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(SetFullscreen(entry), 1);
    const orvtest::ScreenMode mode = CurrentScreenMode();
    EXPECT_EQ(mode.crtcWidth, width);
    EXPECT_EQ(mode.crtcHeight, height);
    EXPECT_EQ(mode.screenWidth, width);
    EXPECT_EQ(mode.screenHeight, height);
    int x = -1, y = -1, w = 0, h = 0;
    window_->Geometry(x, y, w, h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    // What the swap presents fills the switched screen.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    library_.FinishUpdate(0);
    const unsigned long shown =
        orvtest::WaitForWindowPixel(window_->display(), window_->window(), width - 1, height - 1, 0x00FF00u);
    presented = presented && (shown == 0x00FF00u || orvtest::SwappedFramesReachTheWindow());
    if (presented) {
      EXPECT_EQ(shown, 0x00FF00u);
    }
    library_.Shutdown();
    ExpectDesktop("after Shutdown");
  }
  if (!presented) GTEST_SKIP() << "the rest is checked; " << orvtest::kNoPresentedFrames;
}

// Refused like 320x200, with one line more saying why (the eight listed
// sizes keep the log they always had).
TEST_F(OptionsFullscreen, AnExtraModeTheServerLacksIsRefusedLike320x200WithItsReason) {
  ModeEntry *lacking = Entry(1366, 768);
  ASSERT_NE(lacking, nullptr);
  ASSERT_FALSE(orvtest::ServerOffersMode(1366, 768));
  for (ModeEntry *entry : {Entry(320, 200), lacking}) {
    SCOPED_TRACE(entry->name);
    const std::size_t before = LogLines(dir_).size();
    EXPECT_EQ(SetFullscreen(entry), 0);
    const std::vector<std::string> lines = LogLines(dir_);
    const std::string modeLine = "SetMode(): " + std::string(entry->name) + " 32 bits (fullscreen)";
    if (entry == lacking) {
      ASSERT_EQ(lines.size(), before + 2);
      EXPECT_EQ(lines[before], modeLine);
      EXPECT_EQ(lines.back(), "SetMode(): 1366x768 32 bits not offered by the display");
    } else {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back(), modeLine);
    }
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    ExpectDesktop("after a refused mode");
  }
}

}  // namespace
