// The log's number formats give the same bytes on both builds. C runtimes
// have differed in rounding ties (0.25 with "%2.1f") and in the digits of
// long fractions; the Windows build formats with MinGW's own C99 printf
// (libstdc++ asks for it), which must agree with glibc byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "temp_dir.h"

namespace {

TEST(LogFormat, StatisticsAndFlagLinesAreTheSameTextOnEveryBuild) {
  orvtest::ScopedTempDir dir;
  ASSERT_TRUE(driver::ProcessAttach());
  struct Case {
    long frames;
    double seconds;
    double rate;
    const char *text;
  };
  const Case cases[] = {
      {1, 4.0, 0.25, "Nb frames: 1 ;  Nb sec: 4.00  ->  0.2 fps\n"},           // a tie rounds to even
      {3, 8.0, 0.375, "Nb frames: 3 ;  Nb sec: 8.00  ->  0.4 fps\n"},          // 0.375 is exact: up
      {124, 123 * 0.01, 124 * 100.0 / 123, "Nb frames: 124 ;  Nb sec: 1.23  ->  100.8 fps\n"},
      {3000, 6000 * 0.01, 50.0, "Nb frames: 3000 ;  Nb sec: 60.00  ->  50.0 fps\n"},
      {7, 12345 * 0.01, 7 * 100.0 / 12345, "Nb frames: 7 ;  Nb sec: 123.45  ->  0.1 fps\n"},
      {0, 0.125, 0.0, "Nb frames: 0 ;  Nb sec: 0.12  ->  0.0 fps\n"},
  };
  std::string expected;
  for (const Case &c : cases) {
    driver::LogMessage("Nb frames: %li ;  Nb sec: %2.2f  ->  %2.1f fps\n", c.frames, c.seconds, c.rate);
    expected += c.text;
  }
  driver::LogMessage("oglflags   : 0x%X\n", 0xABCDEFu);
  expected += "oglflags   : 0xABCDEF\n";
  driver::ProcessDetach();
  EXPECT_EQ(orvtest::ReadFile(dir.File("ogllog.txt")), expected);
}

}  // namespace
