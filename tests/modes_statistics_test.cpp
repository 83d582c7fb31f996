// The frame count, the frame clock and Shutdown's statistics line, on the
// library's internals with the clock driven by the test: this program
// provides CLOCK_MONOTONIC itself, so elapsed times are exact. No GL here
// (nothing that waits on the clock may run).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "mode_host.h"
#include "temp_dir.h"

namespace {
// Milliseconds of the fake monotonic clock; the library's clock counts from
// the value it read at load, kLoadMilliseconds.
constexpr std::int64_t kLoadMilliseconds = 5'000'000;
std::int64_t gNowMilliseconds = kLoadMilliseconds;

void SetClock(std::int64_t sinceLoad) { gNowMilliseconds = kLoadMilliseconds + sinceLoad; }
}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec *now) noexcept {
  if (id == CLOCK_MONOTONIC) {
    now->tv_sec = static_cast<time_t>(gNowMilliseconds / 1000);
    now->tv_nsec = static_cast<long>(gNowMilliseconds % 1000) * 1000000;
    return 0;
  }
  using Real = int (*)(clockid_t, struct timespec *);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real(id, now);
}

namespace {

using driver::gState;

class FrameStatistics : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(driver::ProcessAttach()); }
  void TearDown() override { driver::ProcessDetach(); }
  std::vector<std::string> NewLines() {
    std::vector<std::string> lines = orvtest::LogLines(dir_);
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(seen_), lines.end());
    seen_ = lines.size();
    return fresh;
  }
  orvtest::ScopedTempDir dir_;
  std::size_t seen_ = 0;
};

TEST_F(FrameStatistics, LineForFrameCountsAndElapsedTimes) {
  struct Case {
    std::uint32_t frames;
    std::int32_t start;
    std::int64_t now;
    const char *line;
  } cases[] = {
      {3000, 1000, 61000, "Nb frames: 3000 ;  Nb sec: 60.00  ->  50.0 fps"},
      // 1239 ms are 123 whole centiseconds: truncated, not rounded.
      {124, 761, 2000, "Nb frames: 124 ;  Nb sec: 1.23  ->  100.8 fps"},
      {1, 0, 10, "Nb frames: 1 ;  Nb sec: 0.01  ->  100.0 fps"},
      // No whole centisecond: the rate reads 0.0 rather than a C library's
      // text for an infinite or undefined quotient.
      {5, 100, 109, "Nb frames: 5 ;  Nb sec: 0.00  ->  0.0 fps"},
      {0, 0, 0, "Nb frames: 0 ;  Nb sec: 0.00  ->  0.0 fps"},
      // The longest time the clock holds: 100 times it does not fit 32 bits.
      {7, 0, 2147483647, "Nb frames: 7 ;  Nb sec: 2147483.64  ->  0.0 fps"},
      {4000000000u, 0, 2000000000, "Nb frames: -294967296 ;  Nb sec: 2000000.00  ->  2000.0 fps"},
      // The 32-bit clock passes 2^31 (24.8 days after the load), 4000000000
      // and 2^32 between the second frame and Shutdown: 2 s are still 2 s.
      {120, 2147483647 - 1000, 2147483647LL + 1000, "Nb frames: 120 ;  Nb sec: 2.00  ->  60.0 fps"},
      {120, static_cast<std::int32_t>(4000000000LL - 1000 - 4294967296LL), 4000000000LL + 1000,
       "Nb frames: 120 ;  Nb sec: 2.00  ->  60.0 fps"},
      {120, -500, 4294967296LL + 1500, "Nb frames: 120 ;  Nb sec: 2.00  ->  60.0 fps"},
  };
  for (const Case &c : cases) {
    gState.frameCount = c.frames;
    gState.frameStartClock = c.start;
    SetClock(c.now);
    Shutdown();
    EXPECT_EQ(NewLines(), (std::vector<std::string>{"HWRAPI Shutdown()", c.line, "HWRAPI Shutdown(DONE)"}));
    EXPECT_EQ(gState.frameCount, c.frames) << "Shutdown resets nothing";
    EXPECT_EQ(gState.frameStartClock, c.start);
  }
}

TEST_F(FrameStatistics, TimingStartsAtTheSecondFrame) {
  SetClock(40);
  FinishUpdate(0);
  EXPECT_EQ(gState.frameCount, 1u);
  EXPECT_EQ(gState.frameStartClock, 0);
  SetClock(250);
  FinishUpdate(0);
  EXPECT_EQ(gState.frameCount, 2u);
  EXPECT_EQ(gState.frameStartClock, 250);
  SetClock(900);
  FinishUpdate(0);
  FinishUpdate(0);
  EXPECT_EQ(gState.frameCount, 4u);
  EXPECT_EQ(gState.frameStartClock, 250);
  SetClock(1250);
  Shutdown();
  EXPECT_EQ(NewLines()[1], "Nb frames: 4 ;  Nb sec: 1.00  ->  4.0 fps");
}

TEST_F(FrameStatistics, FewerThanTwoFramesTimeFromTheLoad) {
  SetClock(300);
  FinishUpdate(0);
  SetClock(1500);
  Shutdown();
  EXPECT_EQ(NewLines()[1], "Nb frames: 1 ;  Nb sec: 1.50  ->  0.7 fps");
}

TEST_F(FrameStatistics, CountWrapsAndTheClockRestartsAtTheNextSecondFrame) {
  gState.frameCount = 0xFFFFFFFFu;
  gState.frameStartClock = 7;
  SetClock(500);
  FinishUpdate(0);
  EXPECT_EQ(gState.frameCount, 0u);
  FinishUpdate(0);
  EXPECT_EQ(gState.frameStartClock, 7);
  FinishUpdate(0);
  EXPECT_EQ(gState.frameCount, 2u);
  EXPECT_EQ(gState.frameStartClock, 500);
}

TEST_F(FrameStatistics, SecondShutdownTimesLongerAndReleasesNothing) {
  gState.frameCount = 50;
  gState.frameStartClock = 0;
  SetClock(1000);
  Shutdown();
  SetClock(2000);
  Shutdown();
  EXPECT_EQ(NewLines(), (std::vector<std::string>{"HWRAPI Shutdown()", "Nb frames: 50 ;  Nb sec: 1.00  ->  50.0 fps",
                                                  "HWRAPI Shutdown(DONE)", "HWRAPI Shutdown()",
                                                  "Nb frames: 50 ;  Nb sec: 2.00  ->  25.0 fps", "HWRAPI Shutdown(DONE)"}));
  EXPECT_EQ(gState.deviceContext, nullptr);
  EXPECT_EQ(gState.glContext, nullptr);
}

}  // namespace
