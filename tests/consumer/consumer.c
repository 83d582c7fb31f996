/* A host project outside this tree, as a host developer writes one against
 * the installed library: it opens its own X window, sets 640x480 windowed,
 * clears to blue, draws a red fan over the left half, reads two pixels back
 * and prints them as RGB565 ("left=f800 right=001f" when all went well).
 *
 *   orvane_consumer              the library linked (orvane_gl::orvane_gl, pkg-config)
 *   orvane_consumer_loaded PATH  the library loaded at run time (orvane_gl::headers)
 */
#include <stdio.h>
#include <X11/Xlib.h>

#include <orvane_gl.h>

#ifdef ORV_CONSUMER_LOADS
#include <dlfcn.h>
#endif

#define DECLARE(name, argBytes) name##Proc name;
struct Renderer {
  ORV_EXPORT_LIST(DECLARE)
};

static int Resolve(struct Renderer *r, const char *path) {
#ifdef ORV_CONSUMER_LOADS
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 0;
  }
#define RESOLVE(name, argBytes) \
  *(void **)&r->name = dlsym(lib, ORV_EXPORT_NAME(name, argBytes)); \
  if (r->name == NULL) return 0;
  ORV_EXPORT_LIST(RESOLVE)
#else
#define LINK(name, argBytes) r->name = name;
  (void)path;
  ORV_EXPORT_LIST(LINK)
#endif
  return 1;
}

static ModeEntry *FindMode(struct Renderer *r, int width, int height) {
  ModeEntry *mode = NULL;
  int32_t count = 0;
  r->GetModeList(&mode, &count);
  for (; mode != NULL; mode = mode->next)
    if (mode->width == width && mode->height == height) return mode;
  return NULL;
}

int main(int argc, char **argv) {
  struct Renderer r;
  Display *display = XOpenDisplay(NULL);
  if (display == NULL || !Resolve(&r, argc > 1 ? argv[1] : NULL)) {
    fprintf(stderr, "no X display or no library\n");
    return 2;
  }
  r.Init(0);
  ModeEntry *mode = FindMode(&r, 640, 480);
  if (mode == NULL) {
    fprintf(stderr, "no 640x480 mode\n");
    return 3;
  }
  /* The library's own connection must see the window: flush it first. */
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);

  HostVideoRecord video = {0};
  video.width = 640;
  video.height = 480;
  video.windowed = 1;
  video.bytesPerPixel = mode->bytesPerPixel;
  video.window = window;
  if (mode->setMode(&video) != 1) {
    fprintf(stderr, "setMode failed\n");
    return 4;
  }

  /* The plain view (z into the screen): a quad from far left to x = 0 at
   * depth 10 covers the left half of the window whatever the field of view. */
  ClearColorRecord blue = {0.0f, 0.0f, 1.0f, 1.0f};
  SurfaceRecord red = {0, 255, 0, 0, 255};
  PolyVertex quad[4] = {{-1000, -1000, 0, 10, 0, 0}, {0, -1000, 0, 10, 0, 0}, {0, 1000, 0, 10, 0, 0},
                        {-1000, 1000, 0, 10, 0, 0}};
  uint16_t left = 0, right = 0;
  r.ClearBuffer(1, 1, &blue);
  r.SetTransform(NULL);
  r.DrawPolygon(&red, quad, 4, BLEND_OPAQUE | DRAW_NO_DEPTH_TEST | DRAW_NO_TEXTURE | DRAW_MODULATE);
  r.ReadRect(160, 240, 1, 1, 0, &left);
  r.ReadRect(480, 240, 1, 1, 0, &right);
  r.FinishUpdate(0);
  r.Shutdown();
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  printf("left=%04x right=%04x\n", left, right);
  return 0;
}
