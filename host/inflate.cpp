/*
 * Unpacks deflate data from gzip or zlib wrapping. Gunzip and ZlibInflate check the header, give
 * Deflate a Bits reader over the remaining input, then compare the trailer with the output.
 * Deflate handles one block after another, copying stored ones and passing the others to Codes
 * with two Huffman tables. Output goes to a single vector, which is also the window that matches
 * copy from. Get loads a byte only when it needs one, so after Deflate bits.at is the offset of
 * the trailer.
 */
#include "inflate.h"

#include <array>

namespace host {

namespace {

// Codes stops here because a match of a few bits can produce 258 bytes. The size it compares is
// that of the whole vector, so the members of a gzip file share the limit.
constexpr size_t kMaxOutput = size_t{256} << 20;

struct Bits {
  const uint8_t *data;
  size_t size;
  size_t at = 0;  // byte
  uint32_t buffer = 0;
  int count = 0;
  bool overrun = false;

  // Takes bits from the low end of each byte: from the byte 5 (binary 101), Get(1) gives 1 and
  // then Get(2) gives 2. At the end of the input it returns 0, which is also a valid value, so
  // callers have to look at overrun, which stays set.
  uint32_t Get(int n) {
    while (count < n) {
      if (at >= size) {
        overrun = true;
        return 0;
      }
      buffer |= static_cast<uint32_t>(data[at++]) << count;
      count += 8;
    }
    // 32 is a separate case because shifting a 32-bit value by 32 is undefined.
    uint32_t value = buffer & ((n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1u));
    buffer = n == 32 ? 0 : buffer >> n;
    count -= n;
    return value;
  }
  // Moves to the next byte boundary. Clearing the whole buffer loses no full byte, since fewer
  // than 8 bits are left after a successful Get.
  void Align() {
    buffer = 0;
    count = 0;
  }
};

// Canonical Huffman code: symbol counts per length and symbols by code.
struct Huffman {
  std::array<uint16_t, 16> counts{};
  // Sorted by code length, then by symbol value, which is the order of canonical codes.
  std::array<uint16_t, 320> symbols{};
  // zlib's rules, so that both builds of the host accept the same files: no
  // over-subscribed code, and an incomplete one only as a single code of
  // length 1 (or none at all), never for the code-length code.
  bool Build(const uint8_t *lengths, int n, bool codeLengths = false) {
    counts.fill(0);
    for (int i = 0; i < n; ++i) counts[lengths[i]]++;
    counts[0] = 0;
    // Codes still free at the current length; each further bit doubles them. Lengths 1, 2, 2 give
    // 2 - 1 = 1, then 2 - 2 = 0, a complete code.
    int left = 1;
    int longest = 0;
    for (int len = 1; len < 16; ++len) {
      left = left * 2 - counts[static_cast<size_t>(len)];
      if (left < 0) return false;  // over-subscribed
      if (counts[static_cast<size_t>(len)] != 0) longest = len;
    }
    // An empty table passes, as a block without matches needs no distance code; Decode returns -1
    // if such a table is used after all.
    if (left > 0 && longest != 0 && (codeLengths || longest != 1)) return false;  // incomplete
    // The position in symbols where each length starts. For symbols 0, 1, 2 with lengths 2, 1, 2,
    // length 1 starts at 0 and length 2 at 1, so symbols becomes 1, 0, 2.
    std::array<uint16_t, 16> offsets{};
    for (int len = 1; len < 15; ++len) offsets[static_cast<size_t>(len + 1)] = static_cast<uint16_t>(offsets[static_cast<size_t>(len)] + counts[static_cast<size_t>(len)]);
    for (int i = 0; i < n; ++i) {
      if (lengths[i] != 0) symbols[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
    }
    return true;
  }
  // Reads one bit at a time; first is the lowest code of the current length and index the position
  // of its symbol. With lengths 2, 1, 2 the bits 1, 1 miss at length 1, then give code 3 with
  // first 2 and index 1, so symbols[2]. Returns -1 at the end of the input or when 15 bits match
  // no code.
  int Decode(Bits &bits) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= static_cast<int>(bits.Get(1));
      if (bits.overrun) return -1;
      int count = counts[static_cast<size_t>(len)];
      if (code - count < first) return symbols[static_cast<size_t>(index + (code - first))];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }
};

// Indexed by symbol - 257: the base plus the value of the extra bits. Symbol 266 has base 13 and
// one extra bit, so it means 13 or 14.
constexpr uint16_t kLengthBase[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// `start` is where this stream's output begins: a distance never reaches
// into what an earlier gzip member produced.
bool Codes(Bits &bits, const Huffman &lit, const Huffman &dist, std::vector<uint8_t> &out, size_t start,
           std::string &error) {
  for (;;) {
    int symbol = lit.Decode(bits);
    if (symbol < 0) return error = "bad or truncated compressed data", false;
    if (symbol < 256) {
      out.push_back(static_cast<uint8_t>(symbol));
    } else if (symbol == 256) {
      return true;
    } else {
      symbol -= 257;
      // The fixed code also contains symbols 286 and 287, which have no table entry.
      if (symbol >= 29) return error = "bad length code", false;
      size_t length = kLengthBase[symbol] + bits.Get(kLengthExtra[symbol]);
      int d = dist.Decode(bits);
      if (d < 0 || d >= 30) return error = "bad distance code", false;
      size_t distance = kDistBase[d] + bits.Get(kDistExtra[d]);
      // Catches a short read of the distance's extra bits. If the length's bits ran short, Decode
      // has already returned -1 because overrun was set.
      if (bits.overrun) return error = "truncated compressed data", false;
      if (distance > out.size() - start) return error = "distance reaches before the start", false;
      if (out.size() + length > kMaxOutput) return error = "decompresses to more than 256 MiB", false;
      // Goes byte by byte because source and destination may overlap: distance 1 with length 5
      // repeats the last byte five times.
      for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    }
    if (out.size() > kMaxOutput) return error = "decompresses to more than 256 MiB", false;
  }
}

bool Deflate(Bits &bits, std::vector<uint8_t> &out, std::string &error) {
  const size_t start = out.size();
  for (;;) {
    uint32_t last = bits.Get(1);
    uint32_t type = bits.Get(2);
    if (bits.overrun) return error = "truncated compressed data", false;
    if (type == 0) {
      bits.Align();
      if (bits.size - bits.at < 4) return error = "truncated stored block", false;
      size_t length = bits.data[bits.at] | (bits.data[bits.at + 1] << 8);
      size_t check = bits.data[bits.at + 2] | (bits.data[bits.at + 3] << 8);
      // The length is followed by its complement, so 5 comes with 0xFFFA.
      if ((length ^ 0xFFFF) != check) return error = "bad stored block length", false;
      bits.at += 4;
      if (bits.size - bits.at < length) return error = "truncated stored block", false;
      out.insert(out.end(), bits.data + bits.at, bits.data + bits.at + length);
      bits.at += length;
    } else if (type == 1) {
      uint8_t lengths[320];
      for (int i = 0; i < 144; ++i) lengths[i] = 8;
      for (int i = 144; i < 256; ++i) lengths[i] = 9;
      for (int i = 256; i < 280; ++i) lengths[i] = 7;
      for (int i = 280; i < 288; ++i) lengths[i] = 8;
      Huffman lit, dist;
      // The result can be ignored: these fixed lengths form a complete code.
      lit.Build(lengths, 288);
      // All 32 five-bit codes, so the code is complete; 30 and 31 are refused
      // when they appear.
      for (int i = 0; i < 32; ++i) lengths[i] = 5;
      dist.Build(lengths, 32);
      if (!Codes(bits, lit, dist, out, start, error)) return false;
    } else if (type == 2) {
      int nlen = static_cast<int>(bits.Get(5)) + 257, ndist = static_cast<int>(bits.Get(5)) + 1;
      int ncode = static_cast<int>(bits.Get(4)) + 4;
      // The 5-bit fields could reach 288 and 32. These limits also keep the total at 316 or less,
      // inside the 320 entries of `all`.
      if (bits.overrun || nlen > 286 || ndist > 30) return error = "bad block header", false;
      // Lengths arrive in this order and those not sent stay 0; with ncode 4, only 16, 17, 18 and
      // 0 are set.
      static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      uint8_t lengths[320] = {};
      for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<uint8_t>(bits.Get(3));
      Huffman code;
      if (!code.Build(lengths, 19, true)) return error = "bad code lengths", false;
      int n = 0;
      // Literal and distance lengths form one sequence, and a repeat may cross from the first
      // group into the second, so they are split only after decoding.
      uint8_t all[320] = {};
      while (n < nlen + ndist) {
        int symbol = code.Decode(bits);
        if (symbol < 0) return error = "bad or truncated code lengths", false;
        if (symbol < 16) {
          all[n++] = static_cast<uint8_t>(symbol);
          continue;
        }
        // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18
        // writes 11 to 138. Running out of input here needs no check, since overrun makes the next
        // Decode fail.
        int repeat = 0;
        uint8_t value = 0;
        if (symbol == 16) {
          if (n == 0) return error = "repeat with no previous length", false;
          value = all[n - 1];
          repeat = 3 + static_cast<int>(bits.Get(2));
        } else if (symbol == 17) {
          repeat = 3 + static_cast<int>(bits.Get(3));
        } else {
          repeat = 11 + static_cast<int>(bits.Get(7));
        }
        if (n + repeat > nlen + ndist) return error = "too many code lengths", false;
        while (repeat-- > 0) all[n++] = value;
      }
      // Codes leaves a block successfully only through symbol 256.
      if (all[256] == 0) return error = "no end-of-block code", false;
      Huffman lit, dist;
      if (!lit.Build(all, nlen) || !dist.Build(all + nlen, ndist)) return error = "bad Huffman codes", false;
      if (!Codes(bits, lit, dist, out, start, error)) return false;
    } else {
      return error = "bad block type", false;
    }
    if (last) return true;
  }
}

uint32_t Crc32(const uint8_t *data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The mask is all ones when the low bit is set and zero otherwise, which applies the
    // polynomial without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t Be32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

uint32_t Adler32(const uint8_t *data, size_t size) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < size; ++i) {
    a = (a + data[i]) % 65521u;
    b = (b + a) % 65521u;
  }
  return (b << 16) | a;
}

}  // namespace

// Members are appended to out in turn. Whatever follows a trailer must be another complete member,
// so padding is an error, as is empty input. After a failure out may hold partial data.
bool Gunzip(const std::vector<uint8_t> &in, std::vector<uint8_t> &out, std::string &error) {
  out.clear();
  size_t at = 0;
  do {
    // 18 bytes are the fixed 10-byte header and the 8-byte trailer. This also keeps p within the
    // input, so the subtraction in need cannot wrap.
    if (in.size() - at < 18 || in[at] != 0x1F || in[at + 1] != 0x8B || in[at + 2] != 8) {
      return error = "not gzip data, or truncated", false;
    }
    uint8_t flags = in[at + 3];
    if (flags & 0xE0) return error = "gzip header with unknown flags", false;
    size_t p = at + 10;
    auto need = [&](size_t n) { return in.size() - p >= n; };
    if (flags & 4) {
      if (!need(2)) return error = "truncated gzip header", false;
      size_t extra = in[p] | (in[p + 1] << 8);
      p += 2;
      if (!need(extra)) return error = "truncated gzip header", false;
      p += extra;
    }
    // Two optional zero-terminated strings, file name then comment, both skipped.
    for (int field : {8, 16}) {
      if (flags & field) {
        while (p < in.size() && in[p] != 0) ++p;
        if (p >= in.size()) return error = "truncated gzip header", false;
        ++p;
      }
    }
    if (flags & 2) {
      if (!need(2)) return error = "truncated gzip header", false;
      if (static_cast<uint32_t>(in[p] | (in[p + 1] << 8)) != (Crc32(in.data() + at, p - at) & 0xFFFFu)) {
        return error = "gzip header fails its CRC check", false;
      }
      p += 2;
    }
    Bits bits{in.data() + p, in.size() - p};
    size_t start = out.size();
    if (!Deflate(bits, out, error)) return error = "corrupt gzip data: " + error, false;
    p += bits.at;
    if (in.size() - p < 8) return error = "truncated gzip data (no trailer)", false;
    if (Le32(&in[p]) != Crc32(out.data() + start, out.size() - start)) return error = "gzip data fails its CRC check", false;
    // gzip stores the length modulo 2^32, hence the cast.
    if (Le32(&in[p + 4]) != static_cast<uint32_t>(out.size() - start)) return error = "gzip data has the wrong length", false;
    at = p + 8;
  } while (at < in.size());
  return true;
}

bool ZlibInflate(const std::vector<uint8_t> &in, std::vector<uint8_t> &out, std::string &error) {
  out.clear();
  // The header bytes, read as a big-endian number, must be a multiple of 31: 0x78 0x9C is 30876 =
  // 31 * 996.
  if (in.size() < 6 || (in[0] & 0x0F) != 8 || ((in[0] << 8) | in[1]) % 31 != 0) return error = "not zlib data", false;
  if ((in[0] >> 4) > 7) return error = "zlib data with a window over 32 KiB", false;
  if (in[1] & 0x20) return error = "zlib data needs a preset dictionary", false;
  Bits bits{in.data() + 2, in.size() - 2};
  if (!Deflate(bits, out, error)) return false;
  size_t p = 2 + bits.at;
  if (in.size() - p < 4) return error = "truncated zlib data (no Adler-32)", false;
  if (Be32(&in[p]) != Adler32(out.data(), out.size())) return error = "zlib data fails its Adler-32 check", false;
  return true;
}

}  // namespace host
