#include "session.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "x_window.h"

namespace orvfuzz {

namespace {

int gWidth = 0;
int gHeight = 0;
orvtest::TestWindow *gWindow = nullptr;
bool gLost = false;

[[noreturn]] void Abort(const char *what) {
  std::fprintf(stderr, "fuzz session: %s\n", what);
  std::abort();
}

// Mapped before the mode set, as a host does; it lives until a case loses it,
// since closing its connection would destroy it.
void SetModeOnNewWindow() {
  gWindow = new orvtest::TestWindow(gWidth, gHeight);
  if (!gWindow->ok()) Abort("cannot open a window on the X display (is DISPLAY set?)");
  ModeEntry *mode = nullptr;
  std::int32_t count = 0;
  GetModeList(&mode, &count);
  if (mode == nullptr || count <= 0) Abort("empty mode list");
  HostVideoRecord video;
  std::memset(&video, 0, sizeof video);
  video.width = gWidth;
  video.height = gHeight;
  video.windowed = 1;
  video.bytesPerPixel = mode->bytesPerPixel;
  video.window = static_cast<OrvWindow>(gWindow->window());
  if (mode->setMode(&video) != 1) Abort("SetMode failed");
}

}  // namespace

void StartSession(int width, int height) {
  if (gWidth != 0) return;
  // The log is created in the current directory at load: a private one, left
  // again at once, since libFuzzer names its corpus and findings relatively.
  char previous[4096];
  char directory[4096];
  const char *tmp = std::getenv("TMPDIR");
  std::snprintf(directory, sizeof directory, "%s/orvane-fuzz-XXXXXX", tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  if (getcwd(previous, sizeof previous) == nullptr || mkdtemp(directory) == nullptr || chdir(directory) != 0) {
    Abort("cannot make a temporary directory");
  }
  // The static library has no load hook of its own: run it as the loader would.
  if (!driver::ProcessAttach()) Abort("the library refused to load (log not created)");
  unlink("ogllog.txt");
  if (chdir(previous) != 0 || rmdir(directory) != 0) Abort("cannot leave the temporary directory");
  gWidth = width;
  gHeight = height;
  SetModeOnNewWindow();
}

int SessionWidth() { return gWidth; }
int SessionHeight() { return gHeight; }

// The window goes with its connection, as a host that starts again closes
// its own; the next window may then get the same id from the server.
void LoseWindow() {
  gWindow->Destroy();
  gLost = true;
}

bool WindowLost() { return gLost; }

void RenewWindow() {
  if (!gLost) return;
  delete gWindow;
  gLost = false;
  SetModeOnNewWindow();
}

}  // namespace orvfuzz
