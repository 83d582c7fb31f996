/*
 * Turns the command line into an Options record and supplies the help text. ParseOptions makes one
 * pass from left to right, writing each value into the record as it is met, so a repeated option
 * keeps its last value. It stops at the first bad argument with a message in error, leaving the
 * earlier settings in place. Help and mode listing only set flags here; acting on them is left to
 * the caller.
 */
#include "options.h"

#include <cstdlib>

#include "defaults.h"
#include "orvane_gl.h"

namespace host {

namespace {

// Accepts 0 to 100000000 and leaves value untouched on failure. The end pointer must reach the
// terminator, so "12a" fails; an overflowing number is clamped by strtol to a limit of long, which
// the range check rejects.
bool ParseInt(const std::string &text, int &value) {
  if (text.empty()) return false;
  char *end = nullptr;
  long parsed = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || parsed < 0 || parsed > 100000000) return false;
  value = static_cast<int>(parsed);
  return true;
}

// Splits at the first x: "640x480" gives 640 and 480, while "640x480x2" fails because "480x2" is
// not a number. Width may already be overwritten when the height turns out bad.
bool ParseMode(const std::string &text, int &width, int &height) {
  size_t x = text.find_first_of("xX");
  return x != std::string::npos && ParseInt(text.substr(0, x), width) && ParseInt(text.substr(x + 1), height) &&
         width > 0 && height > 0;
}

}  // namespace

// The macros are joined to the neighbouring text at compile time, so they must expand to string
// literals.
std::string Usage(const std::string &program) {
  return "usage: " + program +
         " [options]\n"
         "Drives the renderer library through a scene made of game data and writes\n"
         "screenshots and the library's log (ogllog.txt) to the output folder.\n"
         "\n"
         "  --library PATH   the library to load (default: " ORV_LIBRARY_FILE_NAME " beside this program)\n"
         "  --mode WxH       display mode from the library's list (default 640x480)\n"
         "  --windowed       render into a window (default)\n"
         "  --fullscreen     switch the display to the mode\n"
         "  --frames N       stop after N frames (default 300; with --seconds, no frame limit)\n"
         "  --seconds S      stop after S seconds\n"
         "  --output DIR     folder for screenshots and the log (default host-output)\n"
         "  --script NAME    tour: the moving camera (default); test: fixed views, one per frame\n"
         "  --wad PATH       game archive (default " ORV_HOST_DEFAULT_WAD ")\n"
         "  --model PATH     MD2 model, plain or gzip (default " ORV_HOST_DEFAULT_MODEL ")\n"
         "  --skin PATH      the model's BMP skin, plain or gzip (default " ORV_HOST_DEFAULT_SKIN ")\n"
         "  --list-modes     print the library's mode list (with the player's extra modes) and stop\n"
         "  --help           show this text\n";
}

bool ParseOptions(const std::vector<std::string> &args, Options &options, std::string &error) {
  options.wad = ORV_HOST_DEFAULT_WAD;
  options.model = ORV_HOST_DEFAULT_MODEL;
  options.skin = ORV_HOST_DEFAULT_SKIN;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool inlineValue = false;
    // Only arguments starting with "--" are split, and at the first '=', so "--wad=a=b" yields the
    // value "a=b".
    if (arg.rfind("--", 0) == 0) {
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        inlineValue = true;
      }
    }
    // Prefers the inline value, even an empty one; otherwise it consumes the next argument
    // whatever it looks like. Advancing the captured i keeps the loop from reading that value as
    // an option.
    auto takeValue = [&](std::string &out) {
      if (inlineValue) {
        out = value;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto noValue = [&]() {
      if (inlineValue) error = "option " + arg + " takes no value";
      return !inlineValue;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      if (!noValue()) return false;
      options.help = true;
    } else if (arg == "--list-modes") {
      if (!noValue()) return false;
      options.listModes = true;
    } else if (arg == "--windowed") {
      if (!noValue()) return false;
      options.windowed = true;
    } else if (arg == "--fullscreen") {
      if (!noValue()) return false;
      options.windowed = false;
    } else if (arg == "--library") {
      if (!takeValue(options.library)) return false;
    } else if (arg == "--output") {
      if (!takeValue(options.output)) return false;
    } else if (arg == "--wad") {
      if (!takeValue(options.wad)) return false;
    } else if (arg == "--model") {
      if (!takeValue(options.model)) return false;
    } else if (arg == "--skin") {
      if (!takeValue(options.skin)) return false;
    } else if (arg == "--script") {
      if (!takeValue(options.script)) return false;
      if (options.script != "tour" && options.script != "test") {
        error = "unknown script \"" + options.script + "\" (tour or test)";
        return false;
      }
    } else if (arg == "--mode") {
      if (!takeValue(text)) return false;
      if (!ParseMode(text, options.width, options.height)) {
        error = "bad mode \"" + text + "\" (expected WIDTHxHEIGHT, e.g. 640x480)";
        return false;
      }
    } else if (arg == "--frames") {
      if (!takeValue(text)) return false;
      if (!ParseInt(text, options.frames) || options.frames < 1) {
        error = "bad frame count \"" + text + "\"";
        return false;
      }
    } else if (arg == "--seconds") {
      if (!takeValue(text)) return false;
      char *end = nullptr;
      options.seconds = std::strtod(text.c_str(), &end);
      // Empty text needs its own test because the end pointer then already sits on the terminator.
      // The negated comparison also rejects NaN, which a plain "<= 0" would let through.
      if (text.empty() || *end != '\0' || !(options.seconds > 0.0) || options.seconds > 1e6) {
        error = "bad number of seconds \"" + text + "\"";
        return false;
      }
    } else {
      // Quotes the argument as typed, since arg may have lost its "=value" part.
      error = "unknown option \"" + args[i] + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace host
