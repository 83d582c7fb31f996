// A host session with the players' display options, for the tests of the
// offscreen frame on every build: the shipped library loaded by name in a
// fresh directory holding the options as orvane_gl.ini, a real window, a
// mode set, and the host's own view of the GL (its entry points beyond 1.1,
// the frame it reads with calls of its own).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_records.h"
#include "library.h"
#include "platform/gl.h"
#include "temp_dir.h"
#include "x_window.h"  // and, on Linux, GLX

namespace orvtest {

// GL names a host uses beside the library's.
inline constexpr GLenum kFramebufferTarget = 0x8D40;
inline constexpr GLenum kReadFramebufferTarget = 0x8CA8;
inline constexpr GLenum kFramebufferBinding = 0x8CA6;
inline constexpr GLenum kReadFramebufferBinding = 0x8CAA;
inline constexpr GLenum kRenderbufferTarget = 0x8D41;
inline constexpr GLenum kRenderbufferWidth = 0x8D42;
inline constexpr GLenum kRenderbufferHeight = 0x8D43;
inline constexpr GLenum kRenderbufferSamplesQuery = 0x8CAB;
inline constexpr GLenum kMaxSamplesQuery = 0x8D57;
inline constexpr GLenum kColorAttachment0 = 0x8CE0;
inline constexpr GLenum kAttachmentObjectName = 0x8CD1;

template <typename Proc>
Proc GlEntry(const char *name) {
#if defined(_WIN32)
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
#else
  return reinterpret_cast<Proc>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
#endif
}

// The framebuffer the GL draws into now: 0 is the window's own.
inline GLint BoundFramebuffer() {
  GLint name = -1;
  glGetIntegerv(kFramebufferBinding, &name);
  return name;
}

inline int MaxSamples() {
  GLint samples = 0;
  glGetIntegerv(kMaxSamplesQuery, &samples);
  return samples;
}

// The size and samples of the colour buffer of the bound framebuffer.
struct FrameBufferInfo {
  GLint width = 0, height = 0, samples = -1;
};
inline FrameBufferInfo BoundColorBuffer() {
  using GetAttachment = void(APIENTRY *)(GLenum, GLenum, GLenum, GLint *);
  using BindRenderbuffer = void(APIENTRY *)(GLenum, GLuint);
  using GetRenderbuffer = void(APIENTRY *)(GLenum, GLenum, GLint *);
  const auto attachment = GlEntry<GetAttachment>("glGetFramebufferAttachmentParameteriv");
  const auto bind = GlEntry<BindRenderbuffer>("glBindRenderbuffer");
  const auto get = GlEntry<GetRenderbuffer>("glGetRenderbufferParameteriv");
  FrameBufferInfo info;
  GLint name = 0;
  attachment(kFramebufferTarget, kColorAttachment0, kAttachmentObjectName, &name);
  bind(kRenderbufferTarget, static_cast<GLuint>(name));
  get(kRenderbufferTarget, kRenderbufferWidth, &info.width);
  get(kRenderbufferTarget, kRenderbufferHeight, &info.height);
  get(kRenderbufferTarget, kRenderbufferSamplesQuery, &info.samples);
  bind(kRenderbufferTarget, 0);
  return info;
}

// RGB565 channels, widened to 8 bits' scale for comparisons.
struct Rgb565 {
  int r, g, b;
};
inline Rgb565 Channels(std::uint16_t pixel) { return {(pixel >> 11) << 3, ((pixel >> 5) & 0x3F) << 2, (pixel & 0x1F) << 3}; }

// A windowed (or full-screen) session of width x height with `options` as the
// option file.
class FrameSession {
 public:
  FrameSession(const std::string &options, int width = 640, int height = 480, bool windowed = true)
      : width_(width), height_(height) {
    WriteFile(dir_.File("orvane_gl.ini"), options);
    window_ = std::make_unique<TestWindow>(width, height);
    if (!window_->ok() || !lib.Load()) return;
    lib.Init(0);
    ModeEntry *first = nullptr;
    std::int32_t count = 0;
    lib.GetModeList(&first, &count);
    for (ModeEntry *entry = first; entry != nullptr; entry = entry->next)
      if (entry->width == width && entry->height == height) mode_ = entry;
    if (mode_ == nullptr) mode_ = first;
    if (mode_ != nullptr) ok_ = SetMode(width, height, windowed) == 1;
  }
  ~FrameSession() { End(); }
  FrameSession(const FrameSession &) = delete;
  FrameSession &operator=(const FrameSession &) = delete;

  bool ok() const { return ok_; }
  TestWindow &window() { return *window_; }
  const ScopedTempDir &dir() const { return dir_; }

  std::int32_t SetMode(int width, int height, bool windowed) {
    width_ = width;
    height_ = height;
    video_ = VideoRecord(window_->window(), width, height, windowed, mode_->bytesPerPixel);
    return mode_->setMode(&video_);
  }
  // Shutdown and unload; the log can then be read on every build.
  void End() {
    if (lib.handle == nullptr) return;
    lib.Shutdown();
    lib.Unload();
  }
  std::vector<std::string> Log() {
    End();
    return LogLines(dir_);
  }

  std::vector<std::uint16_t> Read(int x, int y, int width, int height) {
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xDEAD);
    lib.ReadRect(x, y, width, height, 0, pixels.data());
    return pixels;
  }
  std::vector<std::uint16_t> ReadAll() { return Read(0, 0, width_, height_); }

  void Clear(float r, float g, float b) {
    const ClearColorRecord color{r, g, b, 1.0f};
    lib.ClearBuffer(1, 1, &color);
  }
  // An untextured polygon in window pixels of the mode (origin bottom-left)
  // at depth z, without a camera: the 2D view maps x and y of -z..z onto the
  // viewport.
  void Polygon(const std::vector<std::array<double, 2>> &points, std::array<std::uint8_t, 4> rgba, float z = 1.0f,
               DrawFlags flags = DRAW_DEPTH_WRITE | DRAW_MODULATE | DRAW_NO_TEXTURE) {
    std::vector<PolyVertex> vertices;
    for (const auto &p : points)
      vertices.push_back({static_cast<float>((p[0] - width_ / 2.0) / (width_ / 2.0) * z), static_cast<float>((p[1] - height_ / 2.0) / (height_ / 2.0) * z),
                          0, z, 0, 0});
    const SurfaceRecord surface{0, rgba[0], rgba[1], rgba[2], rgba[3]};
    lib.DrawPolygon(&surface, vertices.data(), static_cast<std::uint32_t>(vertices.size()), flags);
  }

  Library lib;

 private:
  ScopedTempDir dir_;
  std::unique_ptr<TestWindow> window_;
  ModeEntry *mode_ = nullptr;
  HostVideoRecord video_{};
  int width_;
  int height_;
  bool ok_ = false;
};

}  // namespace orvtest
