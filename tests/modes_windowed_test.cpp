// The mode list and windowed mode sets through the shipped library, on the
// real X server with Mesa: logs, the host record, the window read back from
// X, and the initial GL state read back from the GL.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <GL/glx.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl_recorder.h"
#include "library.h"
#include "mode_checks.h"
#include "mode_host.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

using orvtest::LogLines;

class WindowedMode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
    ASSERT_TRUE(window_.ok());
    ASSERT_TRUE(library_.Load()) << library_.error;
  }
  void TearDown() override {
    glrec::SetRendererOverride(nullptr);
    if (library_.handle != nullptr) library_.Shutdown();
  }
  std::int32_t Set(int width, int height, bool windowed = true) {
    video_ = orvtest::VideoRecord(window_.window(), width, height, windowed);
    SetModeProc setMode = orvtest::ModeSetter(library_);
    return setMode != nullptr ? setMode(&video_) : -1;
  }
  // Log lines written since `from`.
  std::vector<std::string> LinesFrom(std::size_t from) const {
    std::vector<std::string> lines = LogLines(dir_);
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end());
  }
  std::vector<std::string> ModeLines(std::size_t from) const {
    std::vector<std::string> lines;
    for (const std::string &line : LinesFrom(from))
      if (line.rfind("HWRAPI GetModeList", 0) != 0 && line.rfind("Mode: ", 0) != 0) lines.push_back(line);
    return lines;
  }

  orvtest::ScopedTempDir dir_;
  orvtest::TestWindow window_{300, 200};
  orvtest::Library library_;
  HostVideoRecord video_{};
};

TEST_F(WindowedMode, ModeListOfTheDesktop) {
  ModeEntry *first = nullptr;
  std::int32_t count = -1;
  library_.GetModeList(&first, &count);
  ASSERT_EQ(count, 8);
  ASSERT_NE(first, nullptr);
  const char *names[] = {"320x200", "320x240", "400x300", "512x384", "640x400", "640x480", "800x600", "1024x768"};
  const int sizes[][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384}, {640, 400}, {640, 480}, {800, 600}, {1024, 768}};
  std::vector<std::string> expectedLog = {"HWRAPI GetModeList()"};
  const ModeEntry *entry = first;
  for (int i = 0; i < 8; ++i) {
    ASSERT_NE(entry, nullptr) << "entry " << i;
    EXPECT_STREQ(entry->name, names[i]);
    EXPECT_EQ(entry->width, sizes[i][0]);
    EXPECT_EQ(entry->height, sizes[i][1]);
    // The test server's desktop is depth 24 stored in 32 bits per pixel.
    EXPECT_EQ(entry->bytesPerPixel, 4);
    EXPECT_EQ(entry->rowBytes, sizes[i][0] * 4);
    EXPECT_EQ(entry->reserved6, 0);
    EXPECT_EQ(entry->reserved7, 0);
    EXPECT_EQ(entry->reserved8, 0);
    EXPECT_EQ(entry->reserved10, 0);
    EXPECT_NE(entry->setMode, nullptr);
    EXPECT_EQ(entry->setMode, first->setMode);
    expectedLog.push_back(std::string("Mode: ") + names[i]);
    if (i == 5) {
      EXPECT_EQ(entry->rowBytes, 2560);
    }
    entry = entry->next;
  }
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(LogLines(dir_), expectedLog);

  // A second call rebuilds the same list in the same storage; names stay put.
  const char *firstName = first->name;
  ModeEntry *again = nullptr;
  library_.GetModeList(&again, &count);
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->name, firstName);
  EXPECT_STREQ(firstName, "320x200");
}

TEST_F(WindowedMode, FirstSetLogsInOrderPlacesTheWindowAndClearsHostWords) {
  ASSERT_EQ(Set(640, 480), 1);
  EXPECT_EQ(video_.host1, 0);
  EXPECT_EQ(video_.host7, 0);
  EXPECT_EQ(video_.host0, 0x1111);
  EXPECT_EQ(video_.host2, 0x3333);
  EXPECT_EQ(video_.host6, 0x6666);

  const std::string vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
  const std::string renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  const std::string version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
  const std::string extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  const std::vector<std::string> lines = ModeLines(0);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "SetMode(): 640x480 32 bits (windowed)");
  EXPECT_EQ(lines[1], "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits");
  EXPECT_EQ(lines[2], "Vendor     : " + vendor);
  EXPECT_EQ(lines[3], "Renderer   : " + renderer);
  EXPECT_EQ(lines[4], "Version    : " + version);
  // The extension list is long enough to be cut at the message limit.
  EXPECT_EQ(lines[5], ("Extensions : " + extensions).substr(0, 1022));
  EXPECT_EQ(lines[6], renderer.find("810") != std::string::npos ? "oglflags   : 0x1" : "oglflags   : 0x0");
  EXPECT_EQ(lines[7], "SetModelView(): 640x480");
  EXPECT_EQ(lines[8], "SetStates()");

  // Without a window manager the client area is the window: exactly the
  // mode's size, at the origin.
  int x = -1, y = -1, width = 0, height = 0;
  window_.Geometry(x, y, width, height);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
}

TEST_F(WindowedMode, InitialGlStateReadBack) {
  ASSERT_EQ(Set(640, 480), 1);
  orvtest::ExpectInitialGlState();
}

TEST_F(WindowedMode, SecondSetReleasesTheOldContextAndSkipsThePixelFormat) {
  ASSERT_EQ(Set(640, 480), 1);
  const std::size_t before = LogLines(dir_).size();
  glrec::Start();
  ASSERT_EQ(Set(800, 600), 1);
  glrec::Stop();
  const std::vector<std::string> lines = ModeLines(before);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "SetMode(): 800x600 32 bits (windowed)");
  EXPECT_EQ(lines[1], "UnSetRes()");
  EXPECT_EQ(lines[2].rfind("Vendor     : ", 0), 0u);
  EXPECT_EQ(lines[7], "SetModelView(): 800x600");
  EXPECT_EQ(lines[8], "SetStates()");
  // The old context is deleted before the new one is made.
  std::vector<std::string> glx;
  for (const std::string &call : glrec::Calls())
    if (call.rfind("glX", 0) == 0) glx.push_back(call.substr(0, call.find('(')));
  EXPECT_EQ(glx, (std::vector<std::string>{"glXMakeContextCurrent", "glXDestroyContext", "glXCreateNewContext",
                                           "glXMakeContextCurrent"}));
  int x = -1, y = -1, width = 0, height = 0;
  window_.Geometry(x, y, width, height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 800);
  EXPECT_EQ(viewport[3], 600);
}

TEST_F(WindowedMode, TheSetEndsWithClearedBuffersAndTexturesCountAt32Bits) {
  orvtest::ExpectTheSetEndsWithClearedBuffers(library_, [this] { return Set(640, 480); });
}

// A depth word past 2^28 bytes: its colour bits are 8 times it in 32 bits,
// as on the 32-bit build, and the set goes on with them.
TEST_F(WindowedMode, HugeDepthWordGivesColourBitsModulo32Bits) {
  video_ = orvtest::VideoRecord(window_.window(), 640, 480, true, 0x20000001);
  ASSERT_EQ(orvtest::ModeSetter(library_)(&video_), 1);
  const std::vector<std::string> lines = ModeLines(0);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "SetMode(): 640x480 8 bits (windowed)");
  EXPECT_EQ(lines[1], "SetupPixelFormat() - 8 ColorBits - 0 StencilBits - 16 DepthBits");
}

TEST_F(WindowedMode, RendererWith810SetsTheFlagForGood) {
  glrec::SetRendererOverride("Example 810 Chipset");
  ASSERT_EQ(Set(640, 480), 1);
  glrec::SetRendererOverride(nullptr);
  ASSERT_EQ(Set(640, 480), 1);
  std::vector<std::string> flags, renderers;
  for (const std::string &line : LogLines(dir_)) {
    if (line.rfind("oglflags", 0) == 0) flags.push_back(line);
    if (line.rfind("Renderer", 0) == 0) renderers.push_back(line);
  }
  ASSERT_EQ(renderers.size(), 2u);
  EXPECT_EQ(renderers[0], "Renderer   : Example 810 Chipset");
  EXPECT_EQ(renderers[1].find("810"), std::string::npos);
  EXPECT_EQ(flags, (std::vector<std::string>{"oglflags   : 0x1", "oglflags   : 0x1"}));
}

TEST_F(WindowedMode, OtherRendererLeavesTheFlagClear) {
  glrec::SetRendererOverride("Example 8 1 0 81O Chipset");
  ASSERT_EQ(Set(640, 480), 1);
  std::vector<std::string> flags;
  for (const std::string &line : LogLines(dir_))
    if (line.rfind("oglflags", 0) == 0) flags.push_back(line);
  EXPECT_EQ(flags, (std::vector<std::string>{"oglflags   : 0x0"}));
}

// Texture 1 is incomplete (one level under a mipmapping filter), so a fan
// drawn with it bound shows its vertex colour in either environment.
TEST_F(WindowedMode, WhiteTextureLeavesTheVertexColour) {
  ASSERT_EQ(Set(640, 480), 1);
  for (GLenum environment : {GL_REPLACE, GL_MODULATE}) {
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(environment));
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The modelview mirrors z, so positive z lies in front of the camera.
    glColor4ub(51, 153, 204, 255);
    glBegin(GL_TRIANGLE_FAN);
    glTexCoord2f(0, 0);
    glVertex3f(-20, -20, 10);
    glTexCoord2f(1, 0);
    glVertex3f(20, -20, 10);
    glTexCoord2f(1, 1);
    glVertex3f(20, 20, 10);
    glTexCoord2f(0, 1);
    glVertex3f(-20, 20, 10);
    glEnd();
    unsigned char pixel[4] = {};
    glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 51) << "environment 0x" << std::hex << environment;
    EXPECT_EQ(pixel[1], 153) << "environment 0x" << std::hex << environment;
    EXPECT_EQ(pixel[2], 204) << "environment 0x" << std::hex << environment;
  }
}

// Only the swap: no flush or finish. The empty clear after it changes no
// pixel; it has Mesa take the window's size while the window surely exists
// (see the lost-window tests). (What the swap shows is read back from the
// screen by the serial tests, where no other window covers it.)
TEST_F(WindowedMode, FinishUpdateOnlySwaps) {
  ASSERT_EQ(Set(640, 480), 1);
  glrec::Start();
  library_.FinishUpdate(0);
  glrec::Stop();
  EXPECT_EQ(glrec::Calls(), (std::vector<std::string>{"glXSwapBuffers()", "glClear(0x0)"}));
}

std::vector<std::string> GlxNames() {
  std::vector<std::string> names;
  for (const std::string &call : glrec::Calls())
    if (call.rfind("glX", 0) == 0) names.push_back(call);
  return names;
}

TEST_F(WindowedMode, ShutdownLogsInOrderReleasesEverythingOnceAndASecondReleasesNothing) {
  ASSERT_EQ(Set(640, 480), 1);
  for (int i = 0; i < 3; ++i) library_.FinishUpdate(0);
  std::size_t before = LogLines(dir_).size();
  glrec::Start();
  library_.Shutdown();
  glrec::Stop();
  std::vector<std::string> lines = LinesFrom(before);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "HWRAPI Shutdown()");
  EXPECT_EQ(lines[1].rfind("Nb frames: 3 ;  Nb sec: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "UnSetRes()");
  EXPECT_EQ(lines[3], "HWRAPI Shutdown(DONE)");
  EXPECT_EQ(GlxNames(), (std::vector<std::string>{"glXMakeContextCurrent(none)", "glXDestroyContext()"}));
  EXPECT_EQ(glXGetCurrentContext(), nullptr);

  before = LogLines(dir_).size();
  glrec::Start();
  library_.Shutdown();
  library_.FinishUpdate(0);  // no device context: counted, nothing shown
  glrec::Stop();
  lines = LinesFrom(before);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "HWRAPI Shutdown()");
  EXPECT_EQ(lines[1].rfind("Nb frames: 3 ;  Nb sec: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "HWRAPI Shutdown(DONE)");
  EXPECT_TRUE(glrec::Calls().empty());
}

// The pixel format belongs to the window: after Shutdown closed the device
// context, the same depth skips the pixel-format step and still renders.
TEST_F(WindowedMode, SetModeAfterShutdownFindsTheWindowsFormatAgain) {
  ASSERT_EQ(Set(640, 480), 1);
  library_.Shutdown();
  const std::size_t before = LogLines(dir_).size();
  ASSERT_EQ(Set(400, 300), 1);
  const std::vector<std::string> lines = ModeLines(before);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "SetMode(): 400x300 32 bits (windowed)");
  EXPECT_EQ(lines[1].rfind("Vendor     : ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[7], "SetStates()");
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {};
  glReadPixels(200, 150, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[1], 255);
  EXPECT_EQ(pixel[0], 0);
}


// A host that replaces its window (destroys A, creates B) gets B's own device
// context with its pixel format set and logged as for a first set; Shutdown
// releases B's, and a third window after Shutdown works the same way.
TEST(ReplacedWindow, EachNewWindowGetsItsOwnDeviceContextAndPixelFormat) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  orvtest::ScopedTempDir dir;
  orvtest::Library library;
  ASSERT_TRUE(library.Load()) << library.error;
  const SetModeProc setMode = orvtest::ModeSetter(library);
  const std::string pixelFormatLine = "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits";
  std::size_t seen = LogLines(dir).size();
  // Sets a mode on `window`, checks what it rendered and returns its log lines.
  const auto setAndDraw = [&](Window window, float green) {
    HostVideoRecord video = orvtest::VideoRecord(window, 320, 240, true);
    EXPECT_EQ(setMode(&video), 1);
    const ClearColorRecord color{0.0f, green, 1.0f, 1.0f};
    library.ClearBuffer(1, 1, &color);
    std::uint16_t pixel = 0;
    library.ReadRect(160, 120, 1, 1, 0, &pixel);
    EXPECT_EQ(pixel, green > 0.5f ? 0x07FF : 0x001F);
    const std::vector<std::string> lines = LogLines(dir);
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end());
    seen = lines.size();
    return fresh;
  };

  auto first = std::make_unique<orvtest::TestWindow>(200, 100);
  std::vector<std::string> lines = setAndDraw(first->window(), 1.0f);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], pixelFormatLine);
  const int socketsWithOne = orvtest::X11SocketCount();

  orvtest::TestWindow second(200, 100);
  first.reset();  // the host destroys the first window
  lines = setAndDraw(second.window(), 0.0f);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "SetMode(): 320x240 32 bits (windowed)");
  EXPECT_EQ(lines[1], "UnSetRes()");
  EXPECT_EQ(lines[2], pixelFormatLine);
  EXPECT_EQ(lines[3].rfind("Vendor     : ", 0), 0u) << lines[3];
  EXPECT_EQ(orvtest::X11SocketCount(), socketsWithOne) << "the first window's device context was released";
  int x = -1, y = -1, width = 0, height = 0;
  second.Geometry(x, y, width, height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);

  // The same window again keeps its device context and format: no line.
  lines = setAndDraw(second.window(), 1.0f);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2].rfind("Vendor     : ", 0), 0u) << lines[2];

  library.Shutdown();
  EXPECT_EQ(orvtest::X11SocketCount(), socketsWithOne - 1) << "only the second window's own connection is left";
  EXPECT_EQ(glXGetCurrentContext(), nullptr);
  seen = LogLines(dir).size();
  orvtest::TestWindow third(200, 100);
  lines = setAndDraw(third.window(), 0.0f);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], pixelFormatLine);
  library.Shutdown();
}

// An Xvfb screen of a given depth, on a display number of its own. The
// number is drawn from a wide range (other test processes, of this run or of
// another one, start servers at the same moment; Xvfb's own choice would give
// them all the lowest free number), and a start whose server another one
// beat to the number, or that does not answer at its depth, is tried again
// with another number.
class DepthServer {
 public:
  explicit DepthServer(int depth) {
    std::uint32_t seed = static_cast<std::uint32_t>(getpid()) * 2654435761u ^ static_cast<std::uint32_t>(depth);
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) {
      seed = seed * 1664525u + 1013904223u;
      Start(depth, 400 + static_cast<int>(seed % 5000u));
    }
  }
  ~DepthServer() { Stop(); }
  DepthServer(const DepthServer &) = delete;
  DepthServer &operator=(const DepthServer &) = delete;
  const std::string &display() const { return display_; }

 private:
  void Start(int depth, int number) {
    const std::string name = std::string(":").append(std::to_string(number));
    pid_ = fork();
    if (pid_ == 0) {
      const std::string screen = "1024x768x" + std::to_string(depth);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
      // -noreset: the probe below is the last client to leave before the
      // library connects, which would otherwise reset the server under it.
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
             static_cast<char *>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) return;
    // Up to two seconds for the server to answer; one that ended (the
    // number was taken) or answers with another depth does not count.
    for (int wait = 0; wait < 100; ++wait) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      if (Display *display = XOpenDisplay(name.c_str())) {
        const bool right = DefaultDepth(display, DefaultScreen(display)) == depth;
        XCloseDisplay(display);
        if (right) display_ = name;
        break;
      }
      usleep(20000);
    }
    if (display_.empty()) Stop();
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string display_;
};

// The list carries the desktop's bytes per pixel as its pixmap format stores
// them (a depth-24 screen stores 32 bits), and 0 when there is no display.
TEST(ModeList, CarriesTheBytesPerPixelOfTheDesktopItFinds) {
  const char *outer = std::getenv("DISPLAY");
  const std::string saved = outer != nullptr ? outer : "";
  struct Case {
    int depth;  // 0: no display at all
    std::int32_t bytesPerPixel;
  } cases[] = {{16, 2}, {24, 4}, {8, 1}, {0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth);
    std::unique_ptr<DepthServer> server;
    if (c.depth != 0) {
      server = std::make_unique<DepthServer>(c.depth);
      ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
      setenv("DISPLAY", server->display().c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    orvtest::ScopedTempDir dir;
    orvtest::Library library;
    ASSERT_TRUE(library.Load()) << library.error;
    ModeEntry *first = nullptr;
    std::int32_t count = 0;
    library.GetModeList(&first, &count);
    ASSERT_EQ(count, 8);
    for (const ModeEntry *entry = first; entry != nullptr; entry = entry->next) {
      EXPECT_EQ(entry->bytesPerPixel, c.bytesPerPixel) << entry->name;
      EXPECT_EQ(entry->rowBytes, entry->width * c.bytesPerPixel) << entry->name;
    }
    EXPECT_EQ(first->next->next->next->next->next->rowBytes, 640 * c.bytesPerPixel);
    library.Unload();
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
  }
}

}  // namespace
