// Display modes, the GL context and the initial GL state.
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/gl.h"
#include "draw/draw.h"
#include "capture/capture.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "present/present.h"
#include "state/state.h"
#include "texture/texture.h"

namespace driver {

namespace {
// The names handed out stay readable and unchanged while the library is
// loaded: every call writes the same texts into the same static storage.
constexpr int kModeNameSize = 12;
char gModeNames[kModeListCapacity][kModeNameSize];

constexpr int kStencilBits = 0;
constexpr int kDepthBits = 16;

constexpr int kWhiteTextureSize = 8;
constexpr auto kWhiteTexels = [] {
  std::array<unsigned char, kWhiteTextureSize * kWhiteTextureSize * 4> texels{};
  texels.fill(0xFF);
  return texels;
}();

const char *DriverText(GLenum name) {
  const auto *text = reinterpret_cast<const char *>(glGetString(name));
  return text != nullptr ? text : "(null)";
}

// The driver's texts, in the order they are logged, and the quirk flag its
// renderer name selects.
void LogDriverTexts() {
  const auto *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  const auto *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  const char *vendor = DriverText(GL_VENDOR);
  const char *version = DriverText(GL_VERSION);
  LogMessage("Vendor     : %s\n", vendor);
  LogMessage("Renderer   : %s\n", renderer != nullptr ? renderer : "(null)");
  LogMessage("Version    : %s\n", version);
  LogMessage("Extensions : %s\n", extensions != nullptr ? extensions : "(null)");
  if (renderer != nullptr && std::strstr(renderer, "810") != nullptr) gState.oglflags = 1;
  LogMessage("oglflags   : 0x%X\n", gState.oglflags);
}

// Every window system and GL the library runs on holds the list's sizes; only
// a larger one is checked against what they can give.
constexpr int kLargestListWidth = 1024;
constexpr int kLargestListHeight = 768;

// A windowed size the window cannot be given exactly, or that the GL cannot
// render into, would report success with a window and a viewport that differ
// or a drawable the driver fails on later: it is refused before anything
// changes.
bool WindowedSizeHeld(int width, int height) {
  const char *refusal = nullptr;
  const int smallest = platform::SmallestWindowedSide();
  if (width < smallest || height < smallest) {
    refusal = "SetMode(): %dx%d too small\n";
  } else if (width > kLargestListWidth || height > kLargestListHeight) {
    const platform::DrawableLimit largest = platform::LargestDrawable();
    if (width > largest.width || height > largest.height) refusal = "SetMode(): %dx%d too large\n";
  }
  if (refusal != nullptr) LogMessage(refusal, width, height);
  return refusal == nullptr;
}

bool ListedSize(int width, int height) {
  for (const ModeSize &size : kModeSizes)
    if (size.width == width && size.height == height) return true;
  return false;
}

// A full-screen size the display refuses: the eight listed sizes keep the
// documented log (the mode line alone), any other size (a player's extra
// mode, or one the host made up) gets a line saying why.
bool RefuseSwitch(const platform::DisplayModeRequest &request, const char *why) {
  if (!ListedSize(request.width, request.height))
    LogMessage("SetMode(): %dx%d %d bits %s\n", request.width, request.height, request.bitsPerPixel, why);
  return false;
}

// The window's size for a full-screen set on the desktop: the screen's.
struct Cover {
  bool covering;
  int width, height;
};

// Steps 5 and 6 of a mode set: the display and the window. False when the
// display refuses a full-screen mode. On the desktop (a player's option) the
// window covers the screen instead, in every mode; a windowed set gives a
// covering window its own style back first.
bool PlaceForMode(const HostVideoRecord &video, bool fullscreen, int colorBits, Cover &cover) {
  if (!fullscreen) {
    platform::UncoverScreen();
    platform::PlaceWindow(gState.window, video.width, video.height, true);
    return true;
  }
  if (cover.covering) {
    if (platform::CoverScreen(gState.window, cover.width, cover.height)) return true;
    LogMessage("CoverScreen() FAILED\n");
    return false;
  }
  const platform::DisplayModeRequest request{colorBits, video.width, video.height};
  if (!platform::TestDisplayMode(request)) return RefuseSwitch(request, "not offered by the display");
  if (!platform::SwitchDisplayMode(request)) return RefuseSwitch(request, "refused by the display switch");
  platform::SetFullscreenStyle(gState.window);
  platform::PlaceWindow(gState.window, video.width, video.height, false);
  return true;
}

void RestoreAfterFailedSwitch(bool covering) {
  if (covering) {
    platform::UncoverScreen();
    return;
  }
  platform::RestoreDisplayMode();
  gState.fullscreen = 0;
}

// Steps 7 to 10: device context, pixel format, GL context made current. A
// device context belongs to one window: a record that names another one (a
// host that replaced its window) gets that window's own.
bool MakeContext(int colorBits) {
  if (gState.deviceContext != nullptr && gState.deviceWindow != gState.window) ReleaseDeviceContext();
  if (gState.deviceContext == nullptr) {
    gState.deviceContext = platform::GetWindowContext(gState.window);
    if (gState.deviceContext == nullptr) {
      LogMessage("GetDC() FAILED\n");
      return false;
    }
    gState.deviceWindow = gState.window;
  }
  if (SetupPixelFormat(colorBits, kStencilBits, kDepthBits) == 0) return false;
  gState.glContext = platform::CreateGlContext(gState.deviceContext);
  if (gState.glContext == nullptr) {
    LogMessage("wglCreateContext() FAILED\n");
    return false;
  }
  if (!platform::MakeGlContextCurrent(gState.deviceContext, gState.glContext)) {
    LogMessage("wglMakeCurrent() FAILED\n");
    return false;
  }
  return true;
}
}  // namespace

std::int32_t ORV_CDECL SetMode(HostVideoRecord *video) {
  draw::FlushFades();  // on the context that the queued calls were made for
  if (gState.loadRefused) return 0;
  if (DebugOn()) [[unlikely]] DebugModeSetStart(video);
  if (video == nullptr) return 0;
  const bool fullscreen = video->windowed == 0;
  Cover cover{fullscreen && options::FullscreenOnDesktop(), video->width, video->height};
  // In 32 bits, as the 32-bit build multiplies: any depth word gives a value.
  const int colorBits = static_cast<int>(8u * static_cast<std::uint32_t>(video->bytesPerPixel));
  LogMessage("SetMode(): %dx%d %d bits (%s)\n", video->width, video->height, colorBits, fullscreen ? "fullscreen" : "windowed");
  // Covering the desktop, the mode is drawn in a frame of the library's own
  // in a window of any size: the GL must hold the mode's size.
  if ((!fullscreen || cover.covering) && !WindowedSizeHeld(video->width, video->height)) return 0;
  if (DebugOn()) [[unlikely]] DebugModeSetProceeds(*video);
  gState.window = video->window;
  texture::ClearMipMapCache();
  if (gState.glContext != nullptr) UnSetRes();
  if (!PlaceForMode(*video, fullscreen, colorBits, cover)) return 0;
  if (!MakeContext(colorBits)) {
    // The host is left without a context: it gets its desktop back too.
    if (fullscreen) RestoreAfterFailedSwitch(cover.covering);
    return 0;
  }
  gState.contextThread = CurrentThread();
  draw::StartBatching();
  LogDriverTexts();
  present::MakeFrame(video->width, video->height, cover.covering, cover.width, cover.height);
  gState.textureBitsPerTexel = 32;
  gState.textureInternalFormat = GL_RGBA;
  GLint largestTexture = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largestTexture);
  gState.maxTextureSide = largestTexture;
  SetModelView(video->width, video->height);
  SetStates();
  draw::CheckDepthReadFormat();  // draws depths that the clear below removes
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  video->host1 = 0;
  video->host7 = 0;
  // Only a switched display is restored later.
  gState.fullscreen = fullscreen && !cover.covering ? 1 : 0;
  if (DebugOn()) [[unlikely]] DebugModeSetDone();
  options::ApplyToNewContext();
  return 1;
}

std::int32_t SetupPixelFormat(int colorBits, int stencilBits, int depthBits) {
  const std::uint32_t key = (static_cast<std::uint32_t>(colorBits) << 16) | (static_cast<std::uint32_t>(stencilBits) << 8) |
                            static_cast<std::uint32_t>(depthBits);
  // The key describes the format of one window; another window has none yet.
  if (key == gState.lastPixelFormatKey && gState.pixelFormatWindow == gState.deviceWindow) return 1;
  gState.lastPixelFormatKey = key;
  gState.pixelFormatWindow = gState.deviceWindow;
  LogMessage("SetupPixelFormat() - %d ColorBits - %d StencilBits - %d DepthBits\n", colorBits, stencilBits, depthBits);
  const platform::PixelFormatRequest request{32, depthBits, stencilBits};
  const int format = platform::ChoosePixelFormat(gState.deviceContext, request);
  if (format == 0) LogMessage("ChoosePixelFormat() FAILED\n");
  if (!platform::SetPixelFormat(gState.deviceContext, format, request)) {
    LogMessage("SetPixelFormat() FAILED\n");
    return 0;
  }
  return 1;
}

void UnSetRes() {
  LogMessage("UnSetRes()\n");
  present::ReleaseFrame();
  platform::MakeGlContextCurrent(gState.deviceContext, nullptr);
  platform::DeleteGlContext(gState.glContext);
  gState.glContext = nullptr;
  gState.contextThread = 0;
  draw::DropQueue();  // left only when another thread releases the context: it is gone
  if (gState.fullscreen != 0) platform::RestoreDisplayMode();
}

void ReleaseDeviceContext() {
  platform::ReleaseWindowContext(gState.deviceWindow, gState.deviceContext);
  gState.deviceContext = nullptr;
}

void SetModelView(int width, int height) {
  LogMessage("SetModelView(): %dx%d\n", width, height);
  gState.screenHeight = height;
  present::Viewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  state::LoadNormalProjection();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  present::GetViewport(gState.viewport);
  glGetDoublev(GL_PROJECTION_MATRIX, gState.projectionMatrix);
}

void SetStates() {
  LogMessage("SetStates()\n");
  glShadeModel(GL_FLAT);
  glEnable(GL_TEXTURE_2D);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_REPLACE));
  glAlphaFunc(GL_NOTEQUAL, 0.0f);
  glDisable(GL_ALPHA_TEST);
  glBlendFunc(GL_ONE, GL_ZERO);
  glEnable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glClearDepth(1.0);
  glDepthRange(0.0, 1.0);
  glDepthFunc(GL_LEQUAL);
  gState.drawFlags = DRAW_DEPTH_WRITE;
  glBindTexture(GL_TEXTURE_2D, WHITE_TEXTURE_NAME);
  gState.boundTexture = WHITE_TEXTURE_NAME;
  // No parameters: with only level 0 under the default mipmapping filter the
  // texture is incomplete, so fragments keep their own colour while it is bound.
  glTexImage2D(GL_TEXTURE_2D, 0, 4, kWhiteTextureSize, kWhiteTextureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhiteTexels.data());
  glPolygonOffset(-1.0f, -1.0f);
  glLoadIdentity();
  glScalef(1.0f, 1.0f, -1.0f);
  glGetDoublev(GL_MODELVIEW_MATRIX, gState.modelviewMatrix);
}

}  // namespace driver

void driver::GetModeList(ModeEntry **firstMode, std::int32_t *modeCount) {
  using driver::gState;
  driver::DebugThread("GetModeList", firstMode != nullptr && modeCount != nullptr, "result pointer");
  // A null pointer receives nothing; the list is built all the same.
  const auto handOut = [&](ModeEntry *first, std::int32_t count) {
    if (firstMode != nullptr) *firstMode = first;
    if (modeCount != nullptr) *modeCount = count;
  };
  if (gState.loadRefused) {
    handOut(nullptr, 0);
    return;
  }
  options::LogOnce();
  driver::LogMessage("HWRAPI GetModeList()\n");
  const std::int32_t bytesPerPixel = platform::DesktopBitsPerPixel() / 8;
  // The player's extra modes follow the eight, linked after 1024x768.
  const int count = driver::kModeCount + options::ExtraModeCount();
  handOut(&gState.modeList[0], count);
  for (int i = 0; i < count; ++i) {
    ModeEntry &entry = gState.modeList[i];
    const driver::ModeSize size = i < driver::kModeCount ? driver::kModeSizes[i] : options::ExtraMode(i - driver::kModeCount);
    entry.next = &gState.modeList[i + 1];
    entry.reserved6 = 0;
    entry.reserved10 = 0;
    std::snprintf(driver::gModeNames[i], driver::kModeNameSize, "%dx%d", size.width, size.height);
    entry.name = driver::gModeNames[i];
    driver::LogMessage("Mode: %s\n", entry.name);
    entry.width = size.width;
    entry.height = size.height;
    entry.rowBytes = size.width * bytesPerPixel;
    entry.bytesPerPixel = bytesPerPixel;
    entry.reserved8 = 0;
    entry.setMode = capture::SetMode;
  }
  gState.modeList[count - 1].next = nullptr;
}
