// The options in the DLL under Wine: the swap interval read back through
// WGL_EXT_swap_control at every mode set (or one log line where Wine's
// driver has no swap control), the anisotropy parameter read back after an
// upload, and a windowed set of an extra mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "library.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "win32/win32_host.h"
#include "x_window.h"

namespace {

using orvtest::LogLines;

constexpr GLenum kTextureMaxAnisotropy = 0x84FE;
constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF;

class Win32Options : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orvtest::DisplayAvailable()) << "Wine has no display (DISPLAY)";
    ASSERT_TRUE(window.ok());
    for (const char *name : {"ORVANE_GL_MODES", "ORVANE_GL_VSYNC", "ORVANE_GL_ANISOTROPY"}) SetEnvironmentVariableA(name, nullptr);
  }
  void TearDown() override {
    if (library.handle != nullptr) library.Shutdown();
    library.Unload();
  }
  void LoadWith(const std::string &options) {
    orvtest::WriteFile(dir.File("orvane_gl.ini"), options);
    ASSERT_TRUE(library.Load()) << library.error;
    library.Init(0);
    library.GetModeList(&first, &count);
    ASSERT_NE(first, nullptr);
  }
  std::int32_t Set(int width, int height) {
    video = orvtest::VideoRecord(window.window(), width, height, true, first->bytesPerPixel);
    return first->setMode(&video);
  }
  // The log, read after unloading (the DLL holds it unshared while loaded).
  std::vector<std::string> Log() {
    if (library.handle != nullptr) library.Shutdown();
    library.Unload();
    return LogLines(dir);
  }

  orvtest::ScopedTempDir dir;
  orvtest::TestWindow window{320, 240};
  orvtest::Library library;
  ModeEntry *first = nullptr;
  std::int32_t count = 0;
  HostVideoRecord video{};
};

TEST_F(Win32Options, VsyncReadsBackAtEveryModeSetOrIsReportedOnce) {
  using GetSwapInterval = int(WINAPI *)();
  for (int interval : {0, 1}) {
    SCOPED_TRACE(interval);
    LoadWith(interval != 0 ? "vsync = on\n" : "[renderer]\nvsync = off\n");
    bool supported = false;
    for (int set = 0; set < 2; ++set) {
      ASSERT_EQ(Set(640, 480), 1);
      const auto get = reinterpret_cast<GetSwapInterval>(reinterpret_cast<void (*)()>(wglGetProcAddress("wglGetSwapIntervalEXT")));
      supported = get != nullptr;
      if (supported) {
        EXPECT_EQ(get(), interval);
      }
      // The next set starts from the other value, so it must set it again.
      using SetSwapInterval = BOOL(WINAPI *)(int);
      const auto put = reinterpret_cast<SetSwapInterval>(reinterpret_cast<void (*)()>(wglGetProcAddress("wglSwapIntervalEXT")));
      if (put != nullptr) put(1 - interval);
    }
    const std::vector<std::string> lines = Log();
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string("Option: vsync = ") + (interval != 0 ? "on" : "off"));
    const auto ignored = std::count(lines.begin(), lines.end(), "Option: vsync ignored (the driver has no swap control)");
    EXPECT_EQ(ignored, supported ? 0 : 1);
  }
}

TEST_F(Win32Options, AnisotropyIsReadBackAfterAnUpload) {
  for (const char *options : {"", "anisotropy = 4\n", "anisotropy = 1024\n"}) {
    SCOPED_TRACE(options);
    LoadWith(options);
    ASSERT_EQ(Set(640, 480), 1);
    const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    const bool has = extensions != nullptr && std::strstr(extensions, "GL_EXT_texture_filter_anisotropic") != nullptr;
    GLfloat largest = 1.0f;
    if (has) glGetFloatv(kMaxTextureMaxAnisotropy, &largest);
    const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    TextureRecord texture{};
    texture.format = TEX_RGBA;
    texture.data = texels;
    texture.width = 2;
    texture.height = 2;
    library.SetTexture(&texture);
    GLfloat level = -1.0f;
    glGetTexParameterfv(GL_TEXTURE_2D, kTextureMaxAnisotropy, &level);
    const GLfloat asked = options[0] == '\0' ? 1.0f : std::strstr(options, "1024") != nullptr ? 1024.0f : 4.0f;
    EXPECT_EQ(level, has ? std::min(asked, largest) : 1.0f);
    const std::vector<std::string> lines = Log();
    const auto noted = std::count(lines.begin(), lines.end(),
                                  "Option: anisotropy ignored (the driver has no GL_EXT_texture_filter_anisotropic)");
    EXPECT_EQ(noted, has || options[0] == '\0' ? 0 : 1);
  }
}

// Wine's desktop is the X screen's 1024x768, already in the list. (A window
// larger than the screen is cut to it by the window system, on Windows too.)
TEST_F(Win32Options, AnExtraModeIsListedAndSetsWindowed) {
  LoadWith("modes = 1280x720, 1000x700, desktop\n");
  ASSERT_EQ(count, 10);
  const ModeEntry *entry = first;
  for (int i = 0; i < 9; ++i) entry = entry->next;
  EXPECT_STREQ(entry->name, "1000x700");
  EXPECT_EQ(entry->rowBytes, 1000 * first->bytesPerPixel);
  EXPECT_EQ(entry->next, nullptr);
  ASSERT_EQ(Set(1000, 700), 1);
  int x = -1, y = -1, width = 0, height = 0;
  window.OuterGeometry(x, y, width, height);
  EXPECT_EQ(width, 1004);
  EXPECT_EQ(height, 724);
  const std::vector<std::string> lines = Log();
  ASSERT_GT(lines.size(), 13u);
  EXPECT_EQ(lines[1], "Option: modes desktop (1024x768) ignored (already in the mode list)");
  EXPECT_EQ(lines[2], "Option: modes = 1280x720, 1000x700");
  EXPECT_EQ(lines[13], "Mode: 1000x700");
}

}  // namespace
