// A directory of this test process's own under the system's temporary
// directory (TMPDIR), made on first use and removed with its contents when
// the process ends, so that runs side by side never share a file and
// nothing stays behind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace host_test {

// The directory's path, ending in a separator.
inline const std::string &TestDir() {
  struct Dir {
    std::filesystem::path path;
    Dir() {
      std::random_device random;
      for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
        std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("orvane-host-test-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) path = candidate;
      }
      if (path.empty()) std::abort();
    }
    ~Dir() {
      std::error_code error;
      std::filesystem::remove_all(path, error);
    }
  };
  static Dir dir;
  static const std::string text = (dir.path / "").string();
  return text;
}

}  // namespace host_test
