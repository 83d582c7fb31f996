// The offscreen frame: its framebuffer objects, the viewport in frame
// pixels, the reads in mode pixels and the present that scales the frame
// into the window.
#include "platform/gl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "driver/driver.h"
#include "driver/options.h"
#include "present/present.h"

namespace present {

constinit FrameState gFrame{};

namespace {
using driver::LogMessage;

// The values of GL 3.0, GL_ARB_framebuffer_object and the EXT extensions
// alike.
constexpr GLenum kFramebuffer = 0x8D40;
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;
constexpr GLenum kRenderbuffer = 0x8D41;
constexpr GLenum kColorAttachment0 = 0x8CE0;
constexpr GLenum kDepthAttachment = 0x8D00;
constexpr GLenum kFramebufferComplete = 0x8CD5;
constexpr GLenum kRenderbufferSamples = 0x8CAB;
constexpr GLenum kMaxSamples = 0x8D57;
constexpr GLenum kMaxRenderbufferSize = 0x84E8;
constexpr GLenum kRgb8 = 0x8051;
constexpr GLenum kRgba8 = 0x8058;
constexpr GLenum kDepth16 = 0x81A5;
constexpr GLenum kDepth24 = 0x81A6;
constexpr GLenum kBgr = 0x80E0;
constexpr GLenum kBgra = 0x80E1;

// ---- Entry points ---------------------------------------------------------------
// Found by their core names where the context is GL 3.0 or offers
// GL_ARB_framebuffer_object, by their EXT names where it offers
// GL_EXT_framebuffer_object and GL_EXT_framebuffer_blit (and, for
// multisampling, GL_EXT_framebuffer_multisample).
struct FramebufferApi {
  void(APIENTRY *genFramebuffers)(GLsizei, GLuint *);
  void(APIENTRY *deleteFramebuffers)(GLsizei, const GLuint *);
  void(APIENTRY *bindFramebuffer)(GLenum, GLuint);
  void(APIENTRY *framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint);
  GLenum(APIENTRY *checkFramebufferStatus)(GLenum);
  void(APIENTRY *genRenderbuffers)(GLsizei, GLuint *);
  void(APIENTRY *deleteRenderbuffers)(GLsizei, const GLuint *);
  void(APIENTRY *bindRenderbuffer)(GLenum, GLuint);
  void(APIENTRY *renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei);
  void(APIENTRY *getRenderbufferParameteriv)(GLenum, GLenum, GLint *);
  void(APIENTRY *blitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);
  // Null where the context has no multisampled renderbuffers.
  void(APIENTRY *renderbufferStorageMultisample)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);
};

int MajorVersion(const char *version) {
  int major = 0;
  for (const char *c = version; c != nullptr && *c >= '0' && *c <= '9'; ++c) major = major * 10 + (*c - '0');
  return major;
}

template <typename Proc>
bool Find(Proc &proc, const char *name, const char *suffix) {
  char full[64];
  std::snprintf(full, sizeof full, "%s%s", name, suffix);
  proc = reinterpret_cast<Proc>(platform::GlProcAddress(full));
  return proc != nullptr;
}

bool FindApi(FramebufferApi &api) {
  api = FramebufferApi{};
  const auto *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
  const auto *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  const bool core = MajorVersion(version) >= 3 || platform::ListsExtension(extensions, "GL_ARB_framebuffer_object");
  const bool ext = platform::ListsExtension(extensions, "GL_EXT_framebuffer_object") &&
                   platform::ListsExtension(extensions, "GL_EXT_framebuffer_blit");
  if (!core && !ext) return false;
  const char *suffix = core ? "" : "EXT";
  const bool found = Find(api.genFramebuffers, "glGenFramebuffers", suffix) &&
                     Find(api.deleteFramebuffers, "glDeleteFramebuffers", suffix) &&
                     Find(api.bindFramebuffer, "glBindFramebuffer", suffix) &&
                     Find(api.framebufferRenderbuffer, "glFramebufferRenderbuffer", suffix) &&
                     Find(api.checkFramebufferStatus, "glCheckFramebufferStatus", suffix) &&
                     Find(api.genRenderbuffers, "glGenRenderbuffers", suffix) &&
                     Find(api.deleteRenderbuffers, "glDeleteRenderbuffers", suffix) &&
                     Find(api.bindRenderbuffer, "glBindRenderbuffer", suffix) &&
                     Find(api.renderbufferStorage, "glRenderbufferStorage", suffix) &&
                     Find(api.getRenderbufferParameteriv, "glGetRenderbufferParameteriv", suffix) &&
                     Find(api.blitFramebuffer, "glBlitFramebuffer", suffix);
  if (!found) return false;
  if (core || platform::ListsExtension(extensions, "GL_EXT_framebuffer_multisample"))
    Find(api.renderbufferStorageMultisample, "glRenderbufferStorageMultisample", suffix);
  return true;
}

// ---- Buffers ----------------------------------------------------------------------
struct Buffer {
  GLuint framebuffer = 0;
  GLuint color = 0;
  GLuint depth = 0;
  int width = 0;
  int height = 0;
};

struct Offscreen {
  FramebufferApi api;
  Buffer draw;       // what the library draws into (multisampled with msaa)
  Buffer resolved;   // msaa: the same frame single-sampled, for reads and the present
  Buffer twice;      // a frame at least three times its goal is scaled to twice the goal first
  Buffer modeSized;  // nearest scaling of a supersampled frame: filtered to the mode first
  Buffer black;      // one black pixel, scaled over the bars around the shown rectangle
  int samples = 0;
  Rect shown = {};
  Rect bars[4] = {};  // the window's parts left, right, below and above it (some empty)
  GLenum filter = GL_LINEAR;
};
Offscreen gOffscreen;

void Storage(const FramebufferApi &api, GLenum format, int width, int height, int samples) {
  if (samples > 0) {
    api.renderbufferStorageMultisample(kRenderbuffer, samples, format, width, height);
  } else {
    api.renderbufferStorage(kRenderbuffer, format, width, height);
  }
}

GLuint Renderbuffer(const FramebufferApi &api, GLenum attachment, GLenum format, int width, int height, int samples) {
  GLuint name = 0;
  api.genRenderbuffers(1, &name);
  api.bindRenderbuffer(kRenderbuffer, name);
  Storage(api, format, width, height, samples);
  api.framebufferRenderbuffer(kFramebuffer, attachment, kRenderbuffer, name);
  return name;
}

void DeleteBuffer(const FramebufferApi &api, Buffer &buffer) {
  if (buffer.framebuffer != 0) api.deleteFramebuffers(1, &buffer.framebuffer);
  if (buffer.color != 0) api.deleteRenderbuffers(1, &buffer.color);
  if (buffer.depth != 0) api.deleteRenderbuffers(1, &buffer.depth);
  buffer = Buffer{};
}

// A framebuffer with a colour renderbuffer and, unless `depthFormat` is 0, a
// depth one; left bound. False when the GL finds it incomplete.
bool MakeBuffer(const FramebufferApi &api, Buffer &buffer, int width, int height, int samples, GLenum colorFormat,
                GLenum depthFormat) {
  buffer.width = width;
  buffer.height = height;
  api.genFramebuffers(1, &buffer.framebuffer);
  api.bindFramebuffer(kFramebuffer, buffer.framebuffer);
  buffer.color = Renderbuffer(api, kColorAttachment0, colorFormat, width, height, samples);
  if (depthFormat != 0) buffer.depth = Renderbuffer(api, kDepthAttachment, depthFormat, width, height, samples);
  return api.checkFramebufferStatus(kFramebuffer) == kFramebufferComplete;
}

int SamplesOf(const FramebufferApi &api, const Buffer &buffer) {
  GLint samples = 0;
  api.bindRenderbuffer(kRenderbuffer, buffer.color);
  api.getRenderbufferParameteriv(kRenderbuffer, kRenderbufferSamples, &samples);
  return samples;
}

void DeleteAll(Offscreen &frame) {
  frame.api.bindFramebuffer(kFramebuffer, 0);
  for (Buffer *buffer : {&frame.draw, &frame.resolved, &frame.twice, &frame.modeSized, &frame.black})
    DeleteBuffer(frame.api, *buffer);
}

// ---- What the options ask for -------------------------------------------------------
bool gNoFramebuffersNoted = false;
bool gNoMultisampleNoted = false;
int gSamplesLogged = 0;

bool Paced() { return options::Display().maxFps > 0; }

// The options that need the frame, as the log names them.
void NoteNoFramebuffers(bool covering, int scale, int samples) {
  if (gNoFramebuffersNoted) return;
  gNoFramebuffersNoted = true;
  char what[96] = {};
  std::size_t used = 0;
  const auto add = [&](const char *text, int value) {
    const int written = std::snprintf(what + used, sizeof what - used, value >= 0 ? "%s%s = %d" : "%s%s", used == 0 ? "" : ", ",
                                      text, value);
    if (written > 0) used = std::min(sizeof what - 1, used + static_cast<std::size_t>(written));
  };
  if (covering) add("fullscreen = desktop", -1);
  if (scale > 1) add("render_scale", scale);
  if (samples > 0) add("msaa", samples);
  LogMessage("Option: %s ignored (the driver has no framebuffer objects with blits)\n", what);
}

// The largest scale up to `wanted` whose frame the GL holds.
int HeldScale(int wanted, int width, int height) {
  GLint renderbuffer = 0;
  GLint viewport[2] = {0, 0};
  glGetIntegerv(kMaxRenderbufferSize, &renderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  const int largestWidth = std::min(renderbuffer, viewport[0]);
  const int largestHeight = std::min(renderbuffer, viewport[1]);
  int scale = wanted;
  while (scale > 1 && (width * scale > largestWidth || height * scale > largestHeight)) --scale;
  if (scale < wanted)
    LogMessage("Option: render_scale = %d lowered to %d for %dx%d (the GL's largest frame is %dx%d)\n", wanted, scale, width,
               height, largestWidth, largestHeight);
  return scale;
}

// The sample count to ask for: the option's, up to the driver's largest.
int AskedSamples(const FramebufferApi &api, int wanted) {
  if (wanted <= 0) return 0;
  GLint largest = 0;
  if (api.renderbufferStorageMultisample != nullptr) glGetIntegerv(kMaxSamples, &largest);
  if (largest >= 2) return std::min(wanted, static_cast<int>(largest));
  if (!gNoMultisampleNoted) LogMessage("Option: msaa ignored (the driver has no multisampled framebuffers)\n");
  gNoMultisampleNoted = true;
  return 0;
}

// The drawn buffer, multisampled with the largest count the driver gives
// that is not above `samples` (it may give more than asked for a count it
// lacks). False when no such buffer is complete.
bool MakeDrawBuffer(Offscreen &frame, int width, int height, int samples, GLenum colorFormat, GLenum depthFormat) {
  for (;;) {
    if (MakeBuffer(frame.api, frame.draw, width, height, samples, colorFormat, depthFormat)) {
      frame.samples = samples > 0 ? SamplesOf(frame.api, frame.draw) : 0;
      if (frame.samples <= samples) return true;
    }
    DeleteBuffer(frame.api, frame.draw);
    if (samples == 0) return false;
    samples = samples > 2 ? samples / 2 : 0;
  }
}

bool MakeBuffers(Offscreen &frame, int width, int height, int samples, GLenum colorFormat, GLenum depthFormat) {
  if (!MakeDrawBuffer(frame, width, height, samples, colorFormat, depthFormat)) return false;
  return frame.samples == 0 || MakeBuffer(frame.api, frame.resolved, width, height, 0, colorFormat, depthFormat);
}

// The buffers between the frame and the window. A linear blit weighs the
// 2 x 2 frame pixels nearest each target pixel's centre: at a ratio of 2
// those are exactly the pixels it covers, at 3 the middle one alone (no
// smoothing at all), beyond that a few of many. So a frame at least three
// times its goal is first scaled to twice the goal (at 3, weights 3/8, 1/4,
// 3/8 of each mode pixel's own three), and the last step halves. For
// nearest scaling of a supersampled frame the goal is the mode's size, kept
// in a buffer of its own that is then scaled without filtering.
bool MakePresentSteps(Offscreen &frame, int width, int height, int scale, GLenum colorFormat) {
  const bool filterToMode = frame.filter == GL_NEAREST && scale > 1;
  const int goalWidth = filterToMode ? width : frame.shown.width;
  const int goalHeight = filterToMode ? height : frame.shown.height;
  if (frame.draw.width >= 3 * goalWidth && frame.draw.height >= 3 * goalHeight &&
      !MakeBuffer(frame.api, frame.twice, 2 * goalWidth, 2 * goalHeight, 0, colorFormat, 0))
    return false;
  return !filterToMode || MakeBuffer(frame.api, frame.modeSized, width, height, 0, colorFormat, 0);
}

// The window around the shown rectangle is painted black at every present
// by blits of one black pixel: no clear colour of the host's to ask for and
// put back. The pixel is cleared once, here.
bool MakeBars(Offscreen &frame, int targetWidth, int targetHeight, GLenum colorFormat) {
  const Rect &shown = frame.shown;
  const int right = shown.x + shown.width, top = shown.y + shown.height;
  const Rect bars[4] = {{0, 0, shown.x, targetHeight},
                        {right, 0, targetWidth - right, targetHeight},
                        {shown.x, 0, shown.width, shown.y},
                        {shown.x, top, shown.width, targetHeight - top}};
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    frame.bars[i] = bars[i].width > 0 && bars[i].height > 0 ? bars[i] : Rect{};
    any = any || frame.bars[i].width > 0;
  }
  if (!any) return true;
  if (!MakeBuffer(frame.api, frame.black, 1, 1, 0, colorFormat, 0)) return false;
  GLfloat kept[4] = {0, 0, 0, 0};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, kept);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(kept[0], kept[1], kept[2], kept[3]);
  return true;
}

// ---- Reads ------------------------------------------------------------------------
int Components(GLenum format) {
  switch (format) {
    case GL_RGB:
    case kBgr:
      return 3;
    case GL_RGBA:
    case kBgra:
      return 4;
    default:
      return 1;
  }
}

int TypeBytes(GLenum type) {
  switch (type) {
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_UNSIGNED_SHORT:
      return 2;
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// The frame pixels of a scaled read, kept from call to call and grown when a
// larger read comes.
std::uint8_t *gScratch = nullptr;
std::size_t gScratchBytes = 0;

std::uint8_t *Scratch(std::size_t bytes) {
  if (bytes <= gScratchBytes) return gScratch;
  std::free(gScratch);
  gScratch = static_cast<std::uint8_t *>(std::malloc(bytes));
  gScratchBytes = gScratch != nullptr ? bytes : 0;
  return gScratch;
}

// Each mode pixel's components: the mean of its scale x scale frame pixels,
// rounded to the nearest for integers.
template <typename T>
void Average(const std::uint8_t *frame, void *pixels, int width, int height, int components, int scale) {
  const auto *source = reinterpret_cast<const T *>(frame);
  auto *out = static_cast<T *>(pixels);
  const std::size_t frameRow = static_cast<std::size_t>(width) * static_cast<std::size_t>(scale * components);
  const int count = scale * scale;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      for (int k = 0; k < components; ++k) {
        double sum = 0.0;
        for (int dy = 0; dy < scale; ++dy) {
          const T *line = source + (static_cast<std::size_t>(row * scale + dy)) * frameRow;
          for (int dx = 0; dx < scale; ++dx) sum += static_cast<double>(line[(column * scale + dx) * components + k]);
        }
        double mean = sum / count;
        if constexpr (std::numeric_limits<T>::is_integer) mean += 0.5;
        out[(static_cast<std::size_t>(row) * width + column) * components + k] = static_cast<T>(mean);
      }
}

// Each mode pixel's depth: the frame pixel at (scale / 2, scale / 2) of those
// it covers, the same one in every mode pixel.
void Pick(const std::uint8_t *frame, void *pixels, int width, int height, std::size_t pixelBytes, int scale) {
  auto *out = static_cast<std::uint8_t *>(pixels);
  const std::size_t frameRow = static_cast<std::size_t>(width) * static_cast<std::size_t>(scale) * pixelBytes;
  const int offset = scale / 2;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      std::memcpy(out + (static_cast<std::size_t>(row) * width + column) * pixelBytes,
                  frame + static_cast<std::size_t>(row * scale + offset) * frameRow +
                      static_cast<std::size_t>(column * scale + offset) * pixelBytes,
                  pixelBytes);
}

void Reduce(const std::uint8_t *frame, void *pixels, int width, int height, GLenum format, GLenum type, int scale) {
  const int components = Components(format);
  if (format == GL_DEPTH_COMPONENT) {
    Pick(frame, pixels, width, height, static_cast<std::size_t>(components * TypeBytes(type)), scale);
    return;
  }
  switch (type) {
    case GL_UNSIGNED_BYTE:
      Average<GLubyte>(frame, pixels, width, height, components, scale);
      break;
    case GL_UNSIGNED_SHORT:
      Average<GLushort>(frame, pixels, width, height, components, scale);
      break;
    case GL_UNSIGNED_INT:
      Average<GLuint>(frame, pixels, width, height, components, scale);
      break;
    default:
      Average<GLfloat>(frame, pixels, width, height, components, scale);
      break;
  }
}

// ---- Present ------------------------------------------------------------------------
void Blit(const FramebufferApi &api, const Buffer &from, GLuint to, const Rect &into, GLenum filter) {
  api.bindFramebuffer(kReadFramebuffer, from.framebuffer);
  api.bindFramebuffer(kDrawFramebuffer, to);
  api.blitFramebuffer(0, 0, from.width, from.height, into.x, into.y, into.x + into.width, into.y + into.height,
                      GL_COLOR_BUFFER_BIT, filter);
}
void Blit(const FramebufferApi &api, const Buffer &from, const Buffer &to, GLenum filter) {
  Blit(api, from, to.framebuffer, Rect{0, 0, to.width, to.height}, filter);
}

// Leaves the window's framebuffer bound for drawing, for the swap.
void ShowFrame(const Offscreen &frame) {
  const FramebufferApi &api = frame.api;
  const Buffer *source = &frame.draw;
  if (frame.samples > 0) {
    Blit(api, *source, frame.resolved, GL_NEAREST);
    source = &frame.resolved;
  }
  for (const Buffer *step : {&frame.twice, &frame.modeSized}) {
    if (step->framebuffer == 0) continue;
    Blit(api, *source, *step, GL_LINEAR);
    source = step;
  }
  if (frame.black.framebuffer != 0)
    for (const Rect &bar : frame.bars)
      if (bar.width > 0) Blit(api, frame.black, 0, bar, GL_NEAREST);
  const bool sameSize = source->width == frame.shown.width && source->height == frame.shown.height;
  Blit(api, *source, 0, frame.shown, sameSize ? GL_NEAREST : frame.filter);
}

GLint Saturate(std::int64_t value) {
  constexpr std::int64_t lo = std::numeric_limits<GLint>::min();
  constexpr std::int64_t hi = std::numeric_limits<GLint>::max();
  return static_cast<GLint>(std::clamp(value, lo, hi));
}
}  // namespace

// ---- Mode set -----------------------------------------------------------------------
void MakeFrame(int width, int height, bool covering, int targetWidth, int targetHeight) {
  const options::DisplayOptions &display = options::Display();
  gFrame = FrameState{};
  gFrame.plainSwap = !Paced();
  const int wantedScale = std::max(display.renderScale, 1);
  const int wantedSamples = std::max(display.msaa, 0);
  if (wantedScale == 1 && wantedSamples == 0 && !covering) return;
  Offscreen &frame = gOffscreen;
  frame = Offscreen{};
  if (!FindApi(frame.api)) {
    NoteNoFramebuffers(covering, wantedScale, wantedSamples);
    return;
  }
  const int scale = HeldScale(wantedScale, width, height);
  const int samples = AskedSamples(frame.api, wantedSamples);
  if (scale == 1 && samples == 0 && !covering) return;
  // The depth buffer keeps the precision of the window's.
  GLint depthBits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  const GLenum depthFormat = depthBits > 16 ? kDepth24 : kDepth16;
  frame.filter = display.filter == options::ScalingFilter::kNearest ? GL_NEAREST : GL_LINEAR;
  frame.shown = covering ? ShownRect(display.scaling, width, height, targetWidth, targetHeight) : Rect{0, 0, width, height};
  // Alpha is not kept, as in the window's own buffer: reads give 1.
  bool made = false;
  for (const GLenum colorFormat : {kRgb8, kRgba8}) {
    made = MakeBuffers(frame, width * scale, height * scale, samples, colorFormat, depthFormat) &&
           MakePresentSteps(frame, width, height, scale, colorFormat) &&
           (!covering || MakeBars(frame, targetWidth, targetHeight, colorFormat));
    if (made) break;
    DeleteAll(frame);
  }
  if (!made) {
    LogMessage("Option: the offscreen frame of %dx%d ignored (the driver's framebuffer is incomplete)\n", width * scale,
               height * scale);
    frame.api.bindFramebuffer(kFramebuffer, 0);
    return;
  }
  if (samples > 0 && frame.samples != gSamplesLogged) {
    LogMessage("Option: msaa = %d uses %d samples\n", wantedSamples, frame.samples);
    gSamplesLogged = frame.samples;
  }
  frame.api.bindFramebuffer(kFramebuffer, frame.draw.framebuffer);
  // Lines stay one mode pixel wide.
  if (scale > 1) glLineWidth(static_cast<GLfloat>(scale));
  gFrame = FrameState{scale, true, scale == 1 && frame.samples == 0, false, width, height};
}

void ReleaseFrame() {
  if (gFrame.offscreen) DeleteAll(gOffscreen);
  gOffscreen = Offscreen{};
  if (gScratch != nullptr) std::free(gScratch);
  gScratch = nullptr;
  gScratchBytes = 0;
  gFrame = FrameState{};
  gFrame.plainSwap = !Paced();
}

// ---- In place of GL calls -----------------------------------------------------------
void ScaledViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  const std::int64_t scale = gFrame.scale;
  glViewport(Saturate(x * scale), Saturate(y * scale), Saturate(width * scale), Saturate(height * scale));
}

void UnscaleViewport(GLint viewport[4]) {
  for (int i = 0; i < 4; ++i) viewport[i] /= gFrame.scale;
}

void ReadFramePixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels) {
  if (width <= 0 || height <= 0) return;
  const Offscreen &frame = gOffscreen;
  const int scale = gFrame.scale;
  const GLint frameX = x * scale;
  const GLint frameY = y * scale;
  const GLsizei frameWidth = width * scale;
  const GLsizei frameHeight = height * scale;
  if (frame.samples > 0) {
    // A multisampled buffer cannot be read: the rectangle is resolved into
    // the single-sampled copy, which is read instead.
    frame.api.bindFramebuffer(kDrawFramebuffer, frame.resolved.framebuffer);
    frame.api.blitFramebuffer(frameX, frameY, frameX + frameWidth, frameY + frameHeight, frameX, frameY, frameX + frameWidth,
                              frameY + frameHeight, format == GL_DEPTH_COMPONENT ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
    frame.api.bindFramebuffer(kReadFramebuffer, frame.resolved.framebuffer);
  }
  const std::size_t pixelBytes = static_cast<std::size_t>(Components(format) * TypeBytes(type));
  const std::size_t bytes = static_cast<std::size_t>(frameWidth) * static_cast<std::size_t>(frameHeight) * pixelBytes;
  if (scale == 1) {
    glReadPixels(x, y, width, height, format, type, pixels);
  } else if (std::uint8_t *scratch = pixelBytes != 0 ? Scratch(bytes) : nullptr) {
    glReadPixels(frameX, frameY, frameWidth, frameHeight, format, type, scratch);
    Reduce(scratch, pixels, width, height, format, type, scale);
  }
  if (frame.samples > 0) frame.api.bindFramebuffer(kFramebuffer, frame.draw.framebuffer);
}

void PresentFrame(platform::DeviceContext context) {
  const Offscreen &frame = gOffscreen;
  if (gFrame.offscreen) ShowFrame(frame);
  platform::SwapBuffers(context);
  if (gFrame.offscreen) frame.api.bindFramebuffer(kFramebuffer, frame.draw.framebuffer);
  const int rate = options::Display().maxFps;
  if (rate > 0) PaceFrame(1000000000 / rate);
}

// ---- Scaling ------------------------------------------------------------------------
Rect ShownRect(options::Scaling scaling, int width, int height, int targetWidth, int targetHeight) {
  const Rect all{0, 0, targetWidth, targetHeight};
  if (scaling == options::Scaling::kStretch || width <= 0 || height <= 0) return all;
  const auto centred = [&](int shownWidth, int shownHeight) {
    return Rect{(targetWidth - shownWidth) / 2, (targetHeight - shownHeight) / 2, shownWidth, shownHeight};
  };
  if (scaling == options::Scaling::kInteger) {
    const int multiple = std::min(targetWidth / width, targetHeight / height);
    if (multiple >= 1) return centred(multiple * width, multiple * height);
  }
  // The side that limits keeps the target's size; the other is rounded.
  const std::int64_t w = width, h = height, tw = targetWidth, th = targetHeight;
  if (tw * h <= th * w) return centred(targetWidth, static_cast<int>((2 * tw * h + w) / (2 * w)));
  return centred(static_cast<int>((2 * th * w + h) / (2 * h)), targetHeight);
}

}  // namespace present
