// Records the GL and GLU calls made in this process (by the library and by
// GLU on its behalf) while still forwarding each to the real entry point, so
// that rendering happens as usual. Linux test programs only: the entry points
// are defined by the test executable and exported from it.
#pragma once

#include <string>
#include <vector>

namespace glrec {

struct Call {
  std::string name;
  std::string args;
  const void *pointer = nullptr;  // the data or array pointer of the call, if any
  int depth = 0;                  // 0: made by the caller; 1 and up: made inside GLU
  std::string Text() const { return name + "(" + args + ")"; }
};

// Clears the record and starts recording.
void Start();
void Stop();
// Calls made directly (depth 0), as "glBindTexture(0xDE1, 2)".
std::vector<std::string> Calls();
// Every call, GLU's nested ones included.
const std::vector<Call> &AllCalls();
// Top-level calls whose name is `name`.
std::vector<Call> CallsNamed(const std::string &name);

// While set, glGetString(GL_RENDERER) returns this text instead of the driver's.
void SetRendererOverride(const char *text);
// While set, glGetString(GL_EXTENSIONS) returns this text instead of the driver's.
void SetExtensionsOverride(const char *text);
// While set, glGetString(GL_VERSION) returns this text instead of the driver's.
void SetVersionOverride(const char *text);

// While set, the driver's integer depth reads disagree with its float reads:
// every glReadPixels of GL_DEPTH_COMPONENT as GL_UNSIGNED_INT comes back
// with its values' bits inverted.
void SetIntegerDepthFault(bool on);

// While set, one GLX step fails as a driver reports it: glXCreateNewContext
// returns null, or glXMakeContextCurrent with a context returns False; the
// driver is not called for the failing step.
enum class GlxFault { kNone, kCreateContext, kMakeCurrent };
void SetGlxFault(GlxFault fault);

// The framebuffer and renderbuffer entry points that glXGetProcAddressARB
// hands out (core and EXT names) are recorded too, as "glGenFramebuffers(1)"
// and "glDeleteRenderbuffers(1, [5])"; the others of beyond GL 1.1 are not.

// While set, the driver seems to have GLX_MESA_swap_control even where it
// does not: glXQueryExtensionsString lists it, and the looked-up
// glXSwapIntervalMESA records its interval (as a real one is recorded), keeps
// it for StandInSwapInterval() and succeeds, without calling the driver.
void SetSwapControlStandIn(bool on);
int StandInSwapInterval();  // -1 until the stand-in is called

}  // namespace glrec
