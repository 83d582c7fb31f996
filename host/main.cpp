// The reference host: loads the renderer library by file name, opens its own
// window, sets a mode from the library's list and renders a scene made of
// game data (a WAD archive's palette, flats, wall textures and sprites, and
// an MD2 model with its skin) until a frame count or a time limit, taking
// screenshots through ReadRect on the way.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "options.h"
#include "platform.h"
#include "renderer.h"
#include "scene.h"
#include "scene_layout.h"
#include "screenshot.h"

namespace {

using namespace host;
namespace L = host::layout;

int Error(const std::string &message) {
  std::fprintf(stderr, "orvane_host: error: %s\n", message.c_str());
  return 1;
}

ModeEntry *FindMode(ModeEntry *first, int32_t count, int width, int height, std::string &names) {
  ModeEntry *found = nullptr;
  ModeEntry *entry = first;
  for (int32_t i = 0; i < count && entry != nullptr; ++i, entry = entry->next) {
    names += std::string(names.empty() ? "" : " ") + (entry->name != nullptr ? entry->name : "?");
    if (found == nullptr && entry->width == width && entry->height == height) found = entry;
  }
  return found;
}

// A screenshot read back inside its frame, to be encoded once the timed run
// is over: the PNG encoder would otherwise be most of what the frame rate
// measures.
struct Shot {
  std::string name;
  std::vector<uint16_t> pixels;
};

Shot ReadShot(const Renderer &r, int width, int height, std::string name) {
  Shot shot{std::move(name), std::vector<uint16_t>(static_cast<size_t>(width) * static_cast<size_t>(height))};
  r.ReadRect(0, 0, width, height, 0, shot.pixels.data());
  return shot;
}

int WriteShots(const std::vector<Shot> &shots, int width, int height) {
  int written = 0;
  for (const Shot &shot : shots) {
    std::string error;
    if (WritePng(shot.name, width, height, shot.pixels, error)) {
      ++written;
    } else {
      std::fprintf(stderr, "orvane_host: warning: %s\n", error.c_str());
    }
  }
  return written;
}

// A line on standard output at least every 5 s of a run, so that a slow
// driver is not silent: the frames so far and the rate since the last line.
struct Progress {
  double lastTime = 0.0;
  int lastFrame = 0;
};

void ReportProgress(Progress &progress, double now, int frames) {
  constexpr double kInterval = 5.0;
  const double seconds = now - progress.lastTime;
  if (seconds < kInterval) return;
  std::printf("progress: %d frames, %.1f fps\n", frames, (frames - progress.lastFrame) / seconds);
  std::fflush(stdout);
  progress = {now, frames};
}

// The tour: a camera walking through the room while the settings change.
struct TourFrame {
  FrameSettings settings;
  ViewContent view, second;
};

TourFrame Tour(double progress, int frame) {
  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  float p = static_cast<float>(progress);
  TourFrame t;
  t.view.camera = {60.0f * std::sin(2.0f * kTwoPi * p), 60.0f + 140.0f * (0.5f - 0.5f * std::cos(kTwoPi * p)), 48.0f,
                   4.0f * std::sin(3.0f * kTwoPi * p), 90.0f + 35.0f * std::sin(1.5f * kTwoPi * p)};
  t.view.modelFrame = frame / 2;
  t.view.modelTurn = 720.0f * p;
  // The fading sprite crosses behind the panel three times.
  float sweep = std::fmod(3.0f * p, 1.0f);
  t.view.fadeSpriteX = -140.0f + 280.0f * (sweep < 0.5f ? 2.0f * sweep : 2.0f - 2.0f * sweep);
  t.second = t.view;
  t.second.camera = {-100.0f + 40.0f * std::sin(kTwoPi * p), 500.0f, 64.0f, 0.0f, 300.0f - 60.0f * p};
  t.settings.fog = p >= 0.2f && p < 0.4f;
  t.settings.split = p >= 0.4f && p < 0.55f;
  if (p >= 0.55f) t.settings.gamma = {160, 140, 120};
  t.settings.filter = p >= 0.7f ? FILTER_TRILINEAR : FILTER_BILINEAR;
  if (p >= 0.8f && p < 0.9f) t.settings.tint = 0x2040FF;
  return t;
}

// The test script: one fixed view per frame.
TourFrame TestShot(const L::Shot &shot) {
  TourFrame t;
  t.view.camera = L::kTestCamera;
  t.view.sprites = shot.sprites;
  t.view.model = shot.model;
  t.view.modelFrame = L::kTestModelFrame;
  t.view.fadeSpriteX = L::kSprites[L::kHiddenSprite].x;
  t.second = t.view;
  t.second.camera = L::kSplitCamera;
  t.settings.fog = shot.fog;
  t.settings.split = shot.split;
  // Nearest texels, so that every pixel is one palette colour.
  t.settings.filter = FILTER_NEAREST;
  if (shot.gamma) t.settings.gamma = L::kGamma;
  if (shot.tint) t.settings.tint = L::kTint;
  return t;
}

// Loads the library with the output folder as the current directory (the
// library writes its log there at load, so that it stays beside what the run
// leaves), initialises it and takes its mode list. False with the reason in
// `error`.
bool StartRenderer(const Options &options, Renderer &r, ModeEntry *&firstMode, int32_t &modeCount,
                   std::string &error) {
  const std::string library = AbsolutePath(options.library.empty() ? ExecutableDirectory() + "/" ORV_LIBRARY_FILE_NAME
                                                                   : options.library);
  const std::string output = AbsolutePath(options.output);
  if (!MakeDirectories(output, error) || !ChangeDirectory(output, error)) return false;
  if (!LoadRenderer(library, r, error)) {
    error = "cannot load the library " + library + ": " + error;
    return false;
  }
  r.Init(0);
  firstMode = nullptr;
  modeCount = 0;
  r.GetModeList(&firstMode, &modeCount);
  return true;
}

// What a player sees of the options: every mode the library lists, in its
// order. The log (and orvane_gl.ini) belong to the output folder.
int ListModes(const Options &options) {
  std::string error;
  Renderer r;
  ModeEntry *first = nullptr;
  int32_t count = 0;
  if (!StartRenderer(options, r, first, count, error)) return Error(error);
  std::printf("%d modes\n", count);
  ModeEntry *entry = first;
  for (int32_t i = 0; i < count && entry != nullptr; ++i, entry = entry->next)
    std::printf("%-11s %d bytes per pixel\n", entry->name != nullptr ? entry->name : "?", entry->bytesPerPixel);
  UnloadRenderer(r);
  return 0;
}

int Run(const Options &options) {
  if (options.listModes) return ListModes(options);
  // The data first: a bad file is reported before any window opens.
  SceneData data;
  try {
    LoadSceneData(options.wad, options.model, options.skin, data);
  } catch (const DataError &error) {
    return Error(error.what());
  }

  const std::string output = AbsolutePath(options.output);
  std::string error;
  Renderer r;
  ModeEntry *first = nullptr;
  int32_t count = 0;
  if (!StartRenderer(options, r, first, count, error)) return Error(error);
  std::string names;
  ModeEntry *mode = FindMode(first, count, options.width, options.height, names);
  if (mode == nullptr || mode->setMode == nullptr) {
    UnloadRenderer(r);
    return Error("the library offers no mode " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                 " (it offers: " + (names.empty() ? "none" : names) + ")");
  }

  HostWindow *window = CreateHostWindow(options.width, options.height, "Orvane host", error);
  if (window == nullptr) {
    UnloadRenderer(r);
    return Error(error);
  }
  HostVideoRecord video{};
  video.width = mode->width;
  video.height = mode->height;
  video.windowed = options.windowed ? 1 : 0;
  video.bytesPerPixel = mode->bytesPerPixel;
  video.window = WindowHandle(window);
  if (mode->setMode(&video) != 1) {
    // The entry and its name belong to the library: the message is made
    // before the library goes.
    const std::string message = std::string("the library could not set the mode ") +
                                (mode->name != nullptr ? mode->name : "?") + " (" +
                                (options.windowed ? "windowed" : "full screen") + "); see " + output + "/ogllog.txt";
    r.Shutdown();
    DestroyHostWindow(window);
    UnloadRenderer(r);
    return Error(message);
  }

  Scene scene(r, data, options.width, options.height);
  scene.Start();
  bool test = options.script == "test";
  int frames = test ? L::kShotCount : options.frames > 0 ? options.frames : options.seconds > 0.0 ? -1 : 300;
  // Screenshots of the tour at these points of the run.
  const double marks[] = {0.1, 0.3, 0.47, 0.6, 0.75, 0.85, 0.95};
  size_t nextMark = 0;
  std::vector<Shot> shots;
  double start = NowSeconds();
  Progress report{start, 0};
  int frame = 0;
  for (;; ++frame) {
    double elapsed = NowSeconds() - start;
    if (frames >= 0 && frame >= frames) break;
    if (!test && options.seconds > 0.0 && elapsed >= options.seconds) break;
    if (!PumpEvents(window)) break;
    double progress = frames > 0 ? static_cast<double>(frame) / frames : elapsed / options.seconds;
    TourFrame t = test ? TestShot(L::kShots[frame]) : Tour(progress, frame);
    scene.DrawFrame(t.settings, t.view, t.second);
    if (test) {
      shots.push_back(ReadShot(r, options.width, options.height, std::string("test-") + L::kShots[frame].name + ".png"));
    } else if (nextMark < std::size(marks) && progress >= marks[nextMark]) {
      while (nextMark < std::size(marks) && progress >= marks[nextMark]) ++nextMark;
      char name[32];
      std::snprintf(name, sizeof name, "frame-%04d.png", frame);
      shots.push_back(ReadShot(r, options.width, options.height, name));
    }
    r.FinishUpdate(0);
    ReportProgress(report, NowSeconds(), frame + 1);
  }
  double seconds = NowSeconds() - start;
  r.Shutdown();
  DestroyHostWindow(window);
  UnloadRenderer(r);
  double encodeStart = NowSeconds();
  int written = WriteShots(shots, options.width, options.height);
  double encodeSeconds = NowSeconds() - encodeStart;
  std::printf("frames: %d\nseconds: %.2f\nframes per second: %.1f (rendering; screenshots encoded after the run)\n"
              "screenshots: %d in %s (encoded in %.2f s)\n",
              frame, seconds, seconds > 0.0 ? frame / seconds : 0.0, written, output.c_str(), encodeSeconds);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv, argv + argc);
  host::Options options;
  std::string error;
  std::string program = "orvane_host";
  if (!host::ParseOptions(args, options, error)) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), error.c_str(), host::Usage(program).c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(host::Usage(program).c_str(), stdout);
    return 0;
  }
  return Run(options);
}
