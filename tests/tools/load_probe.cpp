// A minimal host for the process-level tests: loads the library given on the
// command line in the current directory, asks for the mode list, logs the
// version line, and prints "modes=<count> first=<null|set> init=<result>".
#include <cstdio>

#include "library.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: load_probe LIBRARY\n");
    return 2;
  }
  orvtest::Library library;
  if (!library.Load(argv[1])) {
    std::printf("load failed: %s\n", library.error.c_str());
    return 3;
  }
  ModeEntry *first = nullptr;
  std::int32_t count = -1;
  library.GetModeList(&first, &count);
  const int init = library.Init(0);
  std::printf("modes=%d first=%s init=%d\n", count, first == nullptr ? "null" : "set", init);
  return 0;
}
