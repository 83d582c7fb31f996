// The DLL's version resource as Windows reports it to a host or an installer:
// file and product version 1.31, the product name, the file name.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "library.h"

namespace {

// Both a zero size and a failed read end in an empty vector, so the caller needs only one test for
// failure.
std::vector<char> VersionInfo() {
  const std::string path = orvtest::LibraryPath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, info.data())) info.clear();
  return info;
}

// Looks only in the string table for language 0409 and code page 04B0; a missing or empty entry
// gives "(none)", which fails a comparison with readable output.
std::string StringValue(std::vector<char> &info, const char *name) {
  void *value = nullptr;
  UINT length = 0;
  const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(info.data(), key.c_str(), &value, &length) || length == 0) return "(none)";
  // The reported length counts the terminating null: "1.31" comes back as 5, and 4 characters are
  // kept.
  return std::string(static_cast<const char *>(value), length - 1);
}

TEST(Win32Version, FileAndProductVersionAndNames) {
  std::vector<char> info = VersionInfo();
  ASSERT_FALSE(info.empty()) << "orvane_gl.dll has no version resource";
  void *value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  // The pointer leads into the buffer of `info`, which must stay alive and unchanged while the
  // fields are read.
  const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first, so minor precedes major: 1.31 is 0x0001001F.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(ORV_VERSION_MINOR, ORV_VERSION_MAJOR));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(31, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  EXPECT_EQ(StringValue(info, "FileVersion"), "1.31");
  EXPECT_EQ(StringValue(info, "ProductVersion"), "1.31");
  EXPECT_EQ(StringValue(info, "ProductName"), "Orvane OpenGL renderer");
  EXPECT_EQ(StringValue(info, "OriginalFilename"), "orvane_gl.dll");
}

}  // namespace
