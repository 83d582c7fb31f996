// Replays a capture against a loaded build of the library: the calls in
// their order with the recorded data, on windows of the player's own, with
// each recorded result compared with the replayed one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "reader.h"
#include "renderer.h"

namespace replay {

struct PlayOptions {
  bool fullscreen = false;  // full-screen mode sets as recorded (otherwise every set is windowed)
  bool realtime = false;    // present each frame no sooner than it was recorded
  std::uint32_t firstFrame = 0;
  std::uint32_t lastFrame = UINT32_MAX;
  std::vector<std::uint32_t> screenshots;  // frames read back before their swap
};

// A recorded result that the replay did not give.
struct Difference {
  std::uint64_t call;
  std::uint32_t frame;
  std::string name;  // the export
  std::string field;
  std::string recorded;
  std::string replayed;
};

struct Screenshot {
  std::uint32_t frame;
  int width, height;
  std::vector<std::uint16_t> pixels;  // RGB565, top row first
};

struct PlayResult {
  std::vector<Difference> differences;  // the first ones, up to kMaxDifferences
  std::uint64_t differenceCount = 0;
  std::map<std::string, std::uint64_t> differencesByField;  // "Export field": how many
  std::vector<Screenshot> screenshots;
  std::vector<double> frameSeconds;  // of the frames from firstFrame to lastFrame
  std::uint64_t callsPlayed = 0;
  std::uint64_t callsSkipped = 0;  // calls that cannot be made safely (see Call::replayable)
  bool closed = false;             // the user closed a window
  bool shutdownAdded = false;      // the capture had no Shutdown at its end: one was made
};
inline constexpr std::size_t kMaxDifferences = 16;

// False with `error` when the replay cannot go on (no window, no mode list).
bool Play(const Capture &capture, host::Renderer &renderer, const PlayOptions &options, PlayResult &result,
          std::string &error);

}  // namespace replay
