// The host's data parsers on the real game data and on small damaged
// fixtures made here: every fault must come back as a DataError that names
// the file, never as a read outside the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bmp.h"
#include "defaults.h"
#include "md2.h"
#include "test_dir.h"
#include "wad.h"

namespace {

using host::DataError;

const char *kWad = ORV_HOST_DEFAULT_WAD;
const char *kModel = ORV_HOST_DEFAULT_MODEL;

// Low byte first, the order of all three formats built here (WAD, MD2 and BMP).
void Put16(std::vector<uint8_t> &b, int v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Lump names fill exactly eight bytes: shorter ones are padded with zeros, longer ones cut.
void PutName(std::vector<uint8_t> &b, const std::string &name) {
  for (size_t i = 0; i < 8; ++i) b.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

struct Lump {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Lays out a 12-byte header, the lumps back to back, then a directory of 16 bytes per lump
// (offset, size, name). The damage tests count back from the end of the file, so the directory
// must stay last. A lump without bytes serves as a marker such as S_START: its size is 0 and its
// offset is that of whatever follows.
std::vector<uint8_t> MakeWad(const std::vector<Lump> &lumps) {
  std::vector<uint8_t> b = {'P', 'W', 'A', 'D'};
  Put32(b, static_cast<uint32_t>(lumps.size()));
  size_t dirAt = 12;
  for (const Lump &l : lumps) dirAt += l.bytes.size();
  Put32(b, static_cast<uint32_t>(dirAt));
  for (const Lump &l : lumps) b.insert(b.end(), l.bytes.begin(), l.bytes.end());
  uint32_t at = 12;
  for (const Lump &l : lumps) {
    Put32(b, at);
    Put32(b, static_cast<uint32_t>(l.bytes.size()));
    PutName(b, l.name);
    at += static_cast<uint32_t>(l.bytes.size());
  }
  return b;
}

// A 3 x 4 picture: column 0 fully drawn, column 1 empty, column 2 drawn in
// rows 1 and 2 only.
std::vector<uint8_t> MakePatch() {
  std::vector<uint8_t> b;
  Put16(b, 3);
  Put16(b, 4);
  Put16(b, 0);
  Put16(b, 0);
  // The three column offsets are reserved first and filled in as the columns are appended. They
  // become 20, 29 and 30, and the whole patch is 37 bytes long.
  size_t table = b.size();
  b.resize(b.size() + 12);
  // posts is the raw column: for each post its first row, its length, a padding byte, the texels
  // and another padding byte, then 0xFF to end the column. The offset is stored before the insert,
  // while b.size() is still where the column starts.
  auto column = [&](int index, std::vector<uint8_t> posts) {
    uint32_t at = static_cast<uint32_t>(b.size());
    std::memcpy(&b[table + static_cast<size_t>(index) * 4], &at, 4);
    b.insert(b.end(), posts.begin(), posts.end());
  };
  column(0, {0, 4, 0, 10, 11, 12, 13, 0, 0xFF});
  column(1, {0xFF});
  column(2, {1, 2, 0, 20, 21, 0, 0xFF});
  return b;
}

std::string WriteTemp(const std::string &name, const std::vector<uint8_t> &bytes) {
  std::string path = host_test::TestDir() + name;
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // parser opens it. A name used again overwrites the earlier file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Runs f and returns the DataError's message ("" when nothing was thrown).
template <typename F>
std::string ErrorOf(F f) {
  // Only DataError is caught, so any other exception escapes and fails the test. The empty result
  // for no error makes the callers' find return npos, which fails their EXPECT_NE as well.
  try {
    f();
  } catch (const DataError &e) {
    return e.what();
  }
  return "";
}

TEST(HostWad, RealArchivePaletteFlatsTexturesAndSprites) {
  host::Wad wad(kWad);
  host::Palette palette = wad.ReadPalette();
  // The first palette starts black and keeps the transparent index a colour.
  EXPECT_EQ(palette[0].r, 0);
  EXPECT_EQ(palette[0].g, 0);
  EXPECT_EQ(palette[0].b, 0);

  host::IndexedImage flat = wad.ReadFlat("FLOOR4_8");
  EXPECT_EQ(flat.width, 64);
  EXPECT_EQ(flat.height, 64);
  // An ASSERT, because the memcmp below reads 4096 bytes and must not run on a shorter image.
  ASSERT_EQ(flat.texels.size(), 4096u);
  // A flat is the lump itself, row after row.
  host::ByteReader lump = wad.Lump(wad.FindBetween("FLOOR4_8", "F_START", "F_END"));
  EXPECT_EQ(0, std::memcmp(flat.texels.data(), lump.data(), 4096));

  // A wall texture of two patches covers every texel.
  host::IndexedImage wall = wad.ReadWallTexture("STARTAN3");
  EXPECT_EQ(wall.width, 128);
  EXPECT_EQ(wall.height, 128);
  size_t uncovered = 0;
  for (uint8_t t : wall.texels) uncovered += t == host::kTransparentIndex;
  // Fewer than 163 of the 16384 texels may hold the transparent index.
  EXPECT_LT(uncovered, wall.texels.size() / 100);

  // A sprite keeps its clear texels apart, and its corners are clear.
  host::IndexedImage sprite = wad.ReadSprite("POSSA1");
  EXPECT_EQ(sprite.width, 37);
  EXPECT_EQ(sprite.height, 56);
  size_t clear = 0;
  for (uint8_t t : sprite.texels) clear += t == host::kTransparentIndex;
  // Of 37 * 56 = 2072 texels, between 415 and 1656 must be clear. A decoder that lost the gaps
  // between posts, or the posts themselves, would fall outside.
  EXPECT_GT(clear, sprite.texels.size() / 5);
  EXPECT_LT(clear, sprite.texels.size() * 4 / 5);
  EXPECT_EQ(sprite.At(0, 0), host::kTransparentIndex);
  EXPECT_EQ(sprite.At(36, 0), host::kTransparentIndex);

  EXPECT_NE(ErrorOf([&] { wad.ReadSprite("NOSUCHA0"); }).find("sprite NOSUCHA0 is missing"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { wad.ReadWallTexture("NOSUCH"); }).find("NOSUCH is not in TEXTURE1"), std::string::npos);
}

TEST(HostWad, PatchPostsAndTextureComposition) {
  std::vector<uint8_t> pnames;
  Put32(pnames, 1);
  PutName(pnames, "PAT");
  std::vector<uint8_t> tex;
  Put32(tex, 1);
  // Offset of the only definition from the start of the lump: 4 bytes of count and 4 bytes for
  // this table entry.
  Put32(tex, 8);
  PutName(tex, "WALL");
  Put32(tex, 0);
  Put16(tex, 4);  // width 4: the patch drawn at x 1, so column 0 stays clear
  Put16(tex, 4);
  Put32(tex, 0);
  Put16(tex, 1);
  Put16(tex, 1);  // origin x
  Put16(tex, 0);  // origin y
  Put16(tex, 0);  // patch 0
  Put16(tex, 1);
  Put16(tex, 0);
  // The same patch is stored twice: PAT is reached through PNAMES and TEXTURE1, SPR through the
  // sprite markers around it.
  std::string path = WriteTemp("compose.wad", MakeWad({{"PNAMES", pnames}, {"TEXTURE1", tex}, {"PAT", MakePatch()},
                                                       {"S_START", {}}, {"SPR", MakePatch()}, {"S_END", {}}}));
  host::Wad wad(path);
  host::IndexedImage sprite = wad.ReadSprite("SPR");
  const uint8_t T = host::kTransparentIndex;
  // Row by row, three texels each. Column 2 has its post at row 1, so 20 and 21 land in the second
  // and third rows.
  std::vector<uint8_t> expected = {10, T, T, 11, T, 20, 12, T, 21, 13, T, T};
  EXPECT_EQ(sprite.texels, expected);
  host::IndexedImage wall = wad.ReadWallTexture("WALL");
  // The sprite's rows moved one to the right in a texture four wide: row 1, {11, T, 20}, becomes
  // {T, 11, T, 20}.
  std::vector<uint8_t> composed = {T, 10, T, T, T, 11, T, 20, T, 12, T, 21, T, 13, T, T};
  EXPECT_EQ(wall.texels, composed);
}

TEST(HostWad, DamagedArchivesAreRefusedWithTheirFault) {
  std::vector<uint8_t> good = MakeWad({{"S_START", {}}, {"SPR", MakePatch()}, {"S_END", {}}});
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *message;
  };
  std::vector<Case> cases;
  cases.push_back({"short.wad", {'I', 'W', 'A', 'D', 1}, "too short for a WAD header"});
  // Sixteen bytes are enough for a header, so the length check passes and the signature is what
  // gets refused.
  cases.push_back({"magic.wad", std::vector<uint8_t>(16, 'x'), "not a WAD archive"});
  {
    // The directory takes the last 48 bytes. Cutting 20 removes the third entry and the last four
    // bytes of the second, while the header still announces three lumps.
    std::vector<uint8_t> cut(good.begin(), good.end() - 20);
    cases.push_back({"cut-directory.wad", cut, "lump directory"});
  }
  {
    std::vector<uint8_t> big = good;
    // Lump 1 claims more bytes than the file has.
    uint32_t huge = 1000000;
    // The last 32 bytes are the entries of lumps 1 and 2, and an entry's size follows its 4-byte
    // offset.
    std::memcpy(&big[big.size() - 32 + 4], &huge, 4);
    cases.push_back({"lump-size.wad", big, "lies past the end of the file"});
  }
  for (const Case &c : cases) {
    std::string path = WriteTemp(c.name, c.bytes);
    // The constructor alone must find these faults, before any lump is asked for.
    std::string message = ErrorOf([&] { host::Wad wad(path); });
    EXPECT_NE(message.find(path), std::string::npos) << c.name << ": " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
  }
  // Posts that run past the lump, and a column offset outside it.
  std::vector<uint8_t> patch = MakePatch();
  std::vector<uint8_t> longPost = patch;
  // Column 2 is the last 7 bytes of the patch, so the sixth byte from the end is its post's
  // length, 2 before the change.
  longPost[longPost.size() - 6] = 200;  // column 2's post length
  std::vector<uint8_t> badColumn = patch;
  uint32_t outside = 5000;
  // The offset table starts at byte 8, which makes this column 1's entry. 5000 is far outside the
  // 37 bytes.
  std::memcpy(&badColumn[8 + 4], &outside, 4);
  for (const auto &bytes : {longPost, badColumn}) {
    std::string path = WriteTemp("bad-patch.wad", MakeWad({{"S_START", {}}, {"SPR", bytes}, {"S_END", {}}}));
    // Built outside ErrorOf because the archive itself is sound: the fault must surface when the
    // sprite is decoded, and a throw here fails the test.
    host::Wad wad(path);
    std::string message = ErrorOf([&] { wad.ReadSprite("SPR"); });
    EXPECT_NE(message.find("lump SPR"), std::string::npos) << message;
    EXPECT_NE(message.find("past the end"), std::string::npos) << message;
  }
  // The real archive cut short.
  std::vector<uint8_t> real = host::ReadWholeFile(kWad);
  // The header survives the cut. The expected message relies on the directory reaching into the
  // half that is dropped.
  real.resize(real.size() / 2);
  std::string path = WriteTemp("half.wad", real);
  EXPECT_NE(ErrorOf([&] { host::Wad wad(path); }).find("lump directory"), std::string::npos);
}

TEST(HostMd2, RealModelFramesAndCommands) {
  host::Md2Model model = host::ReadMd2(kModel);
  // An ASSERT, because frames[0] is read right after it.
  ASSERT_GT(model.frames.size(), 100u);
  EXPECT_EQ(model.frames[0].size(), static_cast<size_t>(model.vertexCount));
  // Upright: taller than wide in the converted axes.
  float minX = 1e9f, maxX = -1e9f;
  for (const ModelVertex &v : model.frames[0]) {
    minX = std::min(minX, v.x);
    maxX = std::max(maxX, v.x);
  }
  EXPECT_GT(model.maxY - model.minY, 40.0f);
  EXPECT_GT(model.maxY - model.minY, maxX - minX);
  // A count of zero ends an MD2 command list, and the parser must keep it as the last element.
  EXPECT_EQ(model.commands.back(), 0);
}

TEST(HostMd2, CorruptModelsAreRefusedWithTheirFault) {
  std::vector<uint8_t> bytes = host::ReadWholeFile(kModel);
  // Numbers the header's 32-bit fields from the first one after the magic and the version, which
  // take 8 bytes. Field 7 is the length of the command list in 32-bit words, 8 the frame count and
  // 13 the byte offset of the commands.
  auto field = [&](size_t index) -> int32_t & { return *reinterpret_cast<int32_t *>(&bytes[8 + index * 4]); };
  int32_t commandsAt = field(13);
  int32_t commandCount = field(7);
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *message;
  };
  std::vector<Case> cases;
  // 30000 bytes keep the whole header but not all the frames it announces.
  cases.push_back({"cut.md2", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30000), "frames"});
  // An MD2 header has 68 bytes.
  cases.push_back({"header.md2", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40), "too short for an MD2 header"});
  {
    // Every case below damages its own copy of the good model, so a single fault decides the
    // message.
    std::vector<uint8_t> b = bytes;
    b[0] = 'X';
    cases.push_back({"magic.md2", b, "not an MD2 model"});
  }
  {
    std::vector<uint8_t> b = bytes;
    int32_t index = 1 << 20;  // first vertex index of the first command
    // A command is a count followed by s, t and a vertex index per vertex. The first index
    // therefore lies 4 + 8 = 12 bytes in.
    std::memcpy(&b[static_cast<size_t>(commandsAt) + 12], &index, 4);
    cases.push_back({"index.md2", b, "vertex index"});
  }
  {
    std::vector<uint8_t> b = bytes;
    int32_t count = 1 << 24;  // a strip longer than the list
    // A positive count starts a triangle strip. This one asks for 16777216 vertices of three words
    // each.
    std::memcpy(&b[static_cast<size_t>(commandsAt)], &count, 4);
    cases.push_back({"count.md2", b, "runs past the list"});
  }
  {
    std::vector<uint8_t> b = bytes;
    int32_t shorter = commandCount - 1;  // the list without its end marker
    // One word less leaves the closing zero outside the list, although it is still in the file.
    std::memcpy(&b[8 + 7 * 4], &shorter, 4);
    cases.push_back({"end.md2", b, "no end"});
  }
  {
    std::vector<uint8_t> b = bytes;
    int32_t frames = -3;
    std::memcpy(&b[8 + 8 * 4], &frames, 4);
    cases.push_back({"frames.md2", b, "bad frame count"});
  }
  for (const Case &c : cases) {
    std::string path = WriteTemp(c.name, c.bytes);
    std::string message = ErrorOf([&] { host::ReadMd2(path); });
    EXPECT_NE(message.find(path), std::string::npos) << c.name << ": " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
  }
}

// Writes a 14-byte file header and a 40-byte info header, then table and rows just as given. The
// caller supplies rows already padded to a multiple of 4 bytes and, as the height is positive,
// bottom row first. The table has 4 bytes per colour, and its length also sets the colour count in
// the header.
std::vector<uint8_t> MakeBmp(int width, int height, int bits, const std::vector<uint8_t> &rows,
                             const std::vector<uint8_t> &table) {
  std::vector<uint8_t> b = {'B', 'M'};
  uint32_t offset = 54 + static_cast<uint32_t>(table.size());
  Put32(b, offset + static_cast<uint32_t>(rows.size()));
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(width));
  Put32(b, static_cast<uint32_t>(height));
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, 0);
  Put32(b, static_cast<uint32_t>(rows.size()));
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, static_cast<uint32_t>(table.size() / 4));
  Put32(b, 0);
  b.insert(b.end(), table.begin(), table.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

TEST(HostBmp, EightAndTwentyFourBitsBottomUpWithPaddedRows) {
  // 3 x 2, 24 bits: rows of 9 bytes padded to 12, the bottom row first.
  std::vector<uint8_t> rows24 = {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0, 30, 20, 10, 60, 50, 40, 90, 80, 70, 0, 0, 0};
  host::RgbaImage rgb = host::ParseBmp(MakeBmp(3, 2, 24, rows24, {}), "t24.bmp");
  // The result is top row first, in red, green, blue, alpha order: the stored bytes 30, 20, 10 of
  // the second row come out first as 10, 20, 30, 255.
  std::vector<uint8_t> expected = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255,
                                   1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255};
  EXPECT_EQ(rgb.texels, expected);
  // 2 x 1, 8 bits with a two-entry table (blue, green, red, 0).
  host::RgbaImage indexed = host::ParseBmp(MakeBmp(2, 1, 8, {1, 0, 0, 0}, {30, 20, 10, 0, 3, 2, 1, 0}), "t8.bmp");
  // Index 1 comes first and picks the second table entry. The two zeros after the indices are row
  // padding and must not become pixels.
  EXPECT_EQ(indexed.texels, (std::vector<uint8_t>{1, 2, 3, 255, 10, 20, 30, 255}));

  // Index 2 is the first one past a table of two entries.
  EXPECT_NE(ErrorOf([&] { host::ParseBmp(MakeBmp(2, 1, 8, {2, 0, 0, 0}, {30, 20, 10, 0, 3, 2, 1, 0}), "i.bmp"); })
                .find("beyond the colour table"),
            std::string::npos);
  std::vector<uint8_t> cut = MakeBmp(3, 2, 24, rows24, {});
  // Removes 5 of the 24 row bytes and leaves headers that still describe the full picture.
  cut.resize(cut.size() - 5);
  EXPECT_NE(ErrorOf([&] { host::ParseBmp(cut, "cut.bmp"); }).find("cut.bmp: pixel rows"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { host::ParseBmp(MakeBmp(3, 2, 16, rows24, {}), "b16.bmp"); }).find("16 bits per pixel"),
            std::string::npos);
  // An info header so large that 14 + its size wraps in 32 bits would put the
  // colour table inside the file header.
  std::vector<uint8_t> wrapped = MakeBmp(2, 1, 8, {1, 0, 0, 0}, {30, 20, 10, 0, 3, 2, 1, 0});
  // 14 + 4294967282 is exactly 2 to the 32nd, so a 32-bit sum would be 0 and the table would seem
  // to start at the file's first byte.
  const uint32_t infoSize = 0xFFFFFFF2u;
  std::memcpy(&wrapped[14], &infoSize, 4);
  EXPECT_NE(ErrorOf([&] { host::ParseBmp(wrapped, "w.bmp"); }).find("w.bmp: info header of 4294967282 bytes"),
            std::string::npos);
  // The real skin decodes at its own size.
  host::RgbaImage skin = host::ReadBmp(ORV_HOST_DEFAULT_SKIN);
  EXPECT_EQ(skin.width, 308);
  EXPECT_EQ(skin.height, 193);
}

TEST(HostFiles, MissingAndTruncatedGzipFiles) {
  EXPECT_NE(ErrorOf([] { host::ReadWholeFile("/nonexistent/x.wad"); }).find("/nonexistent/x.wad: cannot open"),
            std::string::npos);
  std::vector<uint8_t> gz;
  {
    // Read with a plain stream to get the bytes as they are stored on disk. Reading through
    // ReadWholeFile would cut the decoded model instead of the stored one.
    std::ifstream in(kModel, std::ios::binary);
    gz.assign(std::istreambuf_iterator<char>(in), {});
  }
  gz.resize(gz.size() / 3);
  std::string path = WriteTemp("cut.md2.gz", gz);
  EXPECT_NE(ErrorOf([&] { host::ReadWholeFile(path); }).find("gzip"), std::string::npos);
}

}  // namespace

namespace {

// Damage at random places (fixed seed): every parse either succeeds or ends
// in a DataError; a read outside the buffer would show under the sanitizers.
TEST(HostParsers, RandomDamageEndsInDataErrorOrAResult) {
  std::vector<uint8_t> model = host::ReadWholeFile(kModel);
  std::vector<uint8_t> skin = host::ReadWholeFile(ORV_HOST_DEFAULT_SKIN);
  // A small archive with just what the three reads below need: a palette of 256 * 3 bytes, one
  // sprite and one 64 * 64 flat, each of the last two between its markers.
  std::vector<uint8_t> wad = MakeWad({{"PLAYPAL", std::vector<uint8_t>(768, 7)},
                                      {"S_START", {}},
                                      {"SPR", MakePatch()},
                                      {"S_END", {}},
                                      {"F_START", {}},
                                      {"FLAT", std::vector<uint8_t>(4096, 3)},
                                      {"F_END", {}}});
  uint32_t seed = 12345;
  // A linear congruential generator that wraps at 32 bits. The seed is fixed, so a failing round
  // comes back the same on the next run.
  auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
  int errors = 0, results = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> m = model, s = skin, w = wad;
    // Damage the headers and tables, where offsets and counts live.
    for (int k = 0; k < 4; ++k) {
      // In these assignments the right side is evaluated first (since C++17), so the new value is
      // drawn before its position. Reordering the lines changes the damage of every round.
      m[next() % 2048] = static_cast<uint8_t>(next());
      // Hits the last 40000 bytes, so the model must be at least that long or the index would wrap
      // around.
      m[model.size() - 1 - next() % 40000] = static_cast<uint8_t>(next());
      // The 54 header bytes and a full table of 256 colours end at byte 1078, within this range.
      s[next() % 1100] = static_cast<uint8_t>(next());
      // The archive has 5025 bytes, 4096 of them flat texels, so many hits change a picture
      // without breaking the structure.
      w[next() % w.size()] = static_cast<uint8_t>(next());
    }
    // Thirty of the rounds also cut the model, possibly to nothing. This has to follow the damage
    // above, which indexes m at its full length.
    if (round % 10 == 0) m.resize(next() % m.size());
    try {
      host::ParseMd2(m, "fuzz.md2");
      ++results;
    } catch (const DataError &) {
      ++errors;
    }
    try {
      host::ParseBmp(s, "fuzz.bmp");
      ++results;
    } catch (const DataError &) {
      ++errors;
    }
    std::string path = WriteTemp("fuzz.wad", w);
    try {
      host::Wad archive(path);
      // The three reads share one outcome: the first DataError skips the rest and counts once.
      // Each round thus adds three outcomes, 900 in all.
      archive.ReadPalette();
      archive.ReadSprite("SPR");
      archive.ReadFlat("FLAT");
      ++results;
    } catch (const DataError &) {
      ++errors;
    }
  }
  // Both bounds guard the test itself: too few errors would mean that the damage misses what the
  // parsers check, too few results that nearly everything is refused at the door.
  EXPECT_GT(errors, 100);
  EXPECT_GT(results, 10);
}

}  // namespace
