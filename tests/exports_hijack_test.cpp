// A host that defines functions of the same names as the library's exports
// (and exports them from its executable) must not capture the library's own
// calls between its functions.
#include <gtest/gtest.h>

#include "library.h"
#include "temp_dir.h"

namespace {
int gHostCalls = 0;
}

extern "C" {
// The host's own functions; the library must never reach them.
std::int32_t Init(std::int32_t) { return ++gHostCalls, -1; }
void Shutdown(void) { ++gHostCalls; }
void SetBlend(std::uint32_t) { ++gHostCalls; }
void ClearMipMapCache(void) { ++gHostCalls; }
void ClearBuffer(std::uint32_t, std::uint32_t, const ClearColorRecord *) { ++gHostCalls; }
}

namespace {

TEST(LibraryExports, AHostDefiningTheSameNamesStillGetsTheLibrarysBehaviour) {
  orvtest::ScopedTempDir dir;
  orvtest::Library library;
  ASSERT_TRUE(library.Load()) << library.error;
  ASSERT_NE(reinterpret_cast<void *>(library.Init), reinterpret_cast<void *>(&Init));
  EXPECT_EQ(library.Init(0), 1);
  library.ClearBuffer(0, 0, nullptr);         // calls SetBlend inside the library
  library.SetSpecialState(SPECIAL_FILTER_MODE, 1);  // calls ClearMipMapCache inside
  library.SetSpecialState(SPECIAL_DEPTH_CLEAR, 0);  // calls ClearBuffer inside
  library.Shutdown();                          // calls ClearMipMapCache inside
  library.Unload();
  EXPECT_EQ(gHostCalls, 0);
  const std::string log = orvtest::ReadFile(dir.File("ogllog.txt"));
  EXPECT_EQ(log.rfind("HWRAPI Init(): Orvane OpenGL renderer v1.31 RC1\n", 0), 0u) << log;
  EXPECT_NE(log.find("HWRAPI Shutdown()\nNb frames: 0 ;"), std::string::npos) << log;
  EXPECT_NE(log.find("HWRAPI Shutdown(DONE)\n"), std::string::npos) << log;
}

}  // namespace
