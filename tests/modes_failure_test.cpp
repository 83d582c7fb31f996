// Mode sets that fail, reached through real conditions on the X server (a
// destroyed window, windows GLX cannot render into) and, for the two context
// steps that have none, through the GL recorder's GLX fault switch.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "gl_recorder.h"
#include "library.h"
#include "mode_host.h"
#include "temp_dir.h"
#include "x_window.h"

namespace {

using orvtest::LogLines;

// Makes mode sets fail at four successive steps: reaching the window, choosing its pixel format,
// creating the context and making it current. A test calls Set() and then checks the return value,
// the log lines the call added and, for the context steps, the GLX state or the recorded calls.
// NewLines() moves a position in the log forward, so the order of sets and reads matters. Several
// tests follow the failure with another set or a Shutdown, because what a failed set leaves behind
// decides what the next call does.
int gHostErrors = 0;
// Xlib calls this as a plain function, hence the count in a global. Returning lets the test go on,
// where Xlib's default handler would end the process; the returned value is ignored.
int CountingHandler(Display *, XErrorEvent *) {
  ++gHostErrors;
  return 0;
}

// A window of the test's own connection whose visual has GLX support but no
// double-buffered configuration, or an InputOnly window, which GLX never
// draws into.
class PlainWindow {
 public:
  // On failure window_ stays 0, which the caller has to check: there may be no display, or the
  // server may offer no single-buffered GLX visual.
  explicit PlainWindow(bool inputOnly) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    const Window root = DefaultRootWindow(display_);
    if (inputOnly) {
      // X requires depth 0 and border width 0 for an InputOnly window; other values fail with
      // BadMatch.
      window_ = XCreateWindow(display_, root, 0, 0, 64, 64, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    } else {
      Visual *visual = SingleBufferedVisual();
      if (visual == nullptr) return;
      colormap_ = XCreateColormap(display_, root, visual, AllocNone);
      XSetWindowAttributes attributes{};
      attributes.colormap = colormap_;
      // The visual may differ in depth from the root window, and then the default border, copied
      // from the parent, would be a BadMatch. An explicit border pixel and a colormap made for
      // this visual avoid that.
      attributes.border_pixel = 0;
      window_ = XCreateWindow(display_, root, 0, 0, 64, 64, 0, depth_, InputOutput, visual, CWColormap | CWBorderPixel, &attributes);
    }
    XMapWindow(display_, window_);
    // Waits until the server has handled the requests, so the window exists before its id is used
    // over another connection.
    XSync(display_, False);
  }
  // window_ and colormap_ are nonzero only when the display was opened, so the first two lines
  // need no check of display_. The connection goes last because both calls need it.
  ~PlainWindow() {
    if (window_ != 0) XDestroyWindow(display_, window_);
    if (colormap_ != 0) XFreeColormap(display_, colormap_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Window window() const { return window_; }

 private:
  // Also sets depth_ to the depth of the visual it finds, so it has to run before XCreateWindow
  // reads that field. Returns null when no visual fits.
  Visual *SingleBufferedVisual() {
    XVisualInfo pattern{};
    pattern.screen = DefaultScreen(display_);
    int count = 0;
    XVisualInfo *visuals = XGetVisualInfo(display_, VisualScreenMask, &pattern, &count);
    Visual *found = nullptr;
    for (int i = 0; i < count && found == nullptr; ++i) {
      // The defaults count as unsuitable: if a query fails without writing its value, the visual
      // is passed over. glXGetConfig returns 0 on success.
      int useGl = 0, doubleBuffer = 1;
      if (glXGetConfig(display_, &visuals[i], GLX_USE_GL, &useGl) != 0 || !useGl) continue;
      glXGetConfig(display_, &visuals[i], GLX_DOUBLEBUFFER, &doubleBuffer);
      if (doubleBuffer) continue;
      found = visuals[i].visual;
      depth_ = visuals[i].depth;
    }
    // This frees the array of descriptions only. The Visual that found points to belongs to the
    // display and stays valid until the connection is closed.
    if (visuals != nullptr) XFree(visuals);
    return found;
  }

  Display *display_ = nullptr;
  Window window_ = 0;
  Colormap colormap_ = 0;
  int depth_ = 0;
};

class FailingMode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
    ASSERT_TRUE(library_.Load()) << library_.error;
    setMode_ = orvtest::ModeSetter(library_);
    ASSERT_NE(setMode_, nullptr);
    // Taken after ModeSetter, so lines already in the log by then do not turn up in the first
    // NewLines().
    logStart_ = LogLines(dir_).size();
  }
  void TearDown() override { glrec::SetGlxFault(glrec::GlxFault::kNone); }
  std::int32_t Set(Window window, int width = 640, int height = 480, int bytesPerPixel = 4) {
    // The record is kept in a member so that a test can look at the host words after the call.
    video_ = orvtest::VideoRecord(window, width, height, true, bytesPerPixel);
    return setMode_(&video_);
  }
  // Log lines since the last call (the first call: since the mode list).
  std::vector<std::string> NewLines() {
    std::vector<std::string> lines = LogLines(dir_);
    // logStart_ must not be larger than the number of lines. Loading the library again truncates
    // the log, so the tests that do so set logStart_ anew before they come here.
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(logStart_), lines.end());
    logStart_ = lines.size();
    return fresh;
  }
  std::vector<std::string> GlxCalls() const {
    std::vector<std::string> names;
    for (const std::string &call : glrec::Calls())
      if (call.rfind("glX", 0) == 0) names.push_back(call);
    return names;
  }

  orvtest::ScopedTempDir dir_;
  orvtest::Library library_;
  SetModeProc setMode_ = nullptr;
  HostVideoRecord video_{};
  std::size_t logStart_ = 0;
};

TEST_F(FailingMode, DestroyedWindowFailsGetDcWithoutReachingTheHostsErrorHandler) {
  orvtest::TestWindow window;
  // The id is saved first, since it is still needed after Destroy(), when it names a window the
  // server no longer has.
  const Window id = window.window();
  window.Destroy();
  gHostErrors = 0;
  XErrorHandler hostHandler = XSetErrorHandler(CountingHandler);
  EXPECT_EQ(Set(id), 0);
  EXPECT_EQ(gHostErrors, 0);
  EXPECT_EQ(video_.host1, 0x2222) << "host words are cleared only by a successful set";
  EXPECT_EQ(NewLines(), (std::vector<std::string>{"SetMode(): 640x480 32 bits (windowed)", "GetDC() FAILED"}));
  // The host's handler is in place again and still gets its own errors.
  EXPECT_EQ(XSetErrorHandler(CountingHandler), CountingHandler);
  XMapWindow(window.display(), id);
  // X errors arrive asynchronously. The sync makes the error from mapping the destroyed window
  // reach the handler before the count is read.
  XSync(window.display(), False);
  EXPECT_EQ(gHostErrors, 1);
  XSetErrorHandler(hostHandler);

  // The window id 0 names no window either.
  EXPECT_EQ(Set(0), 0);
  EXPECT_EQ(NewLines(), (std::vector<std::string>{"SetMode(): 640x480 32 bits (windowed)", "GetDC() FAILED"}));
}

TEST_F(FailingMode, WindowWithoutAGlConfigurationFailsThePixelFormatThenTheContext) {
  for (bool inputOnly : {false, true}) {
    SCOPED_TRACE(inputOnly ? "InputOnly window" : "single-buffered visual");
    ASSERT_TRUE(library_.Load()) << library_.error;
    setMode_ = orvtest::ModeSetter(library_);
    logStart_ = LogLines(dir_).size();
    PlainWindow window(inputOnly);
    ASSERT_NE(window.window(), 0u);
    EXPECT_EQ(Set(window.window()), 0);
    // One failed pixel-format step logs two FAILED lines, and the set ends there: no line about
    // the context follows.
    EXPECT_EQ(NewLines(), (std::vector<std::string>{"SetMode(): 640x480 32 bits (windowed)",
                                                    "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits",
                                                    "ChoosePixelFormat() FAILED", "SetPixelFormat() FAILED"}));
    // The key was kept: the same depth skips the pixel-format step and fails
    // at the context, since the window never got a format.
    EXPECT_EQ(Set(window.window(), 800, 600), 0);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{"SetMode(): 800x600 32 bits (windowed)", "wglCreateContext() FAILED"}));
    // Another depth tries the pixel format again.
    EXPECT_EQ(Set(window.window(), 640, 480, 2), 0);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{"SetMode(): 640x480 16 bits (windowed)",
                                                    "SetupPixelFormat() - 16 ColorBits - 0 StencilBits - 16 DepthBits",
                                                    "ChoosePixelFormat() FAILED", "SetPixelFormat() FAILED"}));
    // The next pass expects the pixel-format lines from its first set again, so it must not
    // inherit the depth kept by this one.
    library_.Shutdown();
    library_.Unload();
  }
}

TEST_F(FailingMode, ContextCreationFailureLeavesNoContext) {
  orvtest::TestWindow window;
  glrec::SetGlxFault(glrec::GlxFault::kCreateContext);
  EXPECT_EQ(Set(window.window()), 0);
  EXPECT_EQ(NewLines(), (std::vector<std::string>{"SetMode(): 640x480 32 bits (windowed)",
                                                  "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits",
                                                  "wglCreateContext() FAILED"}));
  EXPECT_EQ(glXGetCurrentContext(), nullptr);
  // Nothing was recorded, so nothing is released: no UnSetRes line.
  glrec::SetGlxFault(glrec::GlxFault::kNone);
  // The window got its pixel format in the failed set, so this one, at the same depth, goes
  // straight on to the context. The line after SetMode() is therefore the vendor line; a recorded
  // context would have put UnSetRes() there.
  EXPECT_EQ(Set(window.window()), 1);
  const std::vector<std::string> lines = NewLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("Vendor", 0), 0u) << lines[1];
  EXPECT_NE(glXGetCurrentContext(), nullptr);
}

// A context that could not be made current stays recorded; whichever comes
// next, a mode set or Shutdown, deletes it.
TEST_F(FailingMode, MakeCurrentFailureLeavesTheContextForTheNextReleaseToDelete) {
  for (bool nextIsShutdown : {false, true}) {
    SCOPED_TRACE(nextIsShutdown ? "then Shutdown" : "then SetMode");
    ASSERT_TRUE(library_.Load()) << library_.error;
    setMode_ = orvtest::ModeSetter(library_);
    logStart_ = LogLines(dir_).size();
    orvtest::TestWindow window;
    // Recording covers the failed set as well as the release that follows, so that creations and
    // deletions can be matched at the end.
    glrec::Start();
    glrec::SetGlxFault(glrec::GlxFault::kMakeCurrent);
    EXPECT_EQ(Set(window.window()), 0);
    glrec::SetGlxFault(glrec::GlxFault::kNone);
    EXPECT_EQ(NewLines(), (std::vector<std::string>{"SetMode(): 640x480 32 bits (windowed)",
                                                    "SetupPixelFormat() - 32 ColorBits - 0 StencilBits - 16 DepthBits",
                                                    "wglMakeCurrent() FAILED"}));
    ASSERT_EQ(glrec::CallsNamed("glXCreateNewContext").size(), 1u);
    EXPECT_TRUE(glrec::CallsNamed("glXDestroyContext").empty());
    // The context handed to the failed call, kept to be compared with the first one destroyed.
    // at() throws if no such call was recorded.
    const void *failed = glrec::CallsNamed("glXMakeContextCurrent").at(0).pointer;

    if (nextIsShutdown) {
      library_.Shutdown();
      const std::vector<std::string> lines = NewLines();
      ASSERT_EQ(lines.size(), 4u);
      EXPECT_EQ(lines[2], "UnSetRes()");
    } else {
      EXPECT_EQ(Set(window.window()), 1);
      const std::vector<std::string> lines = NewLines();
      ASSERT_GE(lines.size(), 2u);
      // The old context is released right after the SetMode() line, before the new one is made.
      EXPECT_EQ(lines[1], "UnSetRes()");
      // The successful set made a second context. Shutdown has to delete it while the recorder
      // still runs, or the counts below would differ.
      library_.Shutdown();
    }
    glrec::Stop();
    const std::vector<glrec::Call> destroyed = glrec::CallsNamed("glXDestroyContext");
    ASSERT_FALSE(destroyed.empty());
    EXPECT_EQ(destroyed[0].pointer, failed) << "the recorded context is the one deleted first";
    // No context leaks: one is created and one destroyed in the Shutdown pass, two and two in the
    // SetMode pass.
    EXPECT_EQ(glrec::CallsNamed("glXCreateNewContext").size(), destroyed.size());
    library_.Unload();
  }
}

}  // namespace
