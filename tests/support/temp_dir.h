// Every test that loads the library runs in a directory of its own, since the
// library creates its log in the current directory.
#pragma once

#include <string>

namespace orvtest {

class ScopedTempDir {
 public:
  ScopedTempDir();   // creates a fresh directory and makes it current
  ~ScopedTempDir();  // goes back and removes it with its contents
  ScopedTempDir(const ScopedTempDir &) = delete;
  ScopedTempDir &operator=(const ScopedTempDir &) = delete;
  const std::string &path() const { return path_; }
  // Path of a file inside the directory.
  std::string File(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

// Whole contents of a file ("" when it cannot be read).
std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);

}  // namespace orvtest
