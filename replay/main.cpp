// orvane_replay: replays a session captured at the library's exports
// (`capture = FILE`) against any build of the library, to see it again,
// check every recorded result, take screenshots or time its frames.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform.h"
#include "player.h"
#include "reader.h"
#include "renderer.h"
#include "screenshot.h"

namespace {

// Parses the command line into Options, then Run loads the capture and either prints it or plays
// it against a loaded library. Play fills one PlayResult, from which the screenshots, the
// benchmark and the check report are all made after the library is unloaded. Failures carry a
// message up through an error string and end in exit status 2, which leaves 1 to mean a difference
// alone.
constexpr char kProgram[] = "orvane_replay";

// Filled by ParseOptions and read-only afterwards. An empty library stands for the default beside
// the program, resolved in Run; play is handed to replay::Play as it is.
struct Options {
  std::string file;
  std::string library;
  std::string output = ".";
  bool check = false;
  bool benchmark = false;
  bool dump = false;
  bool help = false;
  replay::PlayOptions play;
};

std::string Usage() {
  return std::string("usage: ") + kProgram +
         " FILE [--library PATH] [--fullscreen] [--realtime] [--frames A-B]\n"
         "       [--screenshot N,...] [--output DIR] [--check] [--benchmark] [--dump]\n"
         "\n"
         "Replays a capture of the library's exports (capture = FILE in orvane_gl.ini, or\n"
         "ORVANE_GL_CAPTURE=FILE) against the library at PATH (default: the one beside this\n"
         "program), on a window of its own, as fast as it can.\n"
         "\n"
         "  --library PATH    the build of the library to replay against\n"
         "  --fullscreen      set full-screen modes as recorded (otherwise windowed)\n"
         "  --realtime        present each frame no sooner than it was recorded\n"
         "  --frames A-B      stop after frame B; time, pace and screenshot from frame A\n"
         "                    (the frames before A are replayed too: the state needs them)\n"
         "  --screenshot N,.. read back frames N,... before their swap into\n"
         "                    DIR/frame-NNNN.png, as the reference host names its tour's\n"
         "  --output DIR      folder of the screenshots and the library's log (default .)\n"
         "  --check           compare every recorded result with the replayed one; the\n"
         "                    first difference is reported and the exit status is 1\n"
         "  --benchmark       print the frame times: median, 99th percentile, frames per second\n"
         "  --dump            print the calls as text, one a line, and replay nothing\n"
         "\n"
         "Exit status: 0 done, 1 a difference under --check, 2 a bad command line, a file\n"
         "that cannot be read or a replay that cannot go on.\n";
}

// Accepts digits only, so signs and spaces fail. The limit of nine digits keeps the value at
// 999999999 or less, which fits 32 bits and cannot make std::stoul throw. On failure value is left
// alone.
bool ParseNumber(const std::string &text, std::uint32_t &value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = static_cast<std::uint32_t>(std::stoul(text));
  return true;
}

// Splits at the first dash: "10-20" gives 10 and 20. "5-" fails on its empty half and "1-2-3" on
// the dash left in "2-3". play changes only once both numbers and their order are good.
bool ParseFrames(const std::string &text, replay::PlayOptions &play) {
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) return false;
  std::uint32_t first = 0, last = 0;
  if (!ParseNumber(text.substr(0, dash), first) || !ParseNumber(text.substr(dash + 1), last) || last < first) return false;
  play.firstFrame = first;
  play.lastFrame = last;
  return true;
}

bool ParseScreenshots(const std::string &text, replay::PlayOptions &play) {
  std::size_t at = 0;
  // The test is <= so that an empty last piece is still looked at and refused, as in "3," or an
  // empty text. For "3,7" the pieces start at 0 and 2, and at then becomes 4, past the size of 3,
  // which ends the loop.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    std::uint32_t frame = 0;
    // Above 9999 a frame number would no longer fit the four digits of the screenshot's file name.
    if (!ParseNumber(text.substr(at, comma - at), frame) || frame > 9999) return false;
    play.screenshots.push_back(frame);
    at = comma + 1;
  }
  return !play.screenshots.empty();
}

bool ParseOptions(int argc, char **argv, Options &options, std::string &error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument whatever it looks like, even one that starts with a dash, and
    // advances i so that the loop does not read it again as an option.
    const auto value = [&](std::string &into) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--library") {
      if (!value(options.library)) return false;
    } else if (arg == "--output") {
      if (!value(options.output)) return false;
    } else if (arg == "--fullscreen") {
      options.play.fullscreen = true;
    } else if (arg == "--realtime") {
      options.play.realtime = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--benchmark") {
      options.benchmark = true;
    } else if (arg == "--dump") {
      options.dump = true;
    } else if (arg == "--frames") {
      if (!value(text)) return false;
      if (!ParseFrames(text, options.play)) {
        error = "--frames takes A-B, two frame numbers with A <= B";
        return false;
      }
    } else if (arg == "--screenshot") {
      if (!value(text)) return false;
      if (!ParseScreenshots(text, options.play)) {
        error = "--screenshot takes frame numbers 0 to 9999 separated by commas";
        return false;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      error = "more than one capture file";
      return false;
    }
  }
  // Checked after the loop because the file may stand anywhere among the options, and --help needs
  // none. A bad option still wins over --help, since it returns earlier.
  if (options.file.empty() && !options.help) {
    error = "no capture file";
    return false;
  }
  return true;
}

// Returns the exit status, so that a caller can report and leave in one statement.
int Fail(const std::string &message) {
  std::fprintf(stderr, "%s: error: %s\n", kProgram, message.c_str());
  return 2;
}

// Takes a copy because it sorts; the caller's times stay in frame order.
void PrintBenchmark(std::vector<double> seconds) {
  if (seconds.empty()) {
    std::printf("benchmark: no frames\n");
    return;
  }
  double total = 0.0;
  for (double s : seconds) total += s;
  std::sort(seconds.begin(), seconds.end());
  // With an even number of frames this is the upper of the two middle times: element 2 of 4.
  const double median = seconds[seconds.size() / 2];
  // The nearest rank, 99% of the count rounded up and counted from 1: 200 frames give 198, so
  // element 197; 10 frames give 10, the slowest.
  const std::size_t rank = (seconds.size() * 99 + 99) / 100;
  const double p99 = seconds[std::min(seconds.size(), rank) - 1];
  // The rate is frames over their summed time, so slow frames weigh on it in a way the median does
  // not show.
  std::printf("benchmark: %zu frames, median %.3f ms, p99 %.3f ms, %.1f fps\n", seconds.size(), median * 1e3, p99 * 1e3,
              total > 0.0 ? static_cast<double>(seconds.size()) / total : 0.0);
}

// Goes on after a file that cannot be written, so one failure does not cost the other screenshots,
// and returns how many failed.
int WriteScreenshots(const std::vector<replay::Screenshot> &shots, const std::string &output) {
  int failed = 0;
  for (const replay::Screenshot &shot : shots) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04u.png", shot.frame);
    std::string error;
    if (!host::WritePng(output + "/" + name, shot.width, shot.height, shot.pixels, error)) {
      std::fprintf(stderr, "%s: error: %s\n", kProgram, error.c_str());
      ++failed;
    }
  }
  return failed;
}

int Run(const Options &options) {
  replay::Capture capture;
  std::string error;
  const std::string file = host::AbsolutePath(options.file);
  if (!replay::LoadCapture(file, capture, error)) return Fail(error);
  // A capture that was cut off is still usable up to its last whole frame, so this is a note and
  // not an error.
  if (!capture.truncation.empty())
    std::fprintf(stderr, "%s: note: %s: %s; the %u whole frames before it are replayed\n", kProgram, file.c_str(),
                 capture.truncation.c_str(), capture.frames);
  // Returns before the output folder is made or a library is loaded, so a dump needs neither.
  if (options.dump) {
    for (const replay::Call &call : capture.calls) std::printf("%s\n", replay::DumpCall(capture, call).c_str());
    return 0;
  }
  // Both paths are made absolute before ChangeDirectory below; a relative one would afterwards be
  // looked up from inside the output folder.
  const std::string output = host::AbsolutePath(options.output);
  const std::string library = host::AbsolutePath(
      options.library.empty() ? host::ExecutableDirectory() + "/" ORV_LIBRARY_FILE_NAME : options.library);
  // The library writes its log in the current directory at load.
  if (!host::MakeDirectories(output, error) || !host::ChangeDirectory(output, error)) return Fail(error);
  host::Renderer renderer;
  if (!host::LoadRenderer(library, renderer, error)) return Fail("cannot load the library " + library + ": " + error);
  replay::PlayResult result;
  const double start = host::NowSeconds();
  const bool played = replay::Play(capture, renderer, options.play, result, error);
  const double seconds = host::NowSeconds() - start;
  // Unloaded before played is tested, so that a failed replay releases the library too. The
  // elapsed time is already taken and does not include this.
  host::UnloadRenderer(renderer);
  if (!played) return Fail(error);
  // Written after the replay, so encoding PNG files does not count in the elapsed time.
  const int unwritten = WriteScreenshots(result.screenshots, output);
  std::printf("replayed: %" PRIu64 " calls, %zu frames timed, in %.2f s%s\n", result.callsPlayed, result.frameSeconds.size(),
              seconds, result.closed ? " (the window was closed)" : "");
  if (result.callsSkipped > 0)
    std::printf("skipped: %" PRIu64 " calls whose host data reached past what the host passed or was not captured\n",
                result.callsSkipped);
  if (!result.screenshots.empty()) std::printf("screenshots: %zu in %s\n", result.screenshots.size(), output.c_str());
  if (options.benchmark) PrintBenchmark(result.frameSeconds);
  // An unwritten screenshot outranks the check: the status is 2 and no differences are printed.
  if (unwritten > 0) return 2;
  if (!options.check) return 0;
  if (result.differenceCount == 0) {
    std::printf("check: every recorded result is the same\n");
    return 0;
  }
  // Relies on differences holding at least one entry whenever differenceCount is not zero.
  const replay::Difference &first = result.differences.front();
  std::printf("check: call %" PRIu64 " (frame %u) %s: %s: recorded %s, replayed %s\n", first.call, first.frame,
              first.name.c_str(), first.field.c_str(), first.recorded.c_str(), first.replayed.c_str());
  // Starts at 1 because the first difference is already printed above with the "check:" prefix.
  for (std::size_t i = 1; i < result.differences.size(); ++i) {
    const replay::Difference &d = result.differences[i];
    std::printf("       call %" PRIu64 " (frame %u) %s: %s: recorded %s, replayed %s\n", d.call, d.frame, d.name.c_str(),
                d.field.c_str(), d.recorded.c_str(), d.replayed.c_str());
  }
  std::string fields;
  for (const auto &[field, count] : result.differencesByField)
    fields += (fields.empty() ? "" : ", ") + field + ": " + std::to_string(count);
  std::printf("check: %" PRIu64 " differences (%s)\n", result.differenceCount, fields.c_str());
  return 1;
}

}  // namespace

// A bad command line prints its error and the usage to stderr with status 2; usage that was asked
// for goes to stdout with status 0.
int main(int argc, char **argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "%s: %s\n%s", kProgram, error.c_str(), Usage().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  return Run(options);
}
