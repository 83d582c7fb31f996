// The operations the library needs from the operating system and the window
// system. The rest of the library calls only these; each binding (X11/GLX/POSIX
// in platform/linux, Win32/GDI/WGL/kernel32 in platform/win32) implements all
// of them with the results stated here, so the code above is the same on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "orvane_gl.h"

namespace platform {

// ---- Handles ------------------------------------------------------------------
// Opaque values of the window system. A null value means "none".
using WindowHandle = OrvWindow;
using DeviceContext = void *;
using GlContext = void *;

// A file handle; kInvalidFile when closed (INVALID_HANDLE_VALUE on Windows).
using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

// ---- Loader -------------------------------------------------------------------
// The binding's load hook calls driver::ProcessAttach() and its unload hook
// driver::ProcessDetach(). Where the loader can refuse a library (Windows) a
// failed attach refuses the load; elsewhere the library stays loaded, refused.

// ---- Events for the log ----------------------------------------------------------
// What a binding has to tell that no result carries (the Linux restore helper
// missing, refused or stopped) goes, as one finished line, to the writer that
// the driver sets at load; before that, nowhere.
using EventWriter = void (*)(const char *line);
inline EventWriter gEventWriter = nullptr;
inline void SetEventWriter(EventWriter writer) { gEventWriter = writer; }
inline void ReportEvent(const char *line) {
  if (gEventWriter != nullptr) gEventWriter(line);
}

// ---- Log file -----------------------------------------------------------------
// Creates (truncates) the log for exclusive use by this process: no link is
// followed, the handle is not inherited, and a file already held by another
// process is neither opened nor emptied. kInvalidFile on failure.
FileHandle CreateLogFile(const char *name);
// One write of `length` bytes at the end of the file; the result is ignored.
void WriteLogFile(FileHandle file, const char *bytes, std::size_t length);
void CloseLogFile(FileHandle file);
// One line on the process's standard error, for failures that have no log.
void ReportLoadFailure(const char *message);

// ---- Option file and environment -----------------------------------------------
enum class FileRead { kRead, kMissing, kNotAFile, kTooLarge, kFailed };
// Reads the whole of the regular file `name` into `buffer` when it holds at
// most `capacity` bytes, setting `length`. Never waits (a pipe or device of
// that name is kNotAFile) and never writes the file.
FileRead ReadWholeFile(const char *name, char *buffer, std::size_t capacity, std::size_t &length);
// The length of environment variable `name`'s value, -1 when it is not set;
// the value is copied into `buffer`, terminated, only when it is shorter than
// `capacity` (otherwise `buffer` is left empty).
long ReadEnvironment(const char *name, char *buffer, std::size_t capacity);

// ---- Memory ---------------------------------------------------------------------
// How many of the `bytes` from `address` can be read now without a break,
// found without touching them (a page that cannot be read ends the count, it
// is not faulted on). Asked only by the debug mode, so it may take system
// calls.
std::size_t ReadableBytes(const void *address, std::size_t bytes);

// ---- Clock ----------------------------------------------------------------------
// Wall-clock milliseconds counted from the library's load.
std::int32_t ClockMilliseconds();
// A monotonic microsecond clock, 64 bits wide, from an arbitrary start.
std::int64_t ClockMicroseconds();

// ---- Output file and background worker (capture) ---------------------------------
// Why an output file could not be created or written, in words every build
// logs the same.
enum class FileError { kNone, kNotFound, kDenied, kFull, kNotAFile, kLinked, kInUse, kOther };
// Creates (truncates) `path` for writing, not inherited by child processes,
// as the log is made: never through a symbolic link or into a file with a
// second name (POSIX) nor into a file that another process holds, and
// truncated only once it is held.
// kInvalidFile with `error` set on failure.
FileHandle CreateOutputFile(const char *path, FileError &error);
// Writes all `length` bytes, retrying short writes; false with `error` set
// when the system refuses some of them.
bool WriteOutputFile(FileHandle file, const void *bytes, std::size_t length, FileError &error);
void CloseOutputFile(FileHandle file);

// One thread of the library's own, with the lock and the wake-up it shares
// with the thread that feeds it. There is at most one worker at a time.
// False when the thread cannot be started.
bool StartWorker(void (*run)(void *), void *argument);
// Called outside the load and unload hooks before the worker is needed:
// the Win32 binding makes its thread here, once, and waits for its start
// (StartWorker runs in the load hook); the POSIX one at StartWorker. False
// when there is no worker.
bool BeginWorker();
// Waits until `run` has returned. `unloading`: called from the unload hook
// while the process goes on, where Windows lets a thread return but not end
// (its end waits for the loader's lock, which the hook holds): the Win32
// binding then waits for `run` to return and ends the thread itself.
void JoinWorker(bool unloading);
// False when no worker runs in this process, in particular in a child the
// host forked: only the forking thread lives on in it.
bool WorkerInThisProcess();
void LockWorker();
void UnlockWorker();
// With the lock held: releases it until WakeWorker (or a spurious wake-up),
// then holds it again.
void WaitWorker();
// Wakes every thread in WaitWorker.
void WakeWorker();
// A monotonic clock of the finest resolution the system has, in
// nanoseconds from an origin of its own; for pacing frames.
std::int64_t MonotonicNanoseconds();
// Sleeps for about `nanoseconds` (a positive value): never much longer than
// asked beyond the system's timer granularity, possibly a little shorter.
void SleepNanoseconds(std::int64_t nanoseconds);
// How much later than asked a sleep may wake: a wait that must end on time
// sleeps until this long before its end and spins the rest. (Windows sleeps
// in whole ticks of its timer.)
#if defined(_WIN32)
inline constexpr std::int64_t kSleepLatenessNanoseconds = 2000000;
#else
inline constexpr std::int64_t kSleepLatenessNanoseconds = 250000;
#endif

// ---- Desktop ----------------------------------------------------------------------
// Bits per pixel of the desktop (GetDC(null) + GetDeviceCaps(BITSPIXEL) +
// ReleaseDC); 0 when the query fails.
int DesktopBitsPerPixel();

// Size of the desktop: the mode the display runs as the user set it, also
// while the library has switched it. False when it cannot be found.
bool DesktopSize(int &width, int &height);

// ---- Display mode -----------------------------------------------------------------
struct DisplayModeRequest {
  int bitsPerPixel;
  int width;
  int height;
};
// ChangeDisplaySettingsA(request, CDS_TEST): true when the display can run it.
bool TestDisplayMode(const DisplayModeRequest &request);
// ChangeDisplaySettingsA(request, CDS_FULLSCREEN): true when the display now
// runs in that mode; the switch is temporary.
bool SwitchDisplayMode(const DisplayModeRequest &request);
// ChangeDisplaySettingsA(null, CDS_FULLSCREEN): back to the user's mode.
// The X11 binding returns to the mode in force before the first switch, does
// nothing while no switch is in force, and also restores at unload and at
// normal process exit, since an XRandR switch would outlive the process.
void RestoreDisplayMode();

// ---- Window -----------------------------------------------------------------------
// SetWindowLongA(GWL_STYLE, WS_POPUP | WS_VISIBLE): a visible window without frame.
void SetFullscreenStyle(WindowHandle window);
// SetWindowPos to (0, 0) for a client area of width x height. `framed` is the
// windowed case, where the Win32 binding gives the documented outer size
// (+4, +24); the X11 binding sizes the client area exactly.
void PlaceWindow(WindowHandle window, int width, int height, bool framed);
// Whether the handle names a window that exists now (IsWindow). Asked only
// by the debug mode, so it may take a round trip to the window system.
bool WindowExists(WindowHandle window);
// How the debug mode says what is wrong with a window that WindowExists does
// not find ("a window that <this>").
extern const char kMissingWindow[];

// Full screen on the desktop, without a mode switch: the window covers the
// monitor it is shown on, without frame and above other windows, and
// `width` x `height` is the area it now covers. The first cover keeps the
// window's size, place and style; a cover of another window gives the first
// one back first. False when the window or the screen cannot be reached.
// (X11: the EWMH full-screen state where a window manager offers it, an
// override-redirect window of the screen's size where none runs; Win32: a
// topmost popup window over the monitor.)
bool CoverScreen(WindowHandle window, int &width, int &height);
// Gives the covering window its kept size, place and style back; nothing
// while no window covers the screen. The X11 binding also does it at unload
// and at normal process exit.
void UncoverScreen();

// The largest client area a window can be given exactly and the GL can
// render into: the window system's bound on window sizes and the GL's
// viewport, texture and renderbuffer limits, asked once of a context the
// binding makes for itself (away from the host's window, with whatever
// context was current made current again). Only the window system's bound
// when no such context can be made.
struct DrawableLimit {
  int width;
  int height;
};
DrawableLimit LargestDrawable();
// The smallest side a windowed mode may ask for: an X11 window has at least
// one pixel each way, while a Win32 window takes 0 (its outer size keeps the
// frame, and the GL's viewport is then empty).
int SmallestWindowedSide();

// ---- Device context and pixel format ------------------------------------------------
// GetDC(window); null when the window cannot be reached.
DeviceContext GetWindowContext(WindowHandle window);
// ReleaseDC(window, context).
void ReleaseWindowContext(WindowHandle window, DeviceContext context);

struct PixelFormatRequest {
  int colorBits;    // always 32 as the library asks
  int depthBits;
  int stencilBits;
};
// ChoosePixelFormat: index of the closest double-buffered RGBA window format; 0 none.
int ChoosePixelFormat(DeviceContext context, const PixelFormatRequest &request);
// SetPixelFormat: true when the window now has that format.
bool SetPixelFormat(DeviceContext context, int format, const PixelFormatRequest &request);

// ---- GL context -----------------------------------------------------------------------
GlContext CreateGlContext(DeviceContext context);           // null on failure
bool MakeGlContextCurrent(DeviceContext context, GlContext gl); // gl null: none current
void DeleteGlContext(GlContext gl);
void SwapBuffers(DeviceContext context);
// Sets the swap interval (0: no wait for the vertical blank, 1: one) of the
// context current on `context` through the window system's swap-control
// extension; false when the driver has none.
bool SetSwapInterval(DeviceContext context, int interval);

// The address of an entry point of a GL version above 1.1 or of an
// extension (glXGetProcAddressARB / wglGetProcAddress), for the context
// current on this thread; null where the driver has none. Only names the
// context reports (its version or extension list) may be used.
using GlProc = void (*)();
GlProc GlProcAddress(const char *name);

// Whether the blank-separated extension list `list` (may be null) names
// `name` exactly, not as the start of a longer name.
inline bool ListsExtension(const char *list, const char *name) {
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(name);
  for (const char *at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
    const bool starts = at == list || at[-1] == ' ';
    if (starts && (at[length] == ' ' || at[length] == '\0')) return true;
  }
  return false;
}

// The window's client size as the window system last reported it to this
// process, found without waiting for the window system. The GL's buffers for
// the window may still have an earlier size (until it takes the new one up,
// at a swap for instance); pixels outside this size are not the window's.
// False when no context is current on the window or the window is gone.
bool DrawableSize(DeviceContext context, int &width, int &height);

}  // namespace platform
