/* minimal.c - the smallest complete host of the Orvane OpenGL renderer.
 *
 * Loads the library by file name, opens a window of its own, sets the
 * 640x480 mode windowed, uploads a paletted and an RGBA texture, draws two
 * textured fans and a line for a few frames, reads the last frame back and
 * writes it as a binary PPM, then shuts down.
 *
 *   minimal [LIBRARY [OUTPUT.ppm]]    defaults: the library's file name
 *                                     (found by the system's search), minimal.ppm
 *
 * C99; X11 on Linux, Win32 on Windows. The library writes ogllog.txt into the
 * current directory. */
#include <stdio.h>
#include <string.h>

#include "orvane_gl.h"

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE Library;
static Library OpenLibrary(const char *name) { return LoadLibraryA(name); }
static void *Symbol(Library library, const char *name) {
  FARPROC proc = GetProcAddress(library, name);
  void *address;
  memcpy(&address, &proc, sizeof address);
  return address;
}
static void CloseLibrary(Library library) { FreeLibrary(library); }
/* No frame: the library gives a windowed mode an outer size of width + 4 by
 * height + 24, and a client area of at least the mode's size needs a frame
 * thinner than that or none. */
static OrvWindow OpenWindow(int width, int height) {
  WNDCLASSA windowClass = {0};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.lpszClassName = "OrvaneMinimal";
  RegisterClassA(&windowClass);
  return CreateWindowExA(0, "OrvaneMinimal", "minimal", WS_POPUP | WS_VISIBLE, 0, 0, width, height, NULL, NULL,
                         windowClass.hInstance, NULL);
}
static void PumpEvents(void) {
  MSG message;
  while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}
static void DestroyHostWindow(OrvWindow window) { DestroyWindow(window); }
#else
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
typedef void *Library;
static Display *display;
static Library OpenLibrary(const char *name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
static void *Symbol(Library library, const char *name) { return dlsym(library, name); }
static void CloseLibrary(Library library) { dlclose(library); }
/* An X11 window's visual fixes its GL configuration, where Windows gives the
 * format closest to the library's request (RGBA, double-buffered, 16 depth
 * bits, no stencil): the visual of GLX's closest configuration renders with
 * the depth buffer Windows would give. The default visual when there is none. */
static Visual *ClosestVisual(int *depth) {
  static const int request[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                                GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True, GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 0, None};
  int count = 0;
  GLXFBConfig *configs = glXChooseFBConfig(display, DefaultScreen(display), request, &count);
  XVisualInfo *info = count > 0 ? glXGetVisualFromFBConfig(display, configs[0]) : NULL;
  Visual *visual = info != NULL ? info->visual : DefaultVisual(display, DefaultScreen(display));
  *depth = info != NULL ? info->depth : DefaultDepth(display, DefaultScreen(display));
  if (info != NULL) XFree(info);
  if (configs != NULL) XFree(configs);
  return visual;
}
/* The library opens its own connection to DISPLAY: the window must exist on
 * the server (mapped, and the request queue flushed) before the mode is set. */
static OrvWindow OpenWindow(int width, int height) {
  XEvent event;
  Window window;
  XSetWindowAttributes attributes = {0};
  Visual *visual;
  int depth = 0;
  if ((display = XOpenDisplay(NULL)) == NULL) return 0;
  visual = ClosestVisual(&depth);
  attributes.colormap = XCreateColormap(display, DefaultRootWindow(display), visual, AllocNone);
  window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, (unsigned)width, (unsigned)height, 0, depth,
                         InputOutput, visual, CWColormap | CWBorderPixel | CWBackPixel, &attributes);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  do XNextEvent(display, &event); while (event.type != MapNotify);
  XSync(display, False);
  return window;
}
static void PumpEvents(void) {
  XEvent event;
  while (XPending(display)) XNextEvent(display, &event);
}
static void DestroyHostWindow(OrvWindow window) {
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}
#endif

/* Every export, resolved by its name on this platform. */
#define DECLARE(name, argBytes) name##Proc name;
static struct { ORV_EXPORT_LIST(DECLARE) } orv;

static int Resolve(Library library) {
  int ok = 1;
  void *address;
#define RESOLVE(name, argBytes)                                      \
  address = Symbol(library, ORV_EXPORT_NAME(name, argBytes));        \
  memcpy(&orv.name, &address, sizeof orv.name);                      \
  ok &= address != NULL;
  ORV_EXPORT_LIST(RESOLVE)
  return ok;
}

enum { WIDTH = 640, HEIGHT = 480, FRAMES = 3 };
static uint8_t checks[64 * 64];        /* palette indices 1 and 2 in squares of 8 */
static uint8_t stripes[32 * 32 * 4];   /* RGBA: rows 0-15 blue, 16-31 green */
static uint16_t frame[WIDTH * HEIGHT]; /* ReadRect's RGB565 pixels, top row first */

/* A quad as a fan at z = 1; s runs left to right, t bottom to top. */
static void Quad(PolyVertex *v, float left, float bottom, float right, float top) {
  const PolyVertex corners[4] = {{left, bottom, 0, 1, 0, 0}, {right, bottom, 0, 1, 1, 0},
                                 {right, top, 0, 1, 1, 1},   {left, top, 0, 1, 0, 1}};
  memcpy(v, corners, sizeof corners);
}

static int Fail(const char *message, const char *detail) {
  fprintf(stderr, "minimal: %s%s\n", message, detail);
  return 1;
}

static int WritePpm(const char *path) {
  FILE *file = fopen(path, "wb");
  int i;
  if (file == NULL) return 0;
  fprintf(file, "P6\n%d %d\n255\n", WIDTH, HEIGHT);
  for (i = 0; i < WIDTH * HEIGHT; ++i) {
    const unsigned p = frame[i], r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    const unsigned char rgb[3] = {(unsigned char)(r << 3 | r >> 2), (unsigned char)(g << 2 | g >> 4),
                                  (unsigned char)(b << 3 | b >> 2)};
    fwrite(rgb, 1, 3, file);
  }
  return fclose(file) == 0;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : ORV_LIBRARY_FILE_NAME, *output = argc > 2 ? argv[2] : "minimal.ppm";
  static PaletteEntry palette[256];
  const GammaRecord gamma = {127, 127, 127}; /* 127: colours unchanged */
  const ClearColorRecord background = {0.0f, 0.0f, 0.25f, 1.0f};
  const PolyVertex from = {-1.0f, 0.9f, 0, 0, 0, 0}, to = {1.0f, 0.9f, 0, 0, 0, 0};
  TextureRecord paletted = {0}, rgba = {0}; /* textureName 0: not cached yet */
  HostVideoRecord video = {0};
  ModeEntry *mode = NULL;
  PolyVertex left[4], right[4];
  int32_t count = 0, i, n;
  Library library = OpenLibrary(path);
  if (library == NULL || !Resolve(library)) return Fail("cannot load ", path);

  orv.Init(0);
  orv.GetModeList(&mode, &count);
  for (i = 1; i < count && mode != NULL && !(mode->width == WIDTH && mode->height == HEIGHT); ++i) mode = mode->next;
  if (mode == NULL || mode->width != WIDTH || mode->height != HEIGHT) return Fail("no 640x480 mode", "");
  if ((video.window = OpenWindow(WIDTH, HEIGHT)) == 0) return Fail("cannot open a window", "");
  video.width = WIDTH;
  video.height = HEIGHT;
  video.windowed = 1;
  video.bytesPerPixel = mode->bytesPerPixel;
  if (mode->setMode(&video) != 1) return Fail("the mode set failed; see ogllog.txt", "");

  palette[1].red = 255;
  palette[1].alpha = 255; /* index 1 red, index 2 yellow */
  palette[2].red = palette[2].green = palette[2].alpha = 255;
  orv.SetPalette(palette, &gamma);
  for (n = 0; n < 64 * 64; ++n) checks[n] = (uint8_t)(1 + ((n % 64 / 8 + n / 64 / 8) & 1));
  for (n = 0; n < 32 * 32; ++n) stripes[4 * n + (n < 32 * 16 ? 2 : 1)] = stripes[4 * n + 3] = 255;
  paletted.format = TEX_PALETTED;
  paletted.data = checks;
  paletted.width = paletted.height = 64; /* powers of two, as OpenGL 1.1 needs */
  rgba.format = TEX_RGBA;
  rgba.data = stripes;
  rgba.width = rgba.height = 32;
  orv.SetSpecialState(SPECIAL_FILTER_MODE, FILTER_NEAREST);

  Quad(left, -0.9f, -0.8f, -0.1f, 0.8f);
  Quad(right, 0.1f, -0.8f, 0.9f, 0.8f);
  for (n = 0; n < FRAMES; ++n) {
    PumpEvents();
    orv.ClearBuffer(1, 1, &background);
    orv.SetTransform(NULL); /* the 2D view: x and y from -1 to 1 at z = 1 */
    orv.SetTexture(&paletted);
    orv.DrawPolygon(NULL, left, 4, BLEND_OPAQUE | DRAW_DEPTH_WRITE);
    orv.SetTexture(&rgba);
    orv.DrawPolygon(NULL, right, 4, BLEND_OPAQUE | DRAW_DEPTH_WRITE);
    orv.Draw2DLine(&from, &to, 0xFFFFFFFFu); /* y grows downwards: a white line near the bottom */
    if (n == FRAMES - 1) orv.ReadRect(0, 0, WIDTH, HEIGHT, 0, frame); /* the frame not yet presented */
    orv.FinishUpdate(0);
  }
  orv.Shutdown(); /* textures, context and display mode released; the records may go now */
  DestroyHostWindow(video.window);
  CloseLibrary(library);
  if (!WritePpm(output)) return Fail("cannot write ", output);
  printf("minimal: wrote %s\n", output);
  return 0;
}
