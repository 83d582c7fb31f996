// A stand-in for the restore helper, for the tests of how the library starts
// and ends it: writes its environment, one variable a line, to the file
// "stub-environment" beside itself, then sleeps for ten seconds whatever
// it is told.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char **environ;

int main() {
  char self[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  char *slash = length > 0 ? std::strrchr(self, '/') : nullptr;
  if (slash != nullptr) {
    std::snprintf(slash + 1, sizeof self - static_cast<std::size_t>(slash + 1 - self), "stub-environment.part");
    if (std::FILE *out = std::fopen(self, "w")) {
      for (char **variable = environ; *variable != nullptr; ++variable) std::fprintf(out, "%s\n", *variable);
      std::fclose(out);
      char done[PATH_MAX];
      std::snprintf(done, sizeof done, "%s", self);
      done[std::strlen(done) - 5] = '\0';  // without ".part": complete
      std::rename(self, done);
    }
  }
  sleep(10);
  return 0;
}
