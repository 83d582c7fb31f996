// The debug mode (ORVANE_GL_DEBUG=1 at load): one log line for each kind of
// host mistake, once per kind between mode sets, and none for a host that
// makes no mistake. Built for both libraries (Linux natively, Windows under
// Wine; _WIN32 below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host_records.h"
#include "library.h"
#include "temp_dir.h"
#include "x_window.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Pages of memory of the test's own, the second of which cannot be read:
// whatever ends at End() is readable, the byte at End() is not, and with
// three pages readable memory starts again at AfterTheGap().
class GuardedPages {
 public:
  explicit GuardedPages(int pages = 2) : pages_(static_cast<std::size_t>(pages)) {
#if defined(_WIN32)
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<std::uint8_t *>(VirtualAlloc(nullptr, pages_ * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    if (base_ != nullptr) VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void *mapped = mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = mapped != MAP_FAILED ? static_cast<std::uint8_t *>(mapped) : nullptr;
    if (base_ != nullptr) mprotect(base_ + page_, page_, PROT_NONE);
#endif
  }
  ~GuardedPages() {
#if defined(_WIN32)
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_ != nullptr) munmap(base_, pages_ * page_);
#endif
  }
  GuardedPages(const GuardedPages &) = delete;
  GuardedPages &operator=(const GuardedPages &) = delete;
  bool ok() const { return base_ != nullptr; }
  std::size_t PageSize() const { return page_; }
  std::uint8_t *End() const { return base_ + page_; }
  std::uint8_t *AfterTheGap() const { return base_ + 2 * page_; }

 private:
  std::size_t pages_;
  std::size_t page_ = 0;
  std::uint8_t *base_ = nullptr;
};

void SetVariable(const char *name, const char *value) {
#if defined(_WIN32)
  // The DLL's C runtime reads the variable at load from its own copy of the
  // environment, which _putenv updates.
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}
void SetDebugVariable(const char *value) { SetVariable("ORVANE_GL_DEBUG", value); }

// 8 x 8 RGBA texels and as many palette indices, more than any case reads.
std::vector<std::uint8_t> gTexels(64 * 64 * 4, 0x80);
PaletteEntry gPalette[256] = {};
const GammaRecord kGamma = {127, 127, 127};

TextureRecord Record(int format, int width, int height, const void *data = gTexels.data()) {
  TextureRecord record{};
  record.format = format;
  record.data = data;
  record.width = static_cast<std::uint16_t>(width);
  record.height = static_cast<std::uint16_t>(height);
  return record;
}

// The host's side of each case; public, so that the table's cases can act.
class DebugMode : public ::testing::Test {
 public:
  void SetUp() override {
    if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
    Start(true);
  }
  void TearDown() override { lib.Unload(); }

  // A freshly loaded library in a fresh directory, with a fresh window, and
  // the fade's batching on (the default) or off.
  void Start(bool batching) {
    lib.Unload();
    records_.clear();
    dir_.reset();  // back in the first directory before the next one is made current
    dir_ = std::make_unique<orvtest::ScopedTempDir>();
    window_ = std::make_unique<orvtest::TestWindow>(320, 240);
    ASSERT_TRUE(window_->ok());
    SetDebugVariable("1");
    SetVariable("ORVANE_GL_FADE_BATCH", batching ? "1" : "0");
    ASSERT_TRUE(lib.Load()) << lib.error;
    SetDebugVariable(nullptr);
    SetVariable("ORVANE_GL_FADE_BATCH", nullptr);
  }

  // A texture record that lives as long as the library stays loaded, as a
  // cached record must (the Shutdown before the unload flushes the cache).
  TextureRecord &Kept(const TextureRecord &record) {
    records_.push_back(record);
    return records_.back();
  }

  std::int32_t SetMode(OrvWindow window) {
    video_ = orvtest::VideoRecord(window, 320, 240, true);
    SetModeProc setMode = orvtest::ModeSetter(lib);
    return setMode != nullptr ? setMode(&video_) : -1;
  }
  std::int32_t SetMode() { return SetMode(window_->window()); }
  void Palette() { lib.SetPalette(gPalette, &kGamma); }

  // The debug lines of the log; the log is read after the library is
  // unloaded, since the Windows library holds it unshared while loaded.
  // The library is shut down before it goes, as a host does, so that no GL
  // context outlives it; what that Shutdown logs is not the case's and is
  // cut off (the file's size is read without opening it).
  std::vector<std::string> DebugLines() {
    const std::string log = dir_->File("ogllog.txt");
    std::error_code error;
    const auto written = static_cast<std::size_t>(std::filesystem::file_size(log, error));
    lib.Shutdown();
    lib.Unload();
    std::vector<std::string> lines;
    for (const std::string &line : orvtest::SplitLines(orvtest::ReadFile(log).substr(0, error ? 0 : written)))
      if (line.rfind("Debug: ", 0) == 0) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<orvtest::ScopedTempDir> dir_;
  std::unique_ptr<orvtest::TestWindow> window_;
  orvtest::Library lib;
  std::deque<TextureRecord> records_;
  HostVideoRecord video_{};
};

// One mistake each; the host does everything else right, so the mistake's
// line is the only one (null: whatever one call at a time gives).
struct MistakeCase {
  const char *name;
  std::function<void(DebugMode &)> run;
  const char *line;
};

void PrintTo(const MistakeCase &mistake, std::ostream *out) { *out << mistake.name; }

class DebugLine : public DebugMode, public ::testing::WithParamInterface<MistakeCase> {};

const PolyVertex kFan[4] = {{-1, -1, 0, 1, 0, 0}, {1, -1, 0, 1, 1, 0}, {1, 1, 0, 1, 1, 1}, {-1, 1, 0, 1, 0, 1}};

const SurfaceRecord kSpriteSurface{0, 255, 255, 255, 200};
constexpr DrawFlags kSprite = BLEND_TRANSLUCENT | DRAW_MODULATE | DRAW_OCCLUSION_FADE;

// A faded sprite in view: with batching on, it and the calls after it wait
// for their depth reads.
void Sprite(DebugMode &t) { t.lib.DrawPolygon(&kSpriteSurface, kFan, 4, kSprite); }

void Ready(DebugMode &t) {
  ASSERT_EQ(t.SetMode(), 1);
  t.Palette();
  Sprite(t);
}

void Upload(DebugMode &t, TextureRecord record) {
  Ready(t);
  t.lib.SetTexture(&t.Kept(record));
}

// An MD2 command list of fans, each given by its vertex indices; the end
// marker follows unless `ended` is false.
std::vector<std::int32_t> Md2List(const std::vector<std::vector<std::int32_t>> &fans, bool ended = true) {
  std::vector<std::int32_t> words;
  for (const std::vector<std::int32_t> &fan : fans) {
    words.push_back(-static_cast<std::int32_t>(fan.size()));
    for (const std::int32_t index : fan) {
      words.push_back(0);  // s and t: 0.0f
      words.push_back(0);
      words.push_back(index);
    }
  }
  if (ended) words.push_back(0);
  return words;
}

// Four model vertices of a square around the view's middle.
void SquareVertices(ModelVertex *vertices) {
  const float corners[4][2] = {{-4, -4}, {4, -4}, {4, 4}, {-4, 4}};
  for (int i = 0; i < 4; ++i) vertices[i] = ModelVertex{corners[i][0], corners[i][1], 0, {0, 0, 0}};
}

// The middle of the window after a black clear and a model: 0 when the model
// was not drawn.
std::uint16_t ModelPixel(DebugMode &t, const std::int32_t *commands, const ModelVertex *vertices) {
  const ClearColorRecord black{0, 0, 0, 1};
  t.lib.ClearBuffer(1, 1, &black);
  ModelFrameRecord frame{};
  frame.vertices = vertices;
  const TransformRecord place{0, 0, -10, 0, 0};
  t.lib.DrawMD2(commands, &frame, &place);
  std::uint16_t pixel = 0x1234;
  t.lib.ReadRect(160, 120, 1, 1, 0, &pixel);
  return pixel;
}

// A model whose vertices end where readable memory ends: drawn with good
// indices, not drawn (and no fault) with `bad`. With `gapPages` 3, readable
// memory starts again a page after the frame's end.
void ModelAtTheEdge(DebugMode &t, const std::vector<std::int32_t> &bad, int gapPages = 2) {
  Ready(t);
  GuardedPages memory(gapPages);
  ASSERT_TRUE(memory.ok());
  // The lines name indices for pages of 4096 bytes.
  ASSERT_EQ(memory.PageSize(), 4096u);
  auto *vertices = reinterpret_cast<ModelVertex *>(memory.End()) - 4;
  SquareVertices(vertices);
  const std::vector<std::int32_t> good = Md2List({{0, 1, 2, 3}});
  EXPECT_NE(ModelPixel(t, good.data(), vertices), 0) << "the model with good indices";
  EXPECT_EQ(ModelPixel(t, bad.data(), vertices), 0) << "the model with a bad index is not drawn";
}

#if defined(_WIN32)
constexpr char kNoWindowLine[] = "Debug: SetMode() for a window that does not exist";
#else
constexpr char kNoWindowLine[] =
    "Debug: SetMode() for a window that the X server does not know (destroyed, or not yet sent: XSync after creating "
    "and mapping it; GetDC() then fails)";
#endif

const MistakeCase kMistakes[] = {
    {"DrawBeforeModeSet",
     [](DebugMode &t) { t.lib.DrawPolygon(nullptr, kFan, 4, 0); },
     "Debug: DrawPolygon() before a successful SetMode()"},
    {"DrawAfterFailedModeSet",
     [](DebugMode &t) {
       ASSERT_EQ(t.SetMode(), 1);
       TransformRecord camera{};
       // A size no window system holds: the mode set fails and the context is gone.
       HostVideoRecord video = orvtest::VideoRecord(t.window_->window(), 321, 7, false);
       orvtest::ModeSetter(t.lib)(&video);
       t.lib.SetTransform(&camera);
     },
     "Debug: SetTransform() before a successful SetMode()"},
    {"DrawAfterShutdown",
     [](DebugMode &t) {
       Ready(t);
       t.lib.Shutdown();
       t.lib.SetBlend(BLEND_TRANSLUCENT);
     },
     "Debug: SetBlend() after Shutdown()"},
    {"CallOnAnotherThread",
     [](DebugMode &t) {
       Ready(t);
       std::thread other([&] { t.lib.ClipRect(0, 0, 160, 120, 0.9f); });
       other.join();
     },
     "Debug: ClipRect() on another thread than the one that set the mode"},
    {"BlendOnAnotherThreadBehindASprite",
     [](DebugMode &t) {
       Ready(t);
       std::thread other([&] { t.lib.SetBlend(BLEND_ADDITIVE); });
       other.join();
     },
     "Debug: SetBlend() on another thread than the one that set the mode"},
    {"CopyOfTheBoundRecordBehindASprite",
     [](DebugMode &t) {
       Ready(t);
       TextureRecord &first = t.Kept(Record(TEX_RGBA, 8, 8));
       t.lib.SetTexture(&first);
       Sprite(t);
       TextureRecord copy = first;
       t.lib.SetTexture(&copy);
     },
     nullptr},
    {"NullLineEnd",
     [](DebugMode &t) {
       Ready(t);
       t.lib.Draw2DLine(&kFan[0], nullptr, 0xFFFFFFFFu);
     },
     "Debug: Draw2DLine() with a null end point"},
    {"NullReadDestination",
     [](DebugMode &t) {
       Ready(t);
       t.lib.ReadRect(0, 0, 4, 4, 0, nullptr);
     },
     "Debug: ReadRect() with a null destination"},
    {"WindowThatDoesNotExist",
     [](DebugMode &t) {
       const OrvWindow gone = t.window_->window();
       t.window_->Destroy();
       t.SetMode(gone);
     },
     kNoWindowLine},
#if !defined(_WIN32)
    {"WindowNotYetSent",
     [](DebugMode &t) {
       // Created and mapped on a connection that is never flushed before the
       // mode set: the server has not heard of the window yet.
       Display *display = XOpenDisplay(nullptr);
       ASSERT_NE(display, nullptr);
       const Window window =
           XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0, 0);
       XMapWindow(display, window);
       EXPECT_EQ(t.SetMode(window), 0);
       XCloseDisplay(display);
     },
     kNoWindowLine},
#endif
    {"DepthOtherThanTheDesktops",
     [](DebugMode &t) {
       t.video_ = orvtest::VideoRecord(t.window_->window(), 320, 240, true, 2);
       ASSERT_EQ(orvtest::ModeSetter(t.lib)(&t.video_), 1);
     },
     "Debug: SetMode() with bytesPerPixel 2 where the desktop has 4"},
    {"FanOfTwoVertices",
     [](DebugMode &t) {
       Ready(t);
       t.lib.DrawPolygon(nullptr, kFan, 2, BLEND_OPAQUE | DRAW_DEPTH_WRITE);
     },
     "Debug: DrawPolygon() with 2 vertices: a fan needs at least 3"},
    {"FadeWithoutModulation",
     [](DebugMode &t) {
       Ready(t);
       t.lib.DrawPolygon(&kSpriteSurface, kFan, 4, BLEND_TRANSLUCENT | DRAW_OCCLUSION_FADE);
     },
     "Debug: DrawPolygon() of a faded polygon without DRAW_MODULATE or a surface: it is dropped when hidden, never "
     "faded"},
    {"FadeWithoutSurface",
     [](DebugMode &t) {
       Ready(t);
       t.lib.DrawPolygon(nullptr, kFan, 4, kSprite);
     },
     "Debug: DrawPolygon() of a faded polygon without DRAW_MODULATE or a surface: it is dropped when hidden, never "
     "faded"},
    {"Md2IndexPastTheFrame", [](DebugMode &t) { ModelAtTheEdge(t, Md2List({{0, 1, 2, 3}, {3, 2, 4}})); },
     "Debug: DrawMD2() with the vertex index 4 in command 1, outside the frame's readable vertices: the model is not "
     "drawn"},
    // Index 175 addresses the page after the unreadable one: readable, but
    // not part of the frame, which cannot go on past unreadable memory.
    {"Md2IndexPastAGapInReadableMemory", [](DebugMode &t) { ModelAtTheEdge(t, Md2List({{0, 1, 2, 3}, {3, 2, 175}}), 3); },
     "Debug: DrawMD2() with the vertex index 175 in command 1, outside the frame's readable vertices: the model is "
     "not drawn"},
    {"Md2NegativeIndex", [](DebugMode &t) { ModelAtTheEdge(t, Md2List({{0, 1, -1, 3}})); },
     "Debug: DrawMD2() with the vertex index -1 in command 0, outside the frame's readable vertices: the model is not "
     "drawn"},
    {"Md2ListWithoutItsEnd",
     [](DebugMode &t) {
       Ready(t);
       GuardedPages memory;
       ASSERT_TRUE(memory.ok());
       ModelVertex vertices[4];
       SquareVertices(vertices);
       // One good fan, then readable memory ends where the next count would be.
       const std::vector<std::int32_t> list = Md2List({{0, 1, 2, 3}}, false);
       auto *commands = reinterpret_cast<std::int32_t *>(memory.End()) - list.size();
       std::copy(list.begin(), list.end(), commands);
       EXPECT_EQ(ModelPixel(t, commands, vertices), 0);
     },
     "Debug: DrawMD2() with a command list that runs into unreadable memory at command 1, before its end (a count of "
     "0): the model is not drawn"},
    {"SecondShutdown",
     [](DebugMode &t) {
       Ready(t);
       t.lib.Shutdown();
       t.lib.Shutdown();
     },
     "Debug: Shutdown() a second time"},
    {"FinishUpdateAfterTheWindowWasDestroyed",
     [](DebugMode &t) {
       Ready(t);
       t.lib.FinishUpdate(0);
       t.window_->Destroy();
       t.lib.FinishUpdate(0);
       t.lib.FinishUpdate(0);
     },
     "Debug: FinishUpdate() after the window was destroyed"},
    {"ShutdownAfterTheWindowWasDestroyed",
     [](DebugMode &t) {
       Ready(t);
       t.window_->Destroy();
       t.lib.Shutdown();
     },
     "Debug: Shutdown() after the window was destroyed"},
    {"PalettedBeforeAnyPalette",
     [](DebugMode &t) {
       ASSERT_EQ(t.SetMode(), 1);
       t.lib.SetTexture(&t.Kept(Record(TEX_PALETTED, 8, 8)));
     },
     "Debug: SetTexture() of a paletted texture before any SetPalette()"},
    {"NullTexels", [](DebugMode &t) { Upload(t, Record(TEX_RGBA, 8, 8, nullptr)); },
     "Debug: SetTexture() of a texture record with null data"},
    {"ZeroSide", [](DebugMode &t) { Upload(t, Record(TEX_RGBA, 0, 8)); },
     "Debug: SetTexture() of a 0x8 texture: a side is 0"},
    {"NotPowerOfTwo", [](DebugMode &t) { Upload(t, Record(TEX_LUMINANCE_ALPHA, 32, 24)); },
     "Debug: SetTexture() of a 32x24 texture: a side is not a power of two"},
    {"NameNeverZeroed",
     [](DebugMode &t) {
       TextureRecord record = Record(TEX_RGBA, 8, 8);
       record.textureName = 0xCDCDCDCDu;
       Upload(t, record);
     },
     "Debug: SetTexture() of a record whose textureName 3452816845 is not in the cache (zero it before first use)"},
    {"CopyOfACachedRecord",
     [](DebugMode &t) {
       Ready(t);
       TextureRecord &first = t.Kept(Record(TEX_RGBA, 8, 8)), &second = t.Kept(Record(TEX_RGBA, 8, 8));
       t.lib.SetTexture(&first);
       t.lib.SetTexture(&second);
       t.lib.SetTexture(&first);  // cached: no line
       t.lib.SetTexture(&second);
       // The copy carries the name 2 that the cache holds in `first`.
       TextureRecord &copy = t.Kept(first);
       t.lib.SetTexture(&copy);
     },
     "Debug: SetTexture() of a record that is not the one cached under textureName 2 (a copy of a cached record)"},
    {"CopyOfTheBoundRecord",
     [](DebugMode &t) {
       Ready(t);
       TextureRecord &record = t.Kept(Record(TEX_RGBA, 8, 8));
       t.lib.SetTexture(&record);
       TextureRecord &copy = t.Kept(record);  // binds what is bound already
       t.lib.SetTexture(&copy);
     },
     "Debug: SetTexture() of a record that is not the one cached under textureName 2 (a copy of a cached record)"},
    {"CopyKeptOverAFlushBindsAnotherTexture",
     [](DebugMode &t) {
       Ready(t);
       TextureRecord &record = t.Kept(Record(TEX_RGBA, 8, 8)), &other = t.Kept(Record(TEX_RGBA, 8, 8));
       t.lib.SetTexture(&record);
       TextureRecord &kept = t.Kept(record);
       t.lib.ClearMipMapCache();
       t.lib.SetTexture(&other);  // takes the name 2, and is bound
       t.lib.SetTexture(&kept);   // would show `other`
     },
     "Debug: SetTexture() of a record that is not the one cached under textureName 2 (a copy of a cached record)"},
    {"CachedRecordZeroedAndGivenAgain",
     [](DebugMode &t) {
       Ready(t);
       TextureRecord &first = t.Kept(Record(TEX_RGBA, 8, 8)), &second = t.Kept(Record(TEX_RGBA, 8, 8));
       t.lib.SetTexture(&first);
       t.lib.SetTexture(&second);
       first.textureName = 0;
       t.lib.SetTexture(&first);
       t.lib.ClearMipMapCache();
     },
     "Debug: SetTexture() found the textureName or cacheNext of the record cached under 2 written by the host (leave both alone until a flush)"},
    {"CachedRecordClearedBeforeAFlush",
     [](DebugMode &t) {
       Ready(t);
       TextureRecord &first = t.Kept(Record(TEX_RGBA, 8, 8)), &second = t.Kept(Record(TEX_RGBA, 8, 8)),
                   &third = t.Kept(Record(TEX_RGBA, 8, 8));
       t.lib.SetTexture(&first);
       t.lib.SetTexture(&second);
       t.lib.SetTexture(&third);
       second.textureName = 0;
       second.cacheNext = nullptr;
       t.lib.ClearMipMapCache();
     },
     "Debug: ClearMipMapCache() found the textureName or cacheNext of the record cached under 3 written by the host (leave both alone until a flush)"},
    {"NameOfAFlushedCache",
     [](DebugMode &t) {
       Ready(t);
       TextureRecord &record = t.Kept(Record(TEX_RGBA, 8, 8));
       t.lib.SetTexture(&record);
       TextureRecord &kept = t.Kept(record);
       t.lib.ClearMipMapCache();
       t.lib.SetTexture(&kept);
     },
     "Debug: SetTexture() of a record whose textureName 2 is not in the cache (zero it before first use)"},
    {"UnknownSpecialState",
     [](DebugMode &t) {
       Ready(t);
       t.lib.SetSpecialState(76, 1);
     },
     "Debug: SetSpecialState() with the unknown id 76"},
    {"UnknownFilterMode",
     [](DebugMode &t) {
       Ready(t);
       t.lib.SetSpecialState(SPECIAL_FILTER_MODE, -1);
     },
     "Debug: SetSpecialState() with the unknown filter mode -1"},
};

// Each case runs one call at a time and with the fade's batching, which
// queues the calls after a sprite: the debug lines are the same.
TEST_P(DebugLine, IsLoggedForItsMistakeBatchedOrNot) {
  std::vector<std::string> lines[2];
  for (const bool batching : {false, true}) {
    SCOPED_TRACE(batching ? "batched" : "one call at a time");
    Start(batching);
    if (HasFatalFailure()) return;
    GetParam().run(*this);
    if (HasFatalFailure()) return;
    lines[batching] = DebugLines();
  }
  EXPECT_EQ(lines[true], lines[false]) << "batched, then one call at a time";
  if (GetParam().line != nullptr) {
    EXPECT_EQ(lines[false], std::vector<std::string>{GetParam().line});
  }
}

INSTANTIATE_TEST_SUITE_P(Mistakes, DebugLine, ::testing::ValuesIn(kMistakes),
                         [](const ::testing::TestParamInfo<MistakeCase> &param) { return std::string(param.param.name); });

TEST_F(DebugMode, AHostWithoutMistakesGetsNoLine) {
  lib.Init(0);
  ASSERT_EQ(SetMode(), 1);
  Palette();
  TextureRecord paletted = Record(TEX_PALETTED, 16, 8), rgba = Record(TEX_RGBA, 8, 8);
  const ClearColorRecord black = {0, 0, 0, 1};
  const TransformRecord camera = {0, 0, 0, 0, 90};
  std::vector<std::uint16_t> pixels(16);
  for (int frame = 0; frame < 3; ++frame) {
    lib.ClearBuffer(1, 1, &black);
    lib.ClipRect(0, 0, 320, 240, 0.9f);
    lib.SetTransform(&camera);
    lib.SetSpecialState(SPECIAL_FILTER_MODE, FILTER_NEAREST);
    lib.SetSpecialState(SPECIAL_FOG_ENABLE, 0);
    lib.SetTexture(&paletted);
    lib.DrawPolygon(nullptr, kFan, 4, BLEND_OPAQUE | DRAW_DEPTH_WRITE);
    lib.SetTexture(&rgba);
    lib.DrawPolygon(nullptr, kFan, 0, BLEND_TRANSLUCENT);
    lib.SetTransform(nullptr);
    lib.Draw2DLine(&kFan[0], &kFan[2], 0xFF00FF00u);
    lib.ReadRect(0, 0, 4, 4, 0, pixels.data());
    lib.ClearBuffer(0, 0, nullptr);
    lib.FinishUpdate(0);
  }
  lib.GetTextureUsed();
  lib.Shutdown();
  // Modes set again after a Shutdown work as the first did.
  ASSERT_EQ(SetMode(), 1);
  lib.SetBlend(0);
  lib.Shutdown();
  EXPECT_EQ(DebugLines(), std::vector<std::string>{});
}

// A mode set refused before it touches anything (a size the window cannot
// take, no record) leaves the earlier mode working: drawing after it is no
// mistake. The null record is one, and says so.
TEST_F(DebugMode, ARefusedModeSetLeavesTheEarlierModeInForce) {
  ASSERT_EQ(SetMode(), 1);
  video_ = orvtest::VideoRecord(window_->window(), -1, -1, true);
  SetModeProc setMode = orvtest::ModeSetter(lib);
  ASSERT_NE(setMode, nullptr);
  EXPECT_EQ(setMode(&video_), 0);
  EXPECT_EQ(setMode(nullptr), 0);
  lib.DrawPolygon(nullptr, kFan, 4, BLEND_OPAQUE | DRAW_DEPTH_WRITE);
  lib.Shutdown();
  EXPECT_EQ(DebugLines(), std::vector<std::string>{"Debug: SetMode() with a null video record"});
}

TEST_F(DebugMode, EachKindOnceBetweenModeSets) {
  for (int i = 0; i < 50; ++i) lib.SetBlend(0);  // before any mode set
  ASSERT_EQ(SetMode(), 1);
  Palette();
  for (int i = 0; i < 50; ++i) {
    lib.SetSpecialState(90, 0);
    lib.SetSpecialState(91, 0);  // the same kind: no line of its own
  }
  ASSERT_EQ(SetMode(), 1);  // the next mode set starts every kind again
  lib.SetSpecialState(92, 0);
  lib.Shutdown();
  lib.SetBlend(0);
  lib.ClearBuffer(1, 0, nullptr);
  EXPECT_EQ(DebugLines(), (std::vector<std::string>{"Debug: SetBlend() before a successful SetMode()",
                                                    "Debug: SetSpecialState() with the unknown id 90",
                                                    "Debug: SetSpecialState() with the unknown id 92",
                                                    "Debug: SetBlend() after Shutdown()"}));
}

TEST(DebugModeSwitch, OnlyTheValueOneTurnsItOn) {
  if (!orvtest::DisplayAvailable()) GTEST_SKIP() << "no X server (DISPLAY)";
  for (const char *value : {"0", "", "yes", "11", "1"}) {
    orvtest::ScopedTempDir dir;
    orvtest::Library lib;
    SetDebugVariable(value);
    ASSERT_TRUE(lib.Load()) << lib.error;
    SetDebugVariable(nullptr);
    lib.SetBlend(0);
    lib.Unload();
    const std::string log = orvtest::ReadFile(dir.File("ogllog.txt"));
    EXPECT_EQ(log, std::string(value) == "1" ? "Debug: SetBlend() before a successful SetMode()\n" : "")
        << "ORVANE_GL_DEBUG=" << value;
  }
}

}  // namespace
