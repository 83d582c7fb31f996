// What the window shows of a supersampled frame, read back from the X
// server (the program runs alone: another test's window at (0, 0) would hide
// this one's): the present smooths the edges at every render_scale, and each
// pixel shown stays close to the mean of the frame pixels it covers, which
// ReadRect gives.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "present_fixture.h"

namespace {

using orvtest::Channels;
using orvtest::FrameSession;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The red of every pixel the window shows, top row first.
std::vector<int> ShownRed(const orvtest::TestWindow &window) {
  std::vector<int> red;
  XImage *image = XGetImage(window.display(), window.window(), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  if (image == nullptr) return red;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) red.push_back(static_cast<int>((XGetPixel(image, x, y) >> 16) & 0xFF));
  XDestroyImage(image);
  return red;
}

// The frame reaches the server on the library's own connection: the window
// is looked at until it shows the triangle's inside white (a second at most).
std::vector<int> AwaitShown(const orvtest::TestWindow &window) {
  std::vector<int> red;
  for (int attempt = 0; attempt < 100; ++attempt) {
    red = ShownRed(window);
    if (!red.empty() && red[static_cast<std::size_t>(kHeight - 1 - 220) * kWidth + 300] == 255) break;
    usleep(10000);
  }
  return red;
}

TEST(PresentedFrame, EverySupersampledFrameShowsSmoothEdgesNearItsMeans) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  for (int scale : {1, 2, 3, 4}) {
    SCOPED_TRACE(scale);
    FrameSession session("render_scale = " + std::to_string(scale) + "\n");
    ASSERT_TRUE(session.ok());
    std::vector<std::uint16_t> means;
    // Two frames, so that what is shown is surely the second.
    for (int frame = 0; frame < 2; ++frame) {
      session.Clear(0, 0, 0);
      session.Polygon({{100, 100}, {540, 160}, {260, 420}}, {255, 255, 255, 255});
      means = session.ReadAll();
      session.lib.FinishUpdate(0);
    }
    const std::vector<int> shown = AwaitShown(session.window());
    ASSERT_EQ(shown.size(), means.size());
    const bool inside = shown[static_cast<std::size_t>(kHeight - 1 - 220) * kWidth + 300] == 255;
    if (!inside && !orvtest::SwappedFramesReachTheWindow()) GTEST_SKIP() << orvtest::kNoPresentedFrames;
    int edges = 0, farthest = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      edges += shown[i] != 0 && shown[i] != 255;
      // RGB565 keeps the top five bits of the mean's red.
      farthest = std::max(farthest, std::abs(shown[i] - (Channels(means[i]).r + 4)));
    }
    if (scale == 1) {
      EXPECT_EQ(edges, 0) << "a flat, aliased triangle";
    } else {
      // The three edges cross about 700 pixel rows and columns in all.
      EXPECT_GT(edges, 300) << "pixels shown between the triangle and the background";
    }
    // A ratio of 2 or 4 averages the covered pixels alike (RGB565 and the
    // filter's rounding apart); at 3 the weights are 3/8, 1/4, 3/8 of the
    // covered pixels in each direction, which sets an edge pixel up to about
    // a sixteenth of the full range off the plain mean.
    EXPECT_LE(farthest, scale == 3 ? 24 : 8) << "largest difference from the mean of the frame pixels covered";
  }
}

}  // namespace
