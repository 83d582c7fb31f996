// The log writer and Init, through the library's code in this process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/driver.h"
#include "temp_dir.h"

namespace {

// Checks the log writer by comparing the whole text of the log file with what was passed to
// LogMessage or written by Init. The fixture opens the log before a test and closes it afterwards,
// and Log() closes it early to get the text out. The refusal test stands outside the fixture
// because it needs ProcessAttach to fail.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(driver::ProcessAttach()); }
  void TearDown() override { driver::ProcessDetach(); }
  // Reopening truncates the file, so a second call would return just what was logged since the
  // first. The log is left open, as TearDown expects.
  std::string Log() {
    driver::ProcessDetach();  // the writer does not flush; closing does
    std::string text = orvtest::ReadFile(dir.File("ogllog.txt"));
    EXPECT_TRUE(driver::ProcessAttach());
    return text;
  }
  orvtest::ScopedTempDir dir;
};

TEST_F(LogTest, InitWritesTheVersionLineEachTimeAndReturnsOne) {
  EXPECT_EQ(Init(0), 1);
  EXPECT_EQ(Init(12345), 1);
  EXPECT_EQ(Log(), "HWRAPI Init(): Orvane OpenGL renderer v1.31 RC1\n"
                   "HWRAPI Init(): Orvane OpenGL renderer v1.31 RC1\n");
}

TEST_F(LogTest, MessagesArriveInCallOrderWithNothingAdded) {
  driver::LogMessage("one %d\n", 1);
  driver::LogMessage("%s", "two without line feed");
  driver::LogMessage("three %s %X\n", "x", 0xABu);
  EXPECT_EQ(Log(), "one 1\ntwo without line feedthree x AB\n");
}

TEST_F(LogTest, LongMessagesAreCutTo1023CharactersKeepingTheirLineEnd) {
  const std::string exact(1022, 'a');  // 1022 + "\n" = 1023 characters: whole
  driver::LogMessage("%s\n", exact.c_str());
  const std::string longer(1023, 'b');  // 1024 characters with the line feed
  driver::LogMessage("%s\n", longer.c_str());
  const std::string much(5000, 'c');
  driver::LogMessage("%s\n", much.c_str());
  const std::string noLineEnd(2000, 'd');
  driver::LogMessage("%s", noLineEnd.c_str());
  const std::string log = Log();
  // A cut message that ended in a line feed gives its last place to it: the 1024 characters of the
  // second message become 1022 b's and the line feed, while the d's, which have none, fill all
  // 1023 places.
  const std::string expected = exact + "\n" + std::string(1022, 'b') + "\n" + std::string(1022, 'c') + "\n" +
                               std::string(1023, 'd');
  ASSERT_EQ(log.size(), expected.size());
  EXPECT_EQ(log, expected);
}

TEST_F(LogTest, NothingIsWrittenWhileTheLogIsClosed) {
  driver::LogMessage("before\n");
  driver::ProcessDetach();
  driver::LogMessage("while closed %s\n", std::string(3000, 'x').c_str());
  ASSERT_TRUE(driver::ProcessAttach());  // truncates: a new load
  driver::LogMessage("after\n");
  EXPECT_EQ(Log(), "after\n");
}

TEST(LogRefused, ALogThatCannotBeCreatedRefusesModes) {
  orvtest::ScopedTempDir dir;
  orvtest::WriteFile(dir.File("elsewhere"), "x");
#if defined(_WIN32)
  // Windows has no symbolic link an unprivileged test can make; a directory
  // in the log's place cannot be opened as the log either.
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("ogllog.txt")));
#else
  ASSERT_EQ(symlink("elsewhere", dir.File("ogllog.txt").c_str()), 0);
#endif
  EXPECT_FALSE(driver::ProcessAttach());
  EXPECT_TRUE(driver::gState.loadRefused);
  // Both outputs start with values that are neither null nor zero, so the checks below prove that
  // GetModeList wrote them.
  ModeEntry *first = reinterpret_cast<ModeEntry *>(&dir);
  std::int32_t count = 99;
  GetModeList(&first, &count);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(count, 0);
  HostVideoRecord video{};
  video.width = 640;
  video.height = 480;
  video.windowed = 1;
  video.bytesPerPixel = 4;
  video.host1 = video.host7 = 5;
  EXPECT_EQ(driver::SetMode(&video), 0);
  EXPECT_EQ(video.host1 + video.host7, 10) << "a refused mode set leaves the host's record alone";
  driver::LogMessage("dropped\n");
  // The log's name is a link to this file here, so its unchanged text shows that neither the
  // attach nor the dropped message went through the link.
  EXPECT_EQ(orvtest::ReadFile(dir.File("elsewhere")), "x");
}

}  // namespace
