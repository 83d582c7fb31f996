// X11/GLX binding of the window and context operations. The device context is
// the library's own connection to DISPLAY together with the host's window and
// the GLX configuration chosen for it; there is only ever one.
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

#include "platform/linux/x_connection.h"
#include "platform/platform.h"

namespace platform {

namespace x11 {

int ScreenBitsPerPixel(Display *display) {
  const int depth = DefaultDepth(display, DefaultScreen(display));
  int count = 0;
  XPixmapFormatValues *formats = XListPixmapFormats(display, &count);
  int bits = 0;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  if (formats != nullptr) XFree(formats);
  return bits;
}

// ---- Device context ---------------------------------------------------------
namespace {
struct DeviceRecord {
  Display *display = nullptr;
  Window window = 0;
  VisualID visual = 0;
  int screen = 0;
  int windowClass = 0;
  GLXFBConfig config = nullptr;
  // The window's size as the server last reported it while a context is
  // current on it (0 x 0 while none is, or once the window is destroyed),
  // kept up to date from the window's structure events on the library's own
  // connection.
  int drawableWidth = 0;
  int drawableHeight = 0;
  // When the connection was last read (Xlib's next request number and the
  // coarse clock in milliseconds): see ConnectionMayHaveNews.
  unsigned long readUpTo = 0;
  long long readAt = 0;
};
DeviceRecord gDevice;

// The pixel format a window was given last, so that a device context opened
// again later for the same window can find its configuration again: on the
// window system the library was written for, the format belongs to the window.
struct WindowFormat {
  Window window = 0;
  PixelFormatRequest request = {};
};
WindowFormat gWindowFormat;
}  // namespace

Display *DeviceDisplay() { return gDevice.display; }

Connection::Connection() : display_(gDevice.display), owned_(false) {
  if (display_ != nullptr) return;
  display_ = OpenConnection();
  owned_ = display_ != nullptr;
}

Connection::~Connection() {
  if (owned_) XCloseDisplay(display_);
}

namespace {
DeviceRecord *Device(DeviceContext context) {
  auto *device = static_cast<DeviceRecord *>(context);
  return device == &gDevice && device->display != nullptr ? device : nullptr;
}

// The device while its server is there: nothing new is made on a connection
// whose server is gone.
DeviceRecord *LiveDevice(DeviceContext context) {
  DeviceRecord *device = Device(context);
  return device != nullptr && !ConnectionLost(device->display) ? device : nullptr;
}

// The configurations that fit the request, best first (GLX's own order). The
// array is Xlib's; the caller frees it.
GLXFBConfig *MatchingConfigs(const DeviceRecord &device, const PixelFormatRequest &request, int &count) {
  const int attributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT,        GLX_DOUBLEBUFFER,  True,
                            GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,    GLX_X_RENDERABLE,  True,
                            GLX_DEPTH_SIZE,  request.depthBits,   GLX_STENCIL_SIZE,  request.stencilBits,
                            None};
  count = 0;
  return glXChooseFBConfig(device.display, device.screen, attributes, &count);
}

VisualID ConfigVisual(Display *display, GLXFBConfig config) {
  int visual = 0;
  if (glXGetFBConfigAttrib(display, config, GLX_VISUAL_ID, &visual) != Success) return 0;
  return static_cast<VisualID>(visual);
}

// 1-based position of the first fitting configuration that renders into the
// window's own visual; 0 when there is none.
int WindowConfigIndex(const DeviceRecord &device, const PixelFormatRequest &request, GLXFBConfig *found) {
  if (device.windowClass != InputOutput) return 0;
  int count = 0;
  GLXFBConfig *configs = MatchingConfigs(device, request, count);
  int index = 0;
  for (int i = 0; i < count && index == 0; ++i) {
    if (ConfigVisual(device.display, configs[i]) != device.visual) continue;
    index = i + 1;
    if (found != nullptr) *found = configs[i];
  }
  if (configs != nullptr) XFree(configs);
  return index;
}
// Takes in every event Xlib has queued on the connection, without reading
// the socket: the window's structure events give its size or mark it gone.
// The connection is the library's own and nobody waits for its other events
// (GLX's are handled when Xlib converts them), so those are dropped: one left
// in the queue would keep Xlib from reading the socket at the next look.
void TakeQueuedEvents(DeviceRecord &device) {
  XEvent event;
  while (XEventsQueued(device.display, QueuedAlready) > 0) {
    XNextEvent(device.display, &event);
    if (event.xany.window != device.window) continue;
    if (event.type == ConfigureNotify) {
      device.drawableWidth = event.xconfigure.width;
      device.drawableHeight = event.xconfigure.height;
    } else if (event.type == DestroyNotify && !event.xany.send_event) {  // another client's claim proves nothing
      device.drawableWidth = 0;
      device.drawableHeight = 0;
      NoteDrawableGone();
    }
  }
}

// The window's size when a context becomes current on it, and from then on
// its structure events (the library's own selection, beside the host's).
void StartDrawableTracking(DeviceRecord &device) {
  XWindowAttributes attributes{};
  ErrorTrap trap(device.display);
  XSelectInput(device.display, device.window, StructureNotifyMask);
  if (XGetWindowAttributes(device.display, device.window, &attributes) == 0 || trap.Failed()) return;
  device.drawableWidth = attributes.width;
  device.drawableHeight = attributes.height;
}

long long CoarseMilliseconds() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads what the server has sent on the connection, without waiting. Xlib
// reads the socket only while its queue is empty, so the queue is emptied
// first.
void ReadConnection(DeviceRecord &device) {
  TakeQueuedEvents(device);
  XEventsQueued(device.display, QueuedAfterReading);
  device.readUpTo = NextRequest(device.display);
  device.readAt = CoarseMilliseconds();
}

// Whether the server may have sent something since the connection was last
// read, asked without a read through Xlib (about 1 us; a poll of the socket
// costs a fifth of that). Events wait on the socket, or came in with the
// reply to a request Xlib made since. A GL that reads the connection through
// xcb alone (some drivers do whenever they take new buffers for the window,
// which can happen between swaps) leaves what it read in xcb's buffer, where
// neither shows it: the first look 50 ms after the last read reads anyway,
// so such an event goes unseen for 50 ms at most.
constexpr long long kLongestUnreadMilliseconds = 50;

bool ConnectionMayHaveNews(const DeviceRecord &device) {
  if (NextRequest(device.display) != device.readUpTo) return true;
  if (CoarseMilliseconds() - device.readAt >= kLongestUnreadMilliseconds) return true;
  pollfd socket{ConnectionNumber(device.display), POLLIN, 0};
  return poll(&socket, 1, 0) != 0;
}

// True once the host has destroyed the device's window. From then on no
// context is current, so that every GL call of the library is a no-op
// instead of work on a drawable that no longer exists (which Mesa's readback
// does not survive), until a context is made current on a live window.
// `reading` takes in what the server has sent meanwhile, without waiting.
bool WindowGone(DeviceRecord &device, bool reading) {
  if (!DrawableGone()) {
    if (reading) ReadConnection(device);
    TakeQueuedEvents(device);
    if (!DrawableGone()) return false;
  }
  device.drawableWidth = 0;
  device.drawableHeight = 0;
  if (glXGetCurrentContext() != nullptr) {
    ErrorTrap trap(device.display);
    glXMakeContextCurrent(device.display, None, None, nullptr);
  }
  return true;
}
}  // namespace

}  // namespace x11

using x11::Connection;
using x11::ErrorTrap;

int DesktopBitsPerPixel() {
  x11::IoErrorScope ioErrors;
  Display *display = x11::OpenConnection();
  if (display == nullptr) return 0;
  const int bits = x11::ScreenBitsPerPixel(display);
  XCloseDisplay(display);
  return bits;
}

// ---- Window -----------------------------------------------------------------
void SetFullscreenStyle(WindowHandle window) {
  Connection connection;
  Display *display = connection.display();
  if (display == nullptr || window == 0) return;
  // The Motif window-manager hints: flags = decorations given, decorations = none.
  const long hints[5] = {2, 0, 0, 0, 0};
  ErrorTrap trap(display);
  const Atom property = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, window, property, property, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(hints), 5);
  XMapWindow(display, window);
}

void PlaceWindow(WindowHandle window, int width, int height, bool) {
  Connection connection;
  Display *display = connection.display();
  if (display == nullptr || window == 0 || width <= 0 || height <= 0) return;
  ErrorTrap trap(display);
  XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

// The server knows no such window: the host destroyed it, or has not sent its
// creation yet (Xlib buffers requests until the host flushes its connection).
const char kMissingWindow[] =
    "the X server does not know (destroyed, or not yet sent: XSync after creating and mapping it; GetDC() then fails)";

bool WindowExists(WindowHandle window) {
  Connection connection;
  Display *display = connection.display();
  if (display == nullptr || window == 0) return false;
  ErrorTrap trap(display);
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 && !trap.Failed();
}

// ---- Device context and pixel format ------------------------------------------
DeviceContext GetWindowContext(WindowHandle window) {
  x11::DeviceRecord &device = x11::gDevice;
  if (device.display != nullptr || window == 0) return nullptr;
  x11::IoErrorScope ioErrors;
  Display *display = x11::OpenConnection();
  if (display == nullptr) return nullptr;
  XWindowAttributes attributes{};
  bool reached = false;
  {
    ErrorTrap trap(display);
    reached = XGetWindowAttributes(display, window, &attributes) != 0 && !trap.Failed();
  }
  if (!reached || attributes.visual == nullptr) {
    XCloseDisplay(display);
    return nullptr;
  }
  device = x11::DeviceRecord{display, window, XVisualIDFromVisual(attributes.visual), XScreenNumberOfScreen(attributes.screen),
                             attributes.c_class, nullptr};
  int glxErrorBase = -1;
  int glxEventBase = 0;
  if (!glXQueryExtension(display, &glxErrorBase, &glxEventBase)) glxErrorBase = -1;
  x11::HookErrors(display);
  x11::WatchDrawable(display, window, glxErrorBase);
  return &device;
}

void ReleaseWindowContext(WindowHandle, DeviceContext context) {
  x11::DeviceRecord *device = x11::Device(context);
  if (device == nullptr) return;
  x11::IoErrorScope ioErrors;
  x11::StopWatching();
  XCloseDisplay(device->display);
  *device = x11::DeviceRecord{};
}

int ChoosePixelFormat(DeviceContext context, const PixelFormatRequest &request) {
  x11::DeviceRecord *device = x11::LiveDevice(context);
  if (device == nullptr) return 0;
  ErrorTrap trap(device->display);
  return x11::WindowConfigIndex(*device, request, nullptr);
}

bool SetPixelFormat(DeviceContext context, int format, const PixelFormatRequest &request) {
  x11::DeviceRecord *device = x11::LiveDevice(context);
  if (device == nullptr || format <= 0) return false;
  ErrorTrap trap(device->display);
  int count = 0;
  GLXFBConfig *configs = x11::MatchingConfigs(*device, request, count);
  GLXFBConfig chosen = format <= count ? configs[format - 1] : nullptr;
  if (configs != nullptr) XFree(configs);
  // A window's visual is fixed when it is created: only a configuration of
  // that visual can be the window's pixel format.
  if (chosen == nullptr || device->windowClass != InputOutput || x11::ConfigVisual(device->display, chosen) != device->visual)
    return false;
  device->config = chosen;
  x11::gWindowFormat = x11::WindowFormat{device->window, request};
  return true;
}

// ---- GL context -------------------------------------------------------------------
GlContext CreateGlContext(DeviceContext context) {
  x11::DeviceRecord *device = x11::LiveDevice(context);
  if (device == nullptr) return nullptr;
  ErrorTrap trap(device->display);
  // A connection opened after the format was set finds the window's
  // configuration again; a window that never got a format has none.
  if (device->config == nullptr && x11::gWindowFormat.window == device->window)
    x11::WindowConfigIndex(*device, x11::gWindowFormat.request, &device->config);
  if (device->config == nullptr) return nullptr;
  GLXContext gl = glXCreateNewContext(device->display, device->config, GLX_RGBA_TYPE, nullptr, True);
  if (gl != nullptr && trap.Failed()) {
    glXDestroyContext(device->display, gl);
    gl = nullptr;
  }
  return gl;
}

bool MakeGlContextCurrent(DeviceContext context, GlContext gl) {
  x11::DeviceRecord *device = gl != nullptr ? x11::LiveDevice(context) : x11::Device(context);
  if (device == nullptr) return false;
  device->drawableWidth = 0;
  device->drawableHeight = 0;
  bool current = false;
  {
    ErrorTrap trap(device->display);
    if (gl == nullptr) return glXMakeContextCurrent(device->display, None, None, nullptr) != False && !trap.Failed();
    // Whatever the server said of an earlier window of this id (a host that
    // started over may get the id of its lost window again) is taken in now:
    // once the context is current, the window of that id is there.
    XSync(device->display, False);
    x11::TakeQueuedEvents(*device);
    current = glXMakeContextCurrent(device->display, device->window, device->window, static_cast<GLXContext>(gl)) != False &&
              !trap.Failed();
  }
  if (current) {
    x11::NoteDrawableThere();
    x11::StartDrawableTracking(*device);
  }
  return current;
}

bool DrawableSize(DeviceContext context, int &width, int &height) {
  x11::DeviceRecord *device = x11::Device(context);
  if (device == nullptr || device->drawableWidth == 0) return false;
  x11::IoErrorScope ioErrors;
  // The library asks here before it reads (once for a batch of depth
  // reads): a window that is gone is noticed before the GL reads from it.
  if (x11::WindowGone(*device, x11::ConnectionMayHaveNews(*device))) return false;
  width = device->drawableWidth;
  height = device->drawableHeight;
  return width > 0 && height > 0;
}

void DeleteGlContext(GlContext gl) {
  // A context lives on the device context's connection; once that is closed
  // the server has already freed it.
  Display *display = x11::gDevice.display;
  if (gl == nullptr || display == nullptr) return;
  ErrorTrap trap(display);
  glXDestroyContext(display, static_cast<GLXContext>(gl));
}

void SwapBuffers(DeviceContext context) {
  x11::DeviceRecord *device = x11::Device(context);
  x11::IoErrorScope ioErrors;
  // The connection's errors are the library's at any time, so the swap
  // needs no round trip to the server of its own.
  if (device == nullptr || x11::WindowGone(*device, false)) return;
  glXSwapBuffers(device->display, device->window);
  // After a swap Mesa asks the server for the window's size at the next
  // drawing, and goes on with sizes it never received when the window is gone
  // by then (which corrupts memory). An empty clear has it ask now, while the
  // window is known to exist, rather than at whatever the host draws next,
  // perhaps after destroying its window; until the next swap this Mesa asks
  // the server nothing more. The question was due anyway: no round trip is
  // added. The connection is read before and after it: a driver that asks
  // through xcb alone can leave events that came with the answer in xcb's
  // buffer, where Xlib would not see them until the next read. So a size
  // known at a swap is as new as the server's at that moment.
  if (x11::WindowGone(*device, true)) return;
  glClear(0);
  x11::WindowGone(*device, true);
}

GlProc GlProcAddress(const char *name) {
  return reinterpret_cast<GlProc>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

// GLX_MESA_swap_control first, where the driver lists it: it acts on the
// drawable current on this thread, which SetMode has just made it, and tells
// when the driver cannot do it (Mesa's software rasteriser lists both
// extensions, takes the EXT call without a word and ignores it). Otherwise
// GLX_EXT_swap_control on the window, which reports nothing but X errors.
bool SetSwapInterval(DeviceContext context, int interval) {
  x11::DeviceRecord *device = x11::LiveDevice(context);
  if (device == nullptr) return false;
  x11::IoErrorScope ioErrors;
  const char *extensions = glXQueryExtensionsString(device->display, device->screen);
  ErrorTrap trap(device->display);
  if (ListsExtension(extensions, "GLX_MESA_swap_control")) {
    using SwapIntervalMesa = int (*)(unsigned);
    const auto set = reinterpret_cast<SwapIntervalMesa>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>("glXSwapIntervalMESA")));
    if (set != nullptr) return set(static_cast<unsigned>(interval)) == 0 && !trap.Failed();
  }
  if (ListsExtension(extensions, "GLX_EXT_swap_control")) {
    using SwapIntervalExt = void (*)(Display *, GLXDrawable, int);
    const auto set = reinterpret_cast<SwapIntervalExt>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>("glXSwapIntervalEXT")));
    if (set != nullptr) {
      set(device->display, device->window, interval);
      return !trap.Failed();
    }
  }
  return false;
}

}  // namespace platform
