/*
 * Loads whole files into memory, unpacking gzip data, and decodes little-endian values from byte
 * buffers with a bounds check before each read. The fixed-size reads and Name pass through Need,
 * which relies on Contains; failures there and in the loaders end in Fail, which throws the
 * DataError. A ByteReader only points into its buffer, so the buffer must outlive it and every
 * window cut from it.
 */
#include "data_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <zlib.h>

namespace host {

void Fail(const std::string &file, const std::string &what) { throw DataError(file + ": " + what); }

namespace {

std::vector<uint8_t> ReadPlain(const std::string &path) {
  // The deleter closes the file on every way out, including when Fail throws.
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) Fail(path, std::string("cannot open: ") + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  if (std::ferror(file.get())) Fail(path, "read error");
  return bytes;
}

bool IsGzip(const std::vector<uint8_t> &bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
  // Opened once plainly first, so that a missing file gets the system's
  // reason rather than zlib's.
  std::vector<uint8_t> raw = ReadPlain(path);
  if (!IsGzip(raw)) return raw;
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) Fail(path, "cannot open as gzip");
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    int got = gzread(gz, chunk, sizeof chunk);
    if (got < 0) {
      // The text belongs to the gzip handle, so it is copied before gzclose frees it.
      int code = 0;
      std::string message = gzerror(gz, &code);
      gzclose(gz);
      Fail(path, "corrupt gzip data: " + message);
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
    // Tested after each chunk, so memory overshoots the cap by at most one 64 KiB chunk; exactly
    // 256 MiB still passes.
    if (bytes.size() > (size_t{256} << 20)) {
      gzclose(gz);
      Fail(path, "decompresses to more than 256 MiB");
    }
  }
  // A stream cut short reads as a clean end in gzread; gzclose_r reports it.
  int status = gzclose(gz);
  if (status != Z_OK) Fail(path, "truncated or corrupt gzip data");
  return bytes;
}

ByteReader::ByteReader(const std::vector<uint8_t> &bytes, std::string file, std::string part)
    : ByteReader(bytes.data(), bytes.size(), std::move(file), std::move(part)) {}

ByteReader::ByteReader(const uint8_t *data, size_t size, std::string file, std::string part)
    : data_(data), size_(size), file_(std::move(file)), part_(std::move(part)) {}

void ByteReader::Error(const std::string &what) const {
  Fail(file_, part_.empty() ? what : part_ + ": " + what);
}

bool ByteReader::Contains(size_t offset, size_t length) const {
  // Subtracting avoids the wrap that offset + length could suffer. In 10 bytes, offset 8 with
  // length 4 fails as 4 > 2, while offset 10 with length 0 passes.
  return offset <= size_ && length <= size_ - offset;
}

void ByteReader::Need(size_t offset, size_t length, const char *what) const {
  if (!Contains(offset, length)) {
    Error(std::string(what) + " at byte " + std::to_string(offset) + " lies past the end (" +
          std::to_string(size_) + " bytes)");
  }
}

ByteReader ByteReader::Sub(size_t offset, size_t length, const std::string &part) const {
  if (!Contains(offset, length)) {
    Error(part + " (" + std::to_string(length) + " bytes at " + std::to_string(offset) + ") lies outside " +
          std::to_string(size_) + " bytes");
  }
  // Offsets in the new window count from its own start, and its part name replaces this one's in
  // messages.
  return ByteReader(data_ + offset, length, file_, part);
}

uint8_t ByteReader::U8(size_t offset, const char *what) const {
  Need(offset, 1, what);
  return data_[offset];
}

uint16_t ByteReader::U16(size_t offset, const char *what) const {
  Need(offset, 2, what);
  // Low byte first: 34 12 (hex) gives 0x1234, whatever the machine's byte order or the alignment.
  return static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
}

int16_t ByteReader::S16(size_t offset, const char *what) const { return static_cast<int16_t>(U16(offset, what)); }

uint32_t ByteReader::U32(size_t offset, const char *what) const {
  Need(offset, 4, what);
  // Widened before shifting, since a top byte of 0x80 or more would otherwise shift into the sign
  // bit of an int.
  return static_cast<uint32_t>(data_[offset]) | (static_cast<uint32_t>(data_[offset + 1]) << 8) |
         (static_cast<uint32_t>(data_[offset + 2]) << 16) | (static_cast<uint32_t>(data_[offset + 3]) << 24);
}

int32_t ByteReader::S32(size_t offset, const char *what) const { return static_cast<int32_t>(U32(offset, what)); }

float ByteReader::F32(size_t offset, const char *what) const {
  uint32_t bits = U32(offset, what);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string ByteReader::Name(size_t offset, size_t length, const char *what) const {
  // The full field must lie inside the window even if the name ends early; a name without a zero
  // byte fills the whole length.
  Need(offset, length, what);
  std::string name;
  for (size_t i = 0; i < length && data_[offset + i] != 0; ++i) name += static_cast<char>(data_[offset + i]);
  return name;
}

}  // namespace host
