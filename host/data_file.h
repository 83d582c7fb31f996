// Reading the host's data files: whole-file loads (gzip-compressed or plain)
// and a reader whose every access is checked against the bytes it was given,
// so that a truncated or corrupt file gives a DataError naming the file and
// the part that is wrong, never a read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "FILE: WHAT" as the message of a DataError.
[[noreturn]] void Fail(const std::string &file, const std::string &what);

// The whole file; gzip-compressed files are decompressed on the way.
std::vector<uint8_t> ReadWholeFile(const std::string &path);

// A window [offset, offset + size) of a byte buffer with checked reads. Every
// read names what it reads, for the error message.
class ByteReader {
 public:
  ByteReader(const std::vector<uint8_t> &bytes, std::string file, std::string part);
  ByteReader(const uint8_t *data, size_t size, std::string file, std::string part);

  size_t size() const { return size_; }
  const uint8_t *data() const { return data_; }
  const std::string &file() const { return file_; }

  // A sub-window; fails when it does not lie inside this one.
  ByteReader Sub(size_t offset, size_t length, const std::string &part) const;
  // True when [offset, offset + length) lies inside the window.
  bool Contains(size_t offset, size_t length) const;

  uint8_t U8(size_t offset, const char *what) const;
  int16_t S16(size_t offset, const char *what) const;
  uint16_t U16(size_t offset, const char *what) const;
  int32_t S32(size_t offset, const char *what) const;
  uint32_t U32(size_t offset, const char *what) const;
  float F32(size_t offset, const char *what) const;
  // A fixed-size name field, cut at its first zero byte.
  std::string Name(size_t offset, size_t length, const char *what) const;

  [[noreturn]] void Error(const std::string &what) const;

 private:
  void Need(size_t offset, size_t length, const char *what) const;
  const uint8_t *data_;
  size_t size_;
  std::string file_;
  std::string part_;
};

}  // namespace host
