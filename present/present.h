// Presenting frames, and what the rest of the library may call of it.
//
// Without the players' display options every frame is drawn into the
// window's back buffer and presented by a swap. With `fullscreen = desktop`
// (on a full-screen mode set), `render_scale` above 1 or `msaa`, where the
// context offers framebuffer objects and blits, every frame is drawn into an
// offscreen frame of the library's own, render_scale times the mode in each
// direction (multisampled with msaa), and FinishUpdate presents it by
// scaling it into the window. `max_fps` paces FinishUpdate on either path.
//
// The rest of the library draws and reads in mode pixels and calls the
// functions below in place of the GL or window-system call each names; on
// the default path each one is exactly that call, so the GL calls, the log
// and the pixels are those of a library without this folder.
#pragma once

#include <cstdint>

#include "driver/options.h"
#include "platform/gl.h"
#include "platform/platform.h"

namespace present {

struct FrameState {
  int scale = 1;           // frame pixels per mode pixel in each direction
  bool offscreen = false;  // the library draws into its own frame
  bool directReads = true; // reads go to the GL as they are (no scaling, no resolve)
  bool plainSwap = true;   // presenting is the swap alone (no frame, no frame cap)
  int width = 0;           // the mode's size, while offscreen
  int height = 0;
};
extern constinit FrameState gFrame;

// ---- Mode set ---------------------------------------------------------------------
// After the context is made current and before the viewport is set: makes
// the offscreen frame for a mode of width x height when an option asks for
// one, shown in a window of targetWidth x targetHeight (`covering`: the
// window covers the desktop, and the frame is scaled to it; otherwise it is
// shown in the window's lower-left width x height pixels, where the mode is
// drawn without it). Logs what it cannot give. Nothing at all without the
// options.
void MakeFrame(int width, int height, bool covering, int targetWidth, int targetHeight);
// Before the context is released: deletes the frame's GL objects (while a
// context is current; a lost window's die with its context).
void ReleaseFrame();

// ---- In place of GL calls -----------------------------------------------------------
void ScaledViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void UnscaleViewport(GLint viewport[4]);

// glViewport, in mode pixels.
inline void Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  if (gFrame.scale == 1) {
    glViewport(x, y, width, height);
  } else {
    ScaledViewport(x, y, width, height);
  }
}
// glGetIntegerv(GL_VIEWPORT), in mode pixels.
inline void GetViewport(GLint viewport[4]) {
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (gFrame.scale != 1) UnscaleViewport(viewport);
}

// platform::DrawableSize for what the library reads: the mode's size while
// the frame is offscreen (and the window still there).
inline bool FrameSize(platform::DeviceContext context, int &width, int &height) {
  if (!platform::DrawableSize(context, width, height)) return false;
  if (gFrame.offscreen) {
    width = gFrame.width;
    height = gFrame.height;
  }
  return true;
}

// glReadPixels of mode pixels inside FrameSize, with the pack state laying
// rows out tightly (as the library's reads set it). From a scaled frame
// each colour pixel is the average of the frame pixels it covers, and each
// depth pixel one fixed sample of them; a multisampled frame is resolved
// first. Formats of 1, 3 or 4 components of unsigned bytes, shorts, ints or
// floats.
void ReadFramePixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels);
inline void ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels) {
  if (gFrame.directReads) {
    glReadPixels(x, y, width, height, format, type, pixels);
  } else {
    ReadFramePixels(x, y, width, height, format, type, pixels);
  }
}

// platform::SwapBuffers at the end of a frame: an offscreen frame is scaled
// into the window first, and with max_fps the call returns no sooner than
// one frame period after the previous one returned.
void PresentFrame(platform::DeviceContext context);
inline void Present(platform::DeviceContext context) {
  if (gFrame.plainSwap) {
    platform::SwapBuffers(context);
  } else {
    PresentFrame(context);
  }
}

// ---- Scaling ------------------------------------------------------------------------
// Where a frame of width x height shows in a window of targetWidth x
// targetHeight (window pixels, origin bottom-left), for each `scaling`
// value: all of it (stretch), the largest rectangle of the frame's aspect
// (aspect) or the largest whole multiple of the frame (integer; the aspect
// rectangle where not even one fits), centred.
struct Rect {
  int x, y, width, height;
};
Rect ShownRect(options::Scaling scaling, int width, int height, int targetWidth, int targetHeight);

// ---- Frame cap ----------------------------------------------------------------------
// Waits until `period` nanoseconds after the previous call returned (by a
// sleep, then a short spin); the first call does not wait.
void PaceFrame(std::int64_t period);

}  // namespace present
