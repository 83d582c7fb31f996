/*
 * Stands between the code under test and the GL, GLU and GLX libraries: functions defined here
 * under the real names take the calls, note them as text and pass them on to the next definition
 * that the dynamic linker finds. Functions fetched by name are covered through
 * glXGetProcAddressARB, which hands out recording wrappers for the swap-interval calls and the
 * framebuffer object calls. A shared depth counter separates the caller's own calls from those
 * made inside a real function. Tests call Start, run the code and read the record; the override
 * and fault settings change chosen replies whether or not recording is on.
 */
#include "gl_recorder.h"

#include <dlfcn.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

namespace glrec {
namespace {
// Gates Add alone: with it off, calls are still forwarded, and overrides and faults still apply.
bool gRecording = false;
// Zero while no real function is running under a wrapper. Neither this counter nor the record is
// locked, so recorded calls are expected from one thread at a time.
int gDepth = 0;
// The three overrides keep the pointer and not a copy of the text, so the string must live as long
// as it is set. Null gives the driver's own answer back.
const char *gRendererOverride = nullptr;
const char *gExtensionsOverride = nullptr;
const char *gVersionOverride = nullptr;
GlxFault gGlxFault = GlxFault::kNone;
bool gSwapStandIn = false;
int gStandInInterval = -1;
bool gIntegerDepthFault = false;

// Built at first use, so a call recorded during another source file's static initialisation still
// finds a constructed vector.
std::vector<Call> &Record() {
  static std::vector<Call> calls;
  return calls;
}

// RTLD_NEXT starts the search after the object holding this code. A plain lookup by name could
// find the wrapper itself, which would then call itself without end. The result is never null,
// because a missing symbol ends the program.
void *Real(const char *name) {
  void *symbol = dlsym(RTLD_NEXT, name);
  // A test program that calls no GLU itself is linked without libGLU, and the
  // library brings it in only for its own (local) scope.
  if (symbol == nullptr) {
    // The handle is not closed, so libGLU stays loaded and the address found remains valid for
    // callers that keep it.
    if (void *glu = dlopen("libGLU.so.1", RTLD_NOW | RTLD_LOCAL)) symbol = dlsym(glu, name);
  }
  if (symbol == nullptr) {
    std::fprintf(stderr, "gl recorder: no real %s\n", name);
    std::abort();
  }
  return symbol;
}

// The attribute makes the compiler check the arguments against the format. Only the pointer's
// value is kept, not what it points to: a test that follows it later reads whatever the memory
// holds by then.
__attribute__((format(printf, 3, 4))) void Add(const char *name, const void *pointer, const char *format, ...) {
  if (!gRecording) return;
  // Longer argument text is cut to 511 characters; vsnprintf ends it with a zero either way.
  char args[512];
  va_list list;
  va_start(list, format);
  std::vsnprintf(args, sizeof args, format, list);
  va_end(list);
  // The depth is read here, so a wrapper has to call Add before it creates its Nested. The other
  // order would file the caller's own call one level down, where Calls and CallsNamed skip it.
  Record().push_back(Call{name, args, pointer, gDepth});
}

// Calls made while the real function runs are GLU's own, one level deeper.
struct Nested {
  // Tied to scope so that the depth drops again on every return path. In "return real(...)" the
  // real call finishes before the destructor runs, so the whole call counts as nested.
  Nested() { ++gDepth; }
  ~Nested() { --gDepth; }
};
}  // namespace

// Emptying the record also changes what a reference from AllCalls shows, and ends the validity of
// iterators into it.
void Start() {
  Record().clear();
  gRecording = true;
}
// The record stays readable after this, until the next Start.
void Stop() { gRecording = false; }
// The live record with nested calls included, not a copy; it goes on growing while recording is
// on.
const std::vector<Call> &AllCalls() { return Record(); }
// Copies of the top-level calls in order. A gluPerspective call gives one line here, even where
// the matrix calls GLU makes for it are in the record at depth 1.
std::vector<std::string> Calls() {
  std::vector<std::string> texts;
  for (const Call &call : Record())
    if (call.depth == 0) texts.push_back(call.Text());
  return texts;
}
std::vector<Call> CallsNamed(const std::string &name) {
  std::vector<Call> found;
  for (const Call &call : Record())
    if (call.depth == 0 && call.name == name) found.push_back(call);
  return found;
}
void SetRendererOverride(const char *text) { gRendererOverride = text; }
void SetExtensionsOverride(const char *text) { gExtensionsOverride = text; }
void SetIntegerDepthFault(bool on) { gIntegerDepthFault = on; }
void SetVersionOverride(const char *text) { gVersionOverride = text; }
void SetGlxFault(GlxFault fault) { gGlxFault = fault; }
// Switching in either direction forgets the last interval, so a test does not see one left by an
// earlier test.
void SetSwapControlStandIn(bool on) {
  gSwapStandIn = on;
  gStandInInterval = -1;
}
int StandInSwapInterval() { return gStandInInterval; }

}  // namespace glrec

using glrec::Add;
using glrec::Nested;
using glrec::Real;

// The static makes the lookup happen once per wrapper, at its first call. The type comes from the
// header's declaration of the same name, so a wrapper cannot forward with a mismatched signature.
// A function found nowhere aborts the program at that first call, even when a fault or an override
// would have answered it.
#define ORV_REAL(name) static const auto real = reinterpret_cast<decltype(&::name)>(Real(#name))

extern "C" {

// The query is recorded before an override is considered, so it appears in the record whichever
// answer is given. An overridden name does not reach the driver.
const GLubyte *glGetString(GLenum name) {
  ORV_REAL(glGetString);
  Add("glGetString", nullptr, "0x%X", name);
  if (name == GL_RENDERER && glrec::gRendererOverride != nullptr)
    return reinterpret_cast<const GLubyte *>(glrec::gRendererOverride);
  if (name == GL_EXTENSIONS && glrec::gExtensionsOverride != nullptr)
    return reinterpret_cast<const GLubyte *>(glrec::gExtensionsOverride);
  if (name == GL_VERSION && glrec::gVersionOverride != nullptr) return reinterpret_cast<const GLubyte *>(glrec::gVersionOverride);
  Nested n;
  return real(name);
}
// The pattern of the plain wrappers: find the real function, record at the caller's depth, then
// raise the depth and forward the arguments unchanged.
void glClear(GLbitfield mask) { ORV_REAL(glClear); Add("glClear", nullptr, "0x%X", mask); Nested n; real(mask); }
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
  ORV_REAL(glClearColor); Add("glClearColor", nullptr, "%g, %g, %g, %g", r, g, b, a); Nested n; real(r, g, b, a);
}
void glClearDepth(GLclampd depth) { ORV_REAL(glClearDepth); Add("glClearDepth", nullptr, "%g", depth); Nested n; real(depth); }
void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  ORV_REAL(glViewport); Add("glViewport", nullptr, "%d, %d, %d, %d", x, y, w, h); Nested n; real(x, y, w, h);
}
void glMatrixMode(GLenum mode) { ORV_REAL(glMatrixMode); Add("glMatrixMode", nullptr, "0x%X", mode); Nested n; real(mode); }
// Calls without arguments pass "%s" with an empty string, since Add needs a format and an empty
// one draws a compiler warning.
void glLoadIdentity(void) { ORV_REAL(glLoadIdentity); Add("glLoadIdentity", nullptr, "%s", ""); Nested n; real(); }
void glPushMatrix(void) { ORV_REAL(glPushMatrix); Add("glPushMatrix", nullptr, "%s", ""); Nested n; real(); }
void glPopMatrix(void) { ORV_REAL(glPopMatrix); Add("glPopMatrix", nullptr, "%s", ""); Nested n; real(); }
// The matrix is recorded by address alone; its values are not in the text.
void glMultMatrixf(const GLfloat *m) { ORV_REAL(glMultMatrixf); Add("glMultMatrixf", m, "%s", ""); Nested n; real(m); }
void glMultMatrixd(const GLdouble *m) { ORV_REAL(glMultMatrixd); Add("glMultMatrixd", m, "%s", ""); Nested n; real(m); }
void glScalef(GLfloat x, GLfloat y, GLfloat z) { ORV_REAL(glScalef); Add("glScalef", nullptr, "%g, %g, %g", x, y, z); Nested n; real(x, y, z); }
void glRotatef(GLfloat a, GLfloat x, GLfloat y, GLfloat z) {
  ORV_REAL(glRotatef); Add("glRotatef", nullptr, "%g, %g, %g, %g", a, x, y, z); Nested n; real(a, x, y, z);
}
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  ORV_REAL(glTranslatef); Add("glTranslatef", nullptr, "%g, %g, %g", x, y, z); Nested n; real(x, y, z);
}
// Recorded before the driver writes, so the text holds the name asked for and not the answer. The
// answer is reachable through the recorded pointer while the caller's storage lives.
void glGetIntegerv(GLenum name, GLint *out) { ORV_REAL(glGetIntegerv); Add("glGetIntegerv", out, "0x%X", name); Nested n; real(name, out); }
void glGetDoublev(GLenum name, GLdouble *out) { ORV_REAL(glGetDoublev); Add("glGetDoublev", out, "0x%X", name); Nested n; real(name, out); }
void glShadeModel(GLenum mode) { ORV_REAL(glShadeModel); Add("glShadeModel", nullptr, "0x%X", mode); Nested n; real(mode); }
void glEnable(GLenum cap) { ORV_REAL(glEnable); Add("glEnable", nullptr, "0x%X", cap); Nested n; real(cap); }
void glDisable(GLenum cap) { ORV_REAL(glDisable); Add("glDisable", nullptr, "0x%X", cap); Nested n; real(cap); }
void glTexEnvf(GLenum target, GLenum name, GLfloat value) {
  ORV_REAL(glTexEnvf); Add("glTexEnvf", nullptr, "0x%X, 0x%X, %g", target, name, value); Nested n; real(target, name, value);
}
void glAlphaFunc(GLenum func, GLclampf ref) { ORV_REAL(glAlphaFunc); Add("glAlphaFunc", nullptr, "0x%X, %g", func, ref); Nested n; real(func, ref); }
void glBlendFunc(GLenum s, GLenum d) { ORV_REAL(glBlendFunc); Add("glBlendFunc", nullptr, "0x%X, 0x%X", s, d); Nested n; real(s, d); }
void glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  ORV_REAL(glColorMask); Add("glColorMask", nullptr, "%d, %d, %d, %d", r, g, b, a); Nested n; real(r, g, b, a);
}
void glDepthMask(GLboolean flag) { ORV_REAL(glDepthMask); Add("glDepthMask", nullptr, "%d", flag); Nested n; real(flag); }
void glDepthRange(GLclampd zNear, GLclampd zFar) { ORV_REAL(glDepthRange); Add("glDepthRange", nullptr, "%g, %g", zNear, zFar); Nested n; real(zNear, zFar); }
void glDepthFunc(GLenum func) { ORV_REAL(glDepthFunc); Add("glDepthFunc", nullptr, "0x%X", func); Nested n; real(func); }
void glBindTexture(GLenum target, GLuint texture) {
  ORV_REAL(glBindTexture); Add("glBindTexture", nullptr, "0x%X, %u", target, texture); Nested n; real(target, texture);
}
void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border, GLenum format,
                  GLenum type, const GLvoid *pixels) {
  ORV_REAL(glTexImage2D);
  Add("glTexImage2D", pixels, "0x%X, %d, 0x%X, %d, %d, %d, 0x%X, 0x%X", target, level, internalFormat, w, h, border, format, type);
  Nested n;
  real(target, level, internalFormat, w, h, border, format, type, pixels);
}
void glTexParameterf(GLenum target, GLenum name, GLfloat value) {
  ORV_REAL(glTexParameterf); Add("glTexParameterf", nullptr, "0x%X, 0x%X, %g", target, name, value); Nested n; real(target, name, value);
}
void glDeleteTextures(GLsizei count, const GLuint *names) {
  ORV_REAL(glDeleteTextures);
  // The first name stands for the list: deleting 5, 6 and 7 gives "3, [5]". With a count of zero
  // the array is not read, so it may be null.
  Add("glDeleteTextures", names, "%d, [%u]", count, count > 0 ? names[0] : 0u);
  Nested n;
  real(count, names);
}
void glPolygonOffset(GLfloat factor, GLfloat units) { ORV_REAL(glPolygonOffset); Add("glPolygonOffset", nullptr, "%g, %g", factor, units); Nested n; real(factor, units); }
void glFogf(GLenum name, GLfloat value) { ORV_REAL(glFogf); Add("glFogf", nullptr, "0x%X, %g", name, value); Nested n; real(name, value); }
void glFogfv(GLenum name, const GLfloat *v) {
  // Four floats are read whatever the name is, so the caller's array must hold four even for a
  // parameter that uses fewer.
  ORV_REAL(glFogfv); Add("glFogfv", v, "0x%X, [%g, %g, %g, %g]", name, v[0], v[1], v[2], v[3]); Nested n; real(name, v);
}
void glColor4fv(const GLfloat *v) { ORV_REAL(glColor4fv); Add("glColor4fv", v, "%g, %g, %g, %g", v[0], v[1], v[2], v[3]); Nested n; real(v); }
void glBegin(GLenum mode) { ORV_REAL(glBegin); Add("glBegin", nullptr, "0x%X", mode); Nested n; real(mode); }
void glEnd(void) { ORV_REAL(glEnd); Add("glEnd", nullptr, "%s", ""); Nested n; real(); }
void glTexCoord2f(GLfloat s, GLfloat t) { ORV_REAL(glTexCoord2f); Add("glTexCoord2f", nullptr, "%g, %g", s, t); Nested n; real(s, t); }
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { ORV_REAL(glVertex3f); Add("glVertex3f", nullptr, "%g, %g, %g", x, y, z); Nested n; real(x, y, z); }
void glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid *pixels) {
  ORV_REAL(glReadPixels);
  Add("glReadPixels", pixels, "%d, %d, %d, %d, 0x%X, 0x%X", x, y, w, h, format, type);
  Nested n;
  real(x, y, w, h, format, type, pixels);
  // Rows of w values: the layout of the default pack state and of the
  // library's reads, which set no row length or skips.
  if (glrec::gIntegerDepthFault && format == GL_DEPTH_COMPONENT && type == GL_UNSIGNED_INT && w > 0 && h > 0) {
    // The fault works on the finished result: each 32-bit depth value is replaced by its
    // complement, so 0 reads as 0xFFFFFFFF and the nearest depth as the farthest. Reads in other
    // formats or types stay as the driver gave them.
    auto *values = static_cast<GLuint *>(pixels);
    // The product is taken as long, so that a large rectangle does not depend on the range of int.
    for (long i = 0; i < static_cast<long>(w) * h; ++i) values[i] = ~values[i];
  }
}
void glPixelStorei(GLenum name, GLint value) { ORV_REAL(glPixelStorei); Add("glPixelStorei", nullptr, "0x%X, %d", name, value); Nested n; real(name, value); }
void glFlush(void) { ORV_REAL(glFlush); Add("glFlush", nullptr, "%s", ""); Nested n; real(); }
void glFinish(void) { ORV_REAL(glFinish); Add("glFinish", nullptr, "%s", ""); Nested n; real(); }

void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
  ORV_REAL(gluPerspective); Add("gluPerspective", nullptr, "%g, %g, %g, %g", fovy, aspect, zNear, zFar); Nested n; real(fovy, aspect, zNear, zFar);
}
GLint gluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei w, GLsizei h, GLenum format, GLenum type, const void *data) {
  ORV_REAL(gluBuild2DMipmaps);
  Add("gluBuild2DMipmaps", data, "0x%X, 0x%X, %d, %d, 0x%X, 0x%X", target, internalFormat, w, h, format, type);
  Nested n;
  return real(target, internalFormat, w, h, format, type, data);
}
GLint gluProject(GLdouble objX, GLdouble objY, GLdouble objZ, const GLdouble *model, const GLdouble *proj, const GLint *view,
                 GLdouble *winX, GLdouble *winY, GLdouble *winZ) {
  ORV_REAL(gluProject);
  // The matrices and the viewport are left out of the text, so a test sees only the point that was
  // projected.
  Add("gluProject", nullptr, "%g, %g, %g", objX, objY, objZ);
  Nested n;
  return real(objX, objY, objZ, model, proj, view, winX, winY, winZ);
}
GLXContext glXCreateNewContext(Display *display, GLXFBConfig config, int renderType, GLXContext share, Bool direct) {
  ORV_REAL(glXCreateNewContext);
  Add("glXCreateNewContext", nullptr, "0x%X, %d", renderType, direct);
  // The attempt is in the record, but the driver is not asked, so no context exists that would
  // need destroying.
  if (glrec::gGlxFault == glrec::GlxFault::kCreateContext) return nullptr;
  Nested n;
  return real(display, config, renderType, share, direct);
}
Bool glXMakeContextCurrent(Display *display, GLXDrawable draw, GLXDrawable read, GLXContext context) {
  ORV_REAL(glXMakeContextCurrent);
  // The text says whether a context was given, not its address, so it compares equal from run to
  // run. The address is in the pointer field.
  Add("glXMakeContextCurrent", context, "%s", context != nullptr ? "context" : "none");
  // Releasing the current context still goes through under this fault, so clean-up after the
  // failed call works as usual.
  if (context != nullptr && glrec::gGlxFault == glrec::GlxFault::kMakeCurrent) return False;
  Nested n;
  return real(display, draw, read, context);
}
void glXDestroyContext(Display *display, GLXContext context) {
  ORV_REAL(glXDestroyContext); Add("glXDestroyContext", context, "%s", ""); Nested n; real(display, context);
}
void glGetFloatv(GLenum name, GLfloat *out) { ORV_REAL(glGetFloatv); Add("glGetFloatv", out, "0x%X", name); Nested n; real(name, out); }
const char *glXQueryExtensionsString(Display *display, int screen) {
  ORV_REAL(glXQueryExtensionsString);
  Add("glXQueryExtensionsString", nullptr, "%s", "");
  Nested n;
  const char *real_list = real(display, screen);
  if (!glrec::gSwapStandIn) return real_list;
  static std::string list;
  // The spaces on both sides keep the added name a word of its own, whether or not the driver's
  // list ends in a space. A null list counts as empty.
  list = std::string(real_list != nullptr ? real_list : "") + " GLX_MESA_swap_control ";
  return list.c_str();
}
}  // extern "C"

namespace {
// The swap-interval entry points, recorded like the others when the library
// looks them up; each forwards to the driver's.
using SwapIntervalMesa = int (*)(unsigned);
using SwapIntervalExt = void (*)(Display *, GLXDrawable, int);
SwapIntervalMesa gRealSwapIntervalMesa = nullptr;
SwapIntervalExt gRealSwapIntervalExt = nullptr;
int RecordedSwapIntervalMesa(unsigned interval) {
  Add("glXSwapIntervalMESA", nullptr, "%u", interval);
  if (glrec::gSwapStandIn) {
    glrec::gStandInInterval = static_cast<int>(interval);
    return 0;
  }
  Nested n;
  return gRealSwapIntervalMesa(interval);
}
void RecordedSwapIntervalExt(Display *display, GLXDrawable drawable, int interval) {
  Add("glXSwapIntervalEXT", nullptr, "%d", interval);
  Nested n;
  gRealSwapIntervalExt(display, drawable, interval);
}

// Object makers and deleters, by the name the library asked for (the EXT
// names are recorded under the core ones).
using MakeObjects = void (*)(GLsizei, GLuint *);
using DeleteObjects = void (*)(GLsizei, const GLuint *);
// One row per name the library may ask for. The real pointer is null until that name is looked up,
// and core and EXT names have separate rows because the driver may answer them with different
// functions.
struct ObjectEntry {
  const char *name;
  const char *recorded;
  bool deletes;
  void *real;
};
// A row's position is the index of its wrapper in kObjectWrappers. Rows must not be reordered or
// added without keeping that table in step.
ObjectEntry gObjectEntries[] = {
    {"glGenFramebuffers", "glGenFramebuffers", false, nullptr},     {"glGenFramebuffersEXT", "glGenFramebuffers", false, nullptr},
    {"glDeleteFramebuffers", "glDeleteFramebuffers", true, nullptr}, {"glDeleteFramebuffersEXT", "glDeleteFramebuffers", true, nullptr},
    {"glGenRenderbuffers", "glGenRenderbuffers", false, nullptr},   {"glGenRenderbuffersEXT", "glGenRenderbuffers", false, nullptr},
    {"glDeleteRenderbuffers", "glDeleteRenderbuffers", true, nullptr}, {"glDeleteRenderbuffersEXT", "glDeleteRenderbuffers", true, nullptr},
};
// GL's signature has no room to say which function was meant, so the row number is built into the
// type: each index gives a separate function with an address of its own.
template <int kIndex>
void RecordedObjects(GLsizei count, GLuint *names) {
  ObjectEntry &entry = gObjectEntries[kIndex];
  if (entry.deletes) {
    // Deletion is recorded before the call, as in the plain wrappers, because the names are
    // already filled in.
    Add(entry.recorded, names, "%d, [%u]", count, count > 0 ? names[0] : 0u);
    Nested n;
    reinterpret_cast<DeleteObjects>(entry.real)(count, names);
  } else {
    {
      // Names are made first and recorded afterwards, when the array is filled. The inner braces
      // end Nested before Add runs; without them the call would be recorded one level too deep and
      // be missing from Calls.
      Nested n;
      reinterpret_cast<MakeObjects>(entry.real)(count, names);
    }
    Add(entry.recorded, names, "%d", count);
  }
}
// Entry i must be RecordedObjects<i>, because glXGetProcAddressARB uses one index for this table
// and for gObjectEntries.
constexpr void (*kObjectWrappers[])(GLsizei, GLuint *) = {RecordedObjects<0>, RecordedObjects<1>, RecordedObjects<2>, RecordedObjects<3>,
                                                         RecordedObjects<4>, RecordedObjects<5>, RecordedObjects<6>, RecordedObjects<7>};
}  // namespace

extern "C" {
// The lookup itself is recorded with the name asked for. Names without a wrapper get the driver's
// pointer back, so later calls through such a pointer do not appear in the record.
__GLXextFuncPtr glXGetProcAddressARB(const GLubyte *name) {
  ORV_REAL(glXGetProcAddressARB);
  const std::string text = reinterpret_cast<const char *>(name);
  Add("glXGetProcAddressARB", nullptr, "%s", text.c_str());
  Nested n;
  __GLXextFuncPtr found = real(name);
  if ((found != nullptr || glrec::gSwapStandIn) && text == "glXSwapIntervalMESA") {
    gRealSwapIntervalMesa = reinterpret_cast<SwapIntervalMesa>(found);
    return reinterpret_cast<__GLXextFuncPtr>(RecordedSwapIntervalMesa);
  }
  // A null result skips the table, so a function the driver lacks stays missing for the library
  // too.
  for (std::size_t i = 0; found != nullptr && i < std::size(gObjectEntries); ++i) {
    if (text != gObjectEntries[i].name) continue;
    // Stored before the wrapper is returned, so the wrapper has its target by the time it can be
    // called.
    gObjectEntries[i].real = reinterpret_cast<void *>(found);
    return reinterpret_cast<__GLXextFuncPtr>(kObjectWrappers[i]);
  }
  if (found != nullptr && text == "glXSwapIntervalEXT") {
    gRealSwapIntervalExt = reinterpret_cast<SwapIntervalExt>(found);
    return reinterpret_cast<__GLXextFuncPtr>(RecordedSwapIntervalExt);
  }
  return found;
}
void glXSwapBuffers(Display *display, GLXDrawable drawable) {
  ORV_REAL(glXSwapBuffers); Add("glXSwapBuffers", nullptr, "%s", ""); Nested n; real(display, drawable);
}

}  // extern "C"
