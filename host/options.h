// The host's command line.
#pragma once

#include <string>
#include <vector>

namespace host {

struct Options {
  std::string library;       // default: beside the executable
  int width = 640;
  int height = 480;
  bool windowed = true;
  int frames = -1;           // -1: not given
  double seconds = -1.0;     // -1: not given
  std::string output = "host-output";
  std::string script = "tour";  // "tour" or "test"
  std::string wad;
  std::string model;
  std::string skin;
  bool help = false;
  bool listModes = false;    // print the library's mode list and stop
};

// Parses argv (program name first). Returns false with a message in error
// for an unknown option, a missing or bad value.
bool ParseOptions(const std::vector<std::string> &args, Options &options, std::string &error);
std::string Usage(const std::string &program);

}  // namespace host
