// The DLL as a host sees it: the export directory of the loaded image, only
// its own names resolving, and (32-bit) every export called through its
// stdcall pointer with the stack pointer measured around each call.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "library.h"
#include "temp_dir.h"
#include "x_window.h"

#if !defined(_WIN64)
// Calls `function` with `count` 32-bit arguments pushed right to left and
// returns how far the stack pointer moved across the call: 0 when the callee
// removed its arguments (stdcall), -4 * count when it left them (cdecl). The
// stack is put back either way, so a wrong convention cannot crash the test.
extern "C" std::int32_t orvtest_CallMeasuringStack(const void *function, const std::uint32_t *arguments,
                                                   std::uint32_t count);
asm(R"(
  .text
  .globl _orvtest_CallMeasuringStack
_orvtest_CallMeasuringStack:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 8(%ebp), %eax
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
  movl %esp, %edi
1:
  testl %ecx, %ecx
  jz 2f
  pushl -4(%esi,%ecx,4)
  decl %ecx
  jmp 1b
2:
  call *%eax
  movl %esp, %eax
  subl %edi, %eax
  movl %edi, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");
#endif

namespace {

struct ExportName {
  const char *name;  // decorated, as the 32-bit DLL exports it
  std::uint32_t argumentBytes;
};

// Alphabetical order of the decorated names = ordinal order; the plain names
// of the 64-bit DLL sort the same way.
const ExportName kExports[] = {
    {"_ClearBuffer@12", 12}, {"_ClearMipMapCache@0", 0}, {"_ClipRect@20", 20},   {"_Draw2DLine@12", 12},
    {"_DrawMD2@12", 12},     {"_DrawPolygon@16", 16},    {"_FinishUpdate@4", 4}, {"_GetModeList@8", 8},
    {"_GetTextureUsed@0", 0}, {"_Init@4", 4},            {"_ReadRect@24", 24},   {"_SetBlend@4", 4},
    {"_SetPalette@8", 8},    {"_SetSpecialState@8", 8},  {"_SetTexture@4", 4},   {"_SetTransform@4", 4},
    {"_Shutdown@0", 0}};

std::string PlainName(const ExportName &entry) {
  const std::string decorated = entry.name;
  return decorated.substr(1, decorated.find('@') - 1);
}

// The name a host resolves: decorated on x86, plain on x64 (one calling
// convention, no decoration).
std::string ExportedName(const ExportName &entry) {
#if defined(_WIN64)
  return PlainName(entry);
#else
  return entry.name;
#endif
}

#if defined(_WIN64)
constexpr WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
#else
constexpr WORD kMachine = IMAGE_FILE_MACHINE_I386;
#endif

// The export directory of a loaded image, read from its PE headers.
struct ExportDirectory {
  WORD machine = 0;
  std::uint32_t base = 0;
  std::uint32_t functionCount = 0;
  std::vector<std::string> names;         // in name-table order
  std::vector<std::uint32_t> ordinals;    // biased, per name
};

ExportDirectory ReadExportDirectory(HMODULE module) {
  ExportDirectory result;
  const auto *image = reinterpret_cast<const std::uint8_t *>(module);
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
  // The headers of this process's own width: PE32 on x86, PE32+ on x64.
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(image + dos->e_lfanew);
  result.machine = nt->FileHeader.Machine;
  const IMAGE_DATA_DIRECTORY &entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (entry.VirtualAddress == 0) return result;
  const auto *directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(image + entry.VirtualAddress);
  result.base = directory->Base;
  result.functionCount = directory->NumberOfFunctions;
  const auto *names = reinterpret_cast<const DWORD *>(image + directory->AddressOfNames);
  const auto *ordinals = reinterpret_cast<const WORD *>(image + directory->AddressOfNameOrdinals);
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
    result.names.emplace_back(reinterpret_cast<const char *>(image + names[i]));
    result.ordinals.push_back(directory->Base + ordinals[i]);
  }
  return result;
}

class Win32Exports : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(library.Load()) << library.error; }
  HMODULE module() const { return static_cast<HMODULE>(library.handle); }
  orvtest::ScopedTempDir dir;
  orvtest::Library library;
};

TEST_F(Win32Exports, TheDirectoryHasExactlyTheSeventeenNamesInOrdinalOrder) {
  const ExportDirectory exports = ReadExportDirectory(module());
  EXPECT_EQ(exports.machine, kMachine);
  EXPECT_EQ(exports.base, 1u);
  EXPECT_EQ(exports.functionCount, 17u);
  ASSERT_EQ(exports.names.size(), 17u);
  for (std::uint32_t i = 0; i < 17; ++i) {
    const std::string name = ExportedName(kExports[i]);
    EXPECT_EQ(exports.names[i], name);
    EXPECT_EQ(exports.ordinals[i], i + 1) << name;
    // The loader resolves the ordinal to the same function as the name.
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(module(), MAKEINTRESOURCEA(i + 1))),
              reinterpret_cast<void *>(GetProcAddress(module(), name.c_str())));
  }
}

// Of the three spellings of each export (plain, decorated, decorated without
// the underscore) only the platform's own resolves.
TEST_F(Win32Exports, OnlyThePlatformsSpellingOfEachNameResolves) {
  for (const ExportName &entry : kExports) {
    const std::string decorated = entry.name;
    const std::string own = ExportedName(entry);
    for (const std::string &name : {PlainName(entry), decorated, decorated.substr(1)}) {
      if (name == own)
        EXPECT_NE(GetProcAddress(module(), name.c_str()), nullptr) << name;
      else
        EXPECT_EQ(GetProcAddress(module(), name.c_str()), nullptr) << name;
    }
  }
  EXPECT_EQ(GetProcAddress(module(), "SetMode"), nullptr);
  EXPECT_EQ(GetProcAddress(module(), "DllMain"), nullptr);
}

#if !defined(_WIN64)
// Every export is called many times through the stdcall slots a host pushes,
// on a real windowed mode, and must remove exactly its own arguments; the
// mode-set callback is cdecl and leaves its one argument to the caller.
TEST_F(Win32Exports, EveryExportRemovesItsArgumentsAndTheModeSetCallbackLeavesIt) {
  orvtest::TestWindow window(640, 480);
  ASSERT_TRUE(window.ok());
  ModeEntry *first = nullptr;
  std::int32_t count = 0;
  library.GetModeList(&first, &count);
  ASSERT_EQ(count, 8);
  ModeEntry *mode = first->next->next->next->next->next;  // 640x480
  ASSERT_EQ(mode->width, 640);
  HostVideoRecord video{};
  video.host1 = 0x1111;
  video.width = 640;
  video.height = 480;
  video.windowed = 1;
  video.bytesPerPixel = 4;
  video.window = window.window();
  const std::uint32_t videoArgument[] = {reinterpret_cast<std::uintptr_t>(&video)};
  ASSERT_EQ(orvtest_CallMeasuringStack(reinterpret_cast<const void *>(mode->setMode), videoArgument, 1), -4);
  ASSERT_EQ(video.host1, 0) << "the mode set failed";

  // Records the exports read; each stays valid across the calls.
  static const ClearColorRecord color{0.25f, 0.5f, 0.75f, 1.0f};
  static const PolyVertex vertices[3] = {{-1, -1, 0, 2, 0, 0}, {1, -1, 0, 2, 1, 0}, {0, 1, 0, 2, 0, 1}};
  static const SurfaceRecord surface{0, 200, 100, 50, 255};
  static const TransformRecord transform{1, 2, 3, 10, 20};
  static const std::int32_t commands[] = {0};
  static const ModelVertex modelVertices[1] = {};
  static const ModelFrameRecord frame{{0, 0, 0, 0}, modelVertices};
  static PaletteEntry palette[256] = {};
  static const GammaRecord gamma{127, 127, 127};
  static std::uint32_t texels[8 * 8] = {};
  static TextureRecord texture{};
  texture.format = TEX_RGBA;
  texture.data = texels;
  texture.width = 8;
  texture.height = 8;
  static std::uint16_t pixels[4 * 4] = {};
  static ModeEntry *modeList = nullptr;
  static std::int32_t modeCount = 0;
  float nearDistance = 1.0f;
  std::uint32_t nearBits = 0;
  std::memcpy(&nearBits, &nearDistance, sizeof nearBits);
  const auto p = [](const void *pointer) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)); };

  struct Call {
    const char *name;
    std::vector<std::uint32_t> arguments;
  };
  const std::vector<Call> calls = {
      {"_ClearBuffer@12", {1, 1, p(&color)}},
      {"_ClearMipMapCache@0", {}},
      {"_ClipRect@20", {0, 0, 640, 480, nearBits}},
      {"_Draw2DLine@12", {p(&vertices[0]), p(&vertices[1]), 0xFF00FF00u}},
      {"_DrawMD2@12", {p(commands), p(&frame), p(&transform)}},
      {"_DrawPolygon@16", {p(&surface), p(vertices), 3, DRAW_DEPTH_WRITE}},
      {"_FinishUpdate@4", {0}},
      {"_GetModeList@8", {p(&modeList), p(&modeCount)}},
      {"_GetTextureUsed@0", {}},
      {"_Init@4", {0}},
      {"_ReadRect@24", {0, 0, 4, 4, 0, p(pixels)}},
      {"_SetBlend@4", {BLEND_TRANSLUCENT | DRAW_DEPTH_WRITE}},
      {"_SetPalette@8", {p(palette), p(&gamma)}},
      {"_SetSpecialState@8", {SPECIAL_FOG_ENABLE, 0}},
      {"_SetTexture@4", {p(&texture)}},
      {"_SetTransform@4", {p(&transform)}},
  };
  ASSERT_EQ(calls.size() + 1, std::size(kExports));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_STREQ(calls[i].name, kExports[i].name);
    EXPECT_EQ(calls[i].arguments.size() * 4, kExports[i].argumentBytes) << calls[i].name;
  }
  for (int round = 0; round < 200; ++round) {
    for (const Call &call : calls) {
      const void *function = reinterpret_cast<const void *>(GetProcAddress(module(), call.name));
      ASSERT_NE(function, nullptr) << call.name;
      ASSERT_EQ(orvtest_CallMeasuringStack(function, call.arguments.data(), static_cast<std::uint32_t>(call.arguments.size())), 0)
          << call.name << " in round " << round;
    }
  }
  EXPECT_EQ(modeCount, 8);
  const void *shutdown = reinterpret_cast<const void *>(GetProcAddress(module(), "_Shutdown@0"));
  for (int round = 0; round < 3; ++round) EXPECT_EQ(orvtest_CallMeasuringStack(shutdown, nullptr, 0), 0);
}
#endif

}  // namespace
