/*
 * Isolates a test by moving the whole process, not just one thread, into a new directory, and
 * reads and writes files as raw bytes.
 */
#include "temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace orvtest {

namespace fs = std::filesystem;

ScopedTempDir::ScopedTempDir() {
  previous_ = fs::current_path().string();
  std::random_device random;
  // create_directory returns false for a name already taken, so path_ stays empty and another
  // random number is tried.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("orvtest-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) path_ = candidate.string();
  }
  if (path_.empty()) throw std::runtime_error("cannot create a temporary directory");
  fs::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code error;
  // Leaves the directory before removing it, as Windows will not delete a current directory. The
  // error-code overloads keep the destructor from throwing.
  fs::current_path(previous_, error);
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace orvtest
