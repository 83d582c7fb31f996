/*
 * orvane_gl.h - the host interface of the Orvane OpenGL renderer, and its
 * reference manual.
 *
 * The renderer is a dynamic library that draws a game engine's 3D and 2D
 * output with OpenGL 1.1: orvane_gl.dll (Windows, 32-bit x86 and 64-bit
 * x86-64; WGL) or liborvane_gl.so (Linux; X11 and GLX). The host loads it at run time,
 * resolves its 17 exports by name and drives everything through them. This
 * header declares the records, constants and exports; it needs only
 * <stddef.h> and <stdint.h>, and reads as C89 with <stdint.h>, C99, C11 or
 * C++. examples/minimal.c is a complete host of about 200 lines.
 *
 * ==== Call order ==========================================================
 *
 *  1. Load the library (dlopen / LoadLibraryA with ORV_LIBRARY_FILE_NAME or
 *     a path) in the directory where its log should go, and resolve the
 *     exports: ORV_EXPORT_LIST and ORV_EXPORT_NAME below do it in two lines.
 *     On 32-bit Windows the names are decorated ("_SetTexture@4"); on
 *     64-bit Windows and on Linux they are plain ("SetTexture").
 *  2. Init(0): writes the version line to the log. Optional; keeps no state.
 *  3. GetModeList(): the ModeEntry records, 320x200 up to 1024x768, all at
 *     the desktop's colour depth: eight, followed by any extra modes a
 *     player set outside the game (at most 32 in all).
 *  4. Create the window, fill a HostVideoRecord and call the setMode
 *     callback of the chosen entry. It returns 1 when the mode is set and a
 *     GL context is current on the calling thread; 0 otherwise (the log
 *     says why). Calling it again changes the mode; every texture is then
 *     uploaded again at its next use.
 *  5. Each frame: ClearBuffer, ClipRect and SetTransform for each view,
 *     SetTexture with DrawPolygon / DrawMD2, Draw2DLine for overlays,
 *     SetSpecialState for fog, tint, filters; ReadRect to grab the frame;
 *     FinishUpdate to present it.
 *  6. Shutdown(): releases the textures, the GL context and the window's
 *     device context and restores the display mode. The library stays
 *     loaded and may be given a mode again; unloading it closes the log.
 *
 * The library does not check this order (its debug mode does, see The
 * log). Every export except Init, GetModeList, GetTextureUsed, SetPalette,
 * ClearMipMapCache and Shutdown needs the GL context of a successful mode
 * set; before one, or after Shutdown, they make GL calls that go nowhere
 * (and change only the library's own record of the state).
 *
 * ==== Threads =============================================================
 *
 * The library has no thread, timer or lock of its own, except while a
 * player records a capture (`capture = FILE` in orvane_gl.ini, see the
 * README): then one thread of its own compresses and writes the calls; it
 * never calls the host or the GL, and the host's calls wait for it only
 * when its buffer is full and at Shutdown (on Windows also for its start,
 * once, at the first FinishUpdate). The mode set makes
 * the GL context current on the thread that calls setMode, and every later
 * call must come from that thread; calls from another thread have no
 * context to draw with. To move to another thread, call Shutdown on the
 * old one and set a mode on the new one. No export may run while another
 * runs.
 *
 * ==== The log =============================================================
 *
 * Loading the library creates (truncates) "ogllog.txt" in the current
 * directory and holds it exclusively until the library is unloaded: one
 * line per message, no timestamps. It names every step of a mode set, the
 * driver's vendor, renderer, version and extension strings, each failed
 * window-system call ("GetDC() FAILED", "SetPixelFormat() FAILED", ...),
 * bad texture formats and the frame statistics of each Shutdown
 * ("Nb frames: ...  ->  ... fps"). It is where failures show: only setMode
 * returns a result that can say "failed".
 *
 * When the log cannot be created (a read-only directory, or another
 * process that has the library loaded in the same directory holds it) the
 * Windows library refuses to load; the Linux library stays loaded but
 * refuses every mode: GetModeList hands out no entries, setMode returns 0,
 * and one line goes to standard error.
 *
 * Debug mode: with the environment variable ORVANE_GL_DEBUG set to 1 when
 * the library loads, the log also gets a "Debug: ..." line for host
 * mistakes that otherwise pass silently: a call that needs the GL context
 * before a successful mode set or after Shutdown, a call from another
 * thread than the mode set's, a null pointer where one is not allowed,
 * a mode set for a window that does not exist, a paletted texture before
 * any SetPalette, a TextureRecord with null data, a side of 0 or a side
 * that is not a power of two, a textureName that the cache does not hold
 * (a record not zeroed before its first use, or a copy of a cached one),
 * an unknown SetSpecialState id or filter mode, a mode set whose
 * bytesPerPixel is not the desktop's, a DrawPolygon of 1 or 2 vertices, a
 * faded polygon that cannot fade (see DRAW_OCCLUSION_FADE), a DrawMD2 list
 * that would read outside the host's memory (see DrawMD2), a second
 * Shutdown, and FinishUpdate or Shutdown after the window was destroyed.
 * On Linux a mode set for a window the X server does not know says so with
 * a hint to XSync: a window created on a connection that was not flushed is
 * unknown to the library's own connection. Each kind is logged
 * once between two mode sets, so a frame loop cannot flood the log. The
 * debug mode changes nothing else (but for a DrawMD2 list it finds bad,
 * which it does not draw); without it the log has none of these lines. Its
 * lines are the same whether faded polygons are batched or not.
 *
 * ==== The window ==========================================================
 *
 * The host creates the window and owns it; the library renders into it and
 * takes over its placement at every mode set:
 *  - Windowed (HostVideoRecord.windowed nonzero): the window is moved to
 *    (0, 0) and resized. On Linux its client area becomes exactly width x
 *    height. On Windows its outer size becomes width + 4 by height + 24, so
 *    a window whose frame is thicker than that has a client area smaller
 *    than the mode; a window without frame (WS_POPUP) has a larger one, and
 *    the library draws into its lower-left width x height pixels.
 *  - Full screen (windowed 0): the display is switched to the mode's size
 *    and depth (Windows: ChangeDisplaySettings; Linux: XRandR), the window
 *    loses its frame and covers the screen. The desktop's mode comes back
 *    at the next mode set, at Shutdown, and (Linux) when the library is
 *    unloaded or the process exits. A size the display does not offer makes
 *    setMode return 0.
 * Events: the library handles none of the window's events and needs none
 * delivered to render; the host runs its own event loop as for any window
 * (on Windows a message loop that dispatches the window's messages, or
 * Windows takes the window for hung; on X11 the events of the host's own
 * connection, which the library never reads). The library watches the
 * window's size and destruction itself (on X11 on a connection of its own).
 * On Linux the window is an X11 Window id on the display named by DISPLAY;
 * the library opens its own connection to it, so the window must exist on
 * the server before setMode: map it and XSync (or wait for MapNotify).
 * Its visual must allow a double-buffered RGBA GLX configuration with a
 * 16-bit depth buffer (the default visual of a TrueColor screen does). An
 * X11 window's visual fixes its configuration, while Windows gives the
 * closest format to the library's request (RGBA, double-buffered, 16 depth
 * bits, no stencil): a window created with the visual of the closest GLX
 * configuration (glXChooseFBConfig with those attributes, the first one's
 * visual) renders with the depth buffer it would get on Windows;
 * examples/minimal.c has a helper that does so. On
 * Windows it is an HWND of the calling process.
 *
 * ==== Conventions =========================================================
 *
 * Records. Every record below is a binary layout shared with the host:
 * 32-bit words, bytes and floats in a fixed order, little-endian. On 32-bit
 * Windows each record has exactly the word layout checked at the end of
 * this file; on 64-bit builds pointers and the window handle take 8 bytes
 * at their natural alignment, as a C compiler lays out the declaration.
 * Fields named host* or reserved* belong to the host unless their comment
 * says otherwise; the library neither reads nor writes them.
 *
 * Ownership. The host owns every record it passes. All are read during the
 * call only, except TextureRecord: SetTexture links it into the texture
 * cache through its own textureName and cacheNext fields, so it must stay
 * alive, in place, with those two fields untouched, until the next flush of
 * the cache (see SetTexture), and its texel data must be readable whenever
 * SetTexture may upload it again. The mode list and its name texts belong
 * to the library and stay readable while it is loaded.
 *
 * Null pointers. Every pointer argument may be null without harm; what a
 * null means is given with each export (mostly: nothing happens).
 *
 * Views and the camera. GL's axes are used throughout: x to the right, y
 * up, and the camera looking along -z. The projection is a perspective
 * with aspect ratio 1.0 whatever the viewport's shape, a vertical field of
 * view of 90 degrees until SPECIAL_FIELD_OF_VIEW sets another, far plane
 * 6000 (FAR_CLIP) and near plane 0.9 until ClipRect sets another, so the
 * viewport's x and y both span -1 to 1 at unit distance.
 *  - SetTransform(NULL) is the 2D view: a vertex (x, y, z) lands on the
 *    viewport at (x / z, y / z) (at the default field of view), so with
 *    z = 1 x and y run from -1 (left, bottom) to 1 (right, top). Draw 2D
 *    polygons at a z of 1.
 *  - SetTransform(&camera) is the 3D view. The host's world has x and y on
 *    the ground and z up: the record's x, y, z are the camera's position in
 *    those axes (the library applies y along GL's z axis and z along GL's
 *    y axis), angleY is the direction of view in degrees, 0 along +x and
 *    90 along +y (counter-clockwise seen from above), and angleX the pitch
 *    in degrees, positive looking up. The picture is stretched vertically
 *    by 1.6.
 *  - Draw2DLine negates y: it draws (x, -y) at z = 1, so its y grows
 *    downwards like a window's rows, while DrawPolygon takes GL's y, which
 *    grows upwards. Under SetTransform(NULL) a line from (-1, -1) to
 *    (1, 1) runs from the top-left corner to the bottom-right one.
 *  - ClipRect takes window pixels with the origin at the top-left corner
 *    and y growing downwards; ReadRect takes GL window coordinates, origin
 *    at the bottom-left, y growing upwards.
 *
 * Colours. A colour byte b means b / 255. Records hold colours as bytes in
 * memory order red, green, blue, alpha (SurfaceRecord, PaletteEntry) or as
 * floats from 0 to 1 (ClearColorRecord). Colours packed into one 32-bit
 * value come in three byte orders, written as hexadecimal values:
 *  - Draw2DLine's colour:  0xAABBGGRR  (red in bits 0-7, alpha in 24-31);
 *  - SPECIAL_TINT:         0x00BBGGRR  (red in bits 0-7; no alpha);
 *  - SPECIAL_FOG_COLOR:    0x00RRGGBB  (red in bits 16-23; no alpha).
 *
 * Units. Angles in degrees; fog density in millionths; GetTextureUsed in
 * bytes; sizes and rectangles in pixels (texels for textures).
 *
 * Textures. Sides should be powers of two: OpenGL 1.1 takes no others
 * (trilinear filtering builds mipmaps through GLU, which scales them).
 * Paletted textures take their colours from the last SetPalette; before
 * the first one every paletted texel is (0, 0, 0, 0). The library names
 * its GL textures itself, without asking the GL: 1 is the white texture,
 * and the host's textures get 2, 3, 4, ... in upload order since the last
 * flush. A host that makes GL textures of its own must not use those names.
 *
 * Faded polygons. A faded polygon reads a block of the depth buffer, and a
 * read waits for the GL to finish all drawing before it. So the library
 * keeps each faded polygon drawn without depth writes, and the DrawPolygon,
 * Draw2DLine, SetBlend and SetTexture (of a cached record) calls after it,
 * until a call that could change the depth buffer, reads or presents
 * pixels, or needs host data that lives only during the call: a DrawPolygon
 * or Draw2DLine with depth writes on, ClearBuffer, ReadRect, FinishUpdate,
 * a SetTexture that uploads, SetPalette, ClipRect, SetTransform,
 * SetSpecialState, ClearMipMapCache, DrawMD2, setMode, Shutdown, or a full
 * queue. That call reads the waiting blocks at once, issues the waiting
 * calls in their order and then does its own work (it flushes the queue).
 * Everything a host sees through the exports is as one call at a time: the
 * log, the results, the records, the pixels read back or presented (equal
 * to the GL's own invariance rules: a driver whose rasterisation depends on
 * where a read splits the drawing, as Mesa's softpipe's does, may round a
 * few blended pixels the other way). A host that makes GL calls of its own
 * on the library's context sees, after each call that flushes, the GL state
 * and pixels of one call at a time; after a call that waits, its drawing and
 * state changes may not have reached the GL yet. Such a host sets
 * ORVANE_GL_FADE_BATCH=0 in the environment before the library loads, to
 * turn the batching off. Calls from another thread than the mode set's are
 * never kept and never flush the queue.
 *
 * GL state. The library keeps its own record of the GL switches that the
 * draw-state word controls and never reads them back: a host that makes GL
 * calls of its own on the library's context must leave blending, alpha and
 * depth tests, depth writes, polygon offset, the texture environment and
 * the bound texture as it found them, and the matrix mode GL_MODELVIEW.
 * The library leaves no GL error pending: a value the GL would refuse (a
 * negative fog density or clip rectangle, a texture side beyond the GL's
 * largest) is not handed on, and the GL state stays as the refusal would
 * leave it.
 *
 * ==== The players' display ================================================
 *
 * A player may set options outside the game (orvane_gl.ini beside the log,
 * or ORVANE_GL_* variables; see the README) that change how frames reach
 * the screen; without them nothing below applies. With fullscreen =
 * desktop, a full-screen mode set does not switch the display: the window
 * covers the screen (any listed size succeeds) and gets its size, style and
 * place back at a windowed set and at Shutdown. With that option (full
 * screen), render_scale or msaa, the library draws into an offscreen frame
 * of its own, render_scale times the mode in each direction, kept bound as
 * the GL's framebuffer between calls, and FinishUpdate scales it into the
 * window before the swap. Every export still works in mode pixels: the
 * viewport read back, ClipRect, ReadRect (each pixel the mean of the frame
 * pixels it covers) and the occlusion fade are as at the mode's size. A host
 * that makes GL calls of its own draws into that frame too, in frame pixels
 * (its own glViewport or glReadPixels are not scaled); it must leave the
 * framebuffer binding and the line width as it found them, and the scissor
 * test off when it calls FinishUpdate (with msaa also at every export that
 * reads the frame: ReadRect and those that complete queued fades, whose
 * reads resolve the samples by a blit the scissor would cut). With max_fps,
 * FinishUpdate returns no sooner than one frame period after the previous
 * one returned.
 */
#ifndef ORVANE_GL_H
#define ORVANE_GL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The exports' calling convention: stdcall on 32-bit Windows (the library
 * removes the arguments), the platform's default elsewhere (x86-64 Windows
 * has one convention, which both keywords name). The mode-set callback is
 * cdecl. */
#if defined(_WIN32)
#define ORV_CALL __stdcall
#define ORV_CDECL __cdecl
#else
#define ORV_CALL
#define ORV_CDECL
#endif

/* The host window: an HWND on Windows, an X11 Window id on Linux (on the
 * display named by DISPLAY; the library opens its own connection to it). */
#if defined(_WIN32)
typedef void *OrvWindow;
#else
typedef unsigned long OrvWindow;
#endif

/* ---- Version ------------------------------------------------------------ */
/* The interface version, also written by Init: "... v1.31 RC1". */
#define ORV_VERSION_MAJOR 1
#define ORV_VERSION_MINOR 31

/* ---- Draw-state word (DrawFlags) ------------------------------------------ */
/* One 32-bit word says how a polygon is drawn (DrawPolygon, SetBlend). Bits
 * 0-5 are the blend mode; the others are switches. The library changes only
 * the GL state whose bits differ from the word it applied last, so an
 * unchanged word costs nothing. Bits outside these are kept and ignored.
 *
 * Blend modes (word & BLEND_MASK): source and destination factors, and the
 * alpha test, which discards fragments whose alpha is exactly 0. Bit 0x20
 * switches the alpha test for any value; every value not listed blends as
 * BLEND_OPAQUE. Blending itself stays on; opaque is a plain copy. */
typedef uint32_t DrawFlags;

#define BLEND_MASK 0x3Fu          /* blend-mode field, bits 0-5 */
#define BLEND_OPAQUE 0x00u        /* ONE, ZERO */
#define BLEND_ADDITIVE 0x04u      /* SRC_ALPHA, ONE */
#define BLEND_ALPHA_TEST 0x20u    /* inside the field: alpha test on */
#define BLEND_MASKED 0x21u        /* SRC_ALPHA, ZERO, alpha test */
#define BLEND_TRANSLUCENT 0x22u   /* SRC_ALPHA, ONE_MINUS_SRC_ALPHA, alpha test */
#define BLEND_OVER 0x28u          /* ONE, ONE_MINUS_SRC_ALPHA, alpha test */
#define BLEND_DARKEN 0x30u        /* ZERO, ONE_MINUS_SRC_COLOR, alpha test */
#define DRAW_DEPTH_WRITE 0x100u   /* depth writes on (off when clear) */
#define DRAW_NO_DEPTH_TEST 0x200u /* depth test off (on, LEQUAL, when clear) */
/* The colour buffer keeps its contents (factors ZERO, ONE). Turned off
 * again, the mode's factors come back only with BLEND_MASKED or with a
 * change of the blend mode; until then ZERO, ONE stay in force. */
#define DRAW_INVISIBLE 0x400u
/* Pulls polygons towards the viewer in the depth test (GL polygon offset,
 * factor and units -1), for decals drawn over a wall. */
#define DRAW_POLYGON_OFFSET 0x800u
/* Texture modulated by the surface colour (replace when clear). Only then
 * does DrawPolygon send the SurfaceRecord's colour. */
#define DRAW_MODULATE 0x1000u
#define DRAW_NO_TEXTURE 0x2000u   /* draw with the white texture */
/* DrawPolygon only: fade the polygon (a sprite) by how much of it the depth
 * buffer drawn so far hides; see DrawPolygon. The fade scales the alpha of
 * the polygon's own colour, so it needs DRAW_MODULATE and a SurfaceRecord:
 * without either the polygon is still dropped when hidden (or off the view)
 * but otherwise drawn unfaded, in the GL's current colour. It also needs at
 * least 3 vertices; fewer are drawn as they are. The debug mode reports a
 * faded polygon that cannot fade. */
#define DRAW_OCCLUSION_FADE 0x4000u
#define STATE_CHANGE_MASK 0x3F3Fu /* the bits that cause GL calls */

/* ---- Texture names -------------------------------------------------------- */
#define WHITE_TEXTURE_NAME 1u     /* opaque white, bound by DRAW_NO_TEXTURE */
#define FIRST_TEXTURE_NAME 2u     /* the first host texture after each flush */

/* ---- Texel formats (TextureRecord.format) and flags ----------------------- */
/* Host texels per format, rows one after another without padding, row 0
 * first (it lands at t = 0):
 *   TEX_PALETTED         1 byte: a palette index;
 *   TEX_RGBA             4 bytes: R, G, B, A, given to the GL as they are;
 *   TEX_LUMINANCE_ALPHA  2 bytes: L, A; kept as luminance and alpha, with
 *                        the alpha cleared outside a disc around the
 *                        texture's centre (of diameter sqrt(width * height):
 *                        the inscribed circle of a square texture);
 *   TEX_PALETTED_ALPHA   2 bytes: a palette index, then the alpha.
 * Any other code is logged ("SetTexture(bad format) %d") and the texture
 * gets whatever the conversion buffer holds. */
#define TEX_PALETTED 5
#define TEX_RGBA 6
#define TEX_LUMINANCE_ALPHA 13
#define TEX_PALETTED_ALPHA 14

#define TEX_WRAP_S 0x01u          /* repeat in s (clamp when clear) */
#define TEX_WRAP_T 0x02u          /* repeat in t (clamp when clear) */
/* Paletted formats: the index TRANSPARENT_INDEX gives (0, 0, 0, 0); with
 * TEX_PALETTED_ALPHA the host's alpha bytes are then ignored and the
 * palette's alpha is used. */
#define TEX_TRANSPARENT_INDEX 0x10u
#define TRANSPARENT_INDEX 247

/* ---- Special states (SetSpecialState ids) --------------------------------- */
/* Fog and polygon smoothing belong to the GL context: every mode set starts
 * with both off. Field of view, tint and filter mode are kept across mode
 * sets. Fog is GL's
 * exponential fog (factor e^(-density * distance)); until set, its density
 * is 1.0 and its colour black. */
#define SPECIAL_FOG_ENABLE 2u     /* value nonzero: fog on; 0: off */
#define SPECIAL_FOG_COLOR 3u      /* value 0x00RRGGBB */
#define SPECIAL_FOG_DENSITY 4u    /* value in millionths; negative ignored */
/* value in degrees: the vertical field of view of the normal projection,
 * loaded at once (also over a wide ClipRect) and by every later one. */
#define SPECIAL_FIELD_OF_VIEW 5u
#define SPECIAL_POLYGON_SMOOTH 6u /* value nonzero: GL polygon smoothing on */
/* value 0x00BBGGRR; nonzero (in any byte) switches it on: modulated
 * polygons take the mean of their colour and the tint. 0: off. */
#define SPECIAL_TINT 7u
/* value FILTER_*: the filters of textures uploaded from now on. Flushes the
 * texture cache (also for an unknown value, which keeps the filters). */
#define SPECIAL_FILTER_MODE 8u
/* value 0 clears the depth buffer alone and turns depth writes on in the
 * draw-state word; any other value does nothing. */
#define SPECIAL_DEPTH_CLEAR 77u

/*                                   magnification  minification */
#define FILTER_NEAREST 0                /* nearest  nearest */
#define FILTER_BILINEAR 1               /* linear   linear (the default) */
#define FILTER_TRILINEAR 2              /* linear   linear between mipmaps */
#define FILTER_MAG_LINEAR_MIN_NEAREST 3 /* linear   nearest */
#define FILTER_MAG_NEAREST_MIN_LINEAR 4 /* nearest  linear */

/* ---- Projection ----------------------------------------------------------- */
#define FAR_CLIP 6000.0           /* far plane of every projection */

/* ---- Records -------------------------------------------------------------- */
typedef struct HostVideoRecord HostVideoRecord;
typedef struct ModeEntry ModeEntry;

/* The mode-set callback, reached through ModeEntry.setMode (cdecl on
 * Windows). Sets the mode `video` asks for on video->window:
 *   - flushes the texture cache and releases the previous GL context
 *     (restoring the desktop's display mode if it was switched);
 *   - places the window (see The window) or switches the display;
 *   - takes the window's device context, sets its pixel format (RGBA,
 *     double-buffered, 16-bit depth) on the first mode set and whenever the
 *     colour depth changes, creates the GL context and makes it current on
 *     the calling thread;
 *   - sets the viewport to the whole mode, the normal projection, the 2D
 *     view, draw-state word DRAW_DEPTH_WRITE, the white texture, and clears
 *     the buffers; writes 0 to video->host1 and video->host7.
 * Returns 1 when all of it succeeded, 0 otherwise: a null record, a load
 * refused for want of a log, a full-screen size the display does not offer,
 * a size the window system cannot hold (a windowed side below 1 on Linux,
 * below 0 on Windows, which holds a window of no client area; or beyond the
 * largest window and viewport), or a failed window-system step
 * (logged). A full-screen size the display refuses logs one line after its
 * mode line ("SetMode(): 1600x900 32 bits not offered by the display"),
 * except the eight listed sizes, whose refusal logs the mode line alone.
 * After 0 there is no GL context until a later mode set succeeds.
 * A window named by a later record takes the place of the earlier one. */
typedef int32_t(ORV_CDECL *SetModeProc)(HostVideoRecord *video);

/* One display mode of the list GetModeList hands out: the eight sizes 320x200
 * to 1024x768, then any extra modes the player set outside the game (see the
 * README's player options), at most 32 entries in all. A host should walk
 * the list by `next` or the count rather than assume eight. */
struct ModeEntry {
  ModeEntry *next;       /* word 0: following entry, null in the last */
  char *name;            /* word 1: "WIDTHxHEIGHT", readable while loaded */
  int32_t width;         /* word 2 */
  int32_t height;        /* word 3 */
  int32_t rowBytes;      /* word 4: width * bytesPerPixel */
  int32_t bytesPerPixel; /* word 5: of the desktop */
  int32_t reserved6;     /* word 6: 0 */
  int32_t reserved7;     /* word 7: 0, never written */
  int32_t reserved8;     /* word 8: 0 */
  SetModeProc setMode;   /* word 9: the mode-set callback */
  int32_t reserved10;    /* word 10: 0 */
};

/* The host's video record; the library reads and writes only the named
 * words and does not keep the pointer. */
struct HostVideoRecord {
  int32_t host0;
  int32_t host1;         /* set to 0 by a successful mode set */
  int32_t host2;
  int32_t width;         /* word 3: the mode's width in pixels */
  int32_t height;        /* word 4: the mode's height in pixels */
  int32_t windowed;      /* word 5: 0 = full screen, other = windowed */
  int32_t host6;
  int32_t host7;         /* set to 0 by a successful mode set */
  int32_t host8;
  int32_t host9;
  int32_t host10;
  int32_t bytesPerPixel; /* word 11: colour bits are 8 times this (take the entry's) */
  OrvWindow window;      /* word 12: the window to render into */
};

/* ClearBuffer's colour, each channel 0.0 to 1.0 (clamped by the GL). */
typedef struct ClearColorRecord {
  float red;
  float green;
  float blue;
  float alpha;
} ClearColorRecord;

/* Camera (SetTransform) or model placement (DrawMD2); angles in degrees.
 * See Views and the camera above, and DrawMD2. */
typedef struct TransformRecord {
  float x;
  float y;
  float z;
  float angleX;
  float angleY;
} TransformRecord;

/* The host's texture descriptor. The library links it into its cache through
 * textureName and cacheNext: while textureName is nonzero the record must stay
 * alive and untouched in those two fields, until the next flush of the cache
 * (ClearMipMapCache, SetPalette, SPECIAL_FILTER_MODE, a mode set, Shutdown),
 * which sets textureName back to 0. */
typedef struct TextureRecord TextureRecord;
struct TextureRecord {
  uint32_t host0;          /* words 0-2: host-owned */
  uint32_t host1;
  uint32_t host2;
  int32_t format;          /* word 3: TEX_* */
  const void *data;        /* word 4: height rows of width texels */
  uint8_t flags;           /* word 5, byte 0: TEX_WRAP_S, TEX_WRAP_T, ... */
  uint8_t hostFlags[3];    /* word 5, bytes 1-3: host-owned */
  uint16_t height;         /* word 6, bytes 0-1 */
  uint16_t width;          /* word 6, bytes 2-3 */
  uint32_t textureName;    /* word 7: 0 before first use; library-owned after */
  uint32_t host8;          /* words 8-9: host-owned */
  uint32_t host9;
  TextureRecord *cacheNext; /* word 10: library-owned */
};

/* One colour of SetPalette's 256; bytes in memory order R, G, B, A. */
typedef struct PaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
} PaletteEntry;

/* Channel scales: s multiplies its channel by s / 127 (127 leaves it as it
 * is, 0 makes it black, above 127 brightens up to 255). Alpha is never
 * scaled. */
typedef struct GammaRecord {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
} GammaRecord;

/* A vertex of DrawPolygon (and an end point of Draw2DLine, which reads only
 * x and y), in the space of the current view (SetTransform). */
typedef struct PolyVertex {
  float x;
  float y;
  float reserved; /* host-owned */
  float z;
  float s;        /* texture coordinates, normalised: 0 to 1 spans the */
                  /* texture once (s across, t along the rows; row 0 at */
                  /* t = 0), beyond repeats or clamps by TEX_WRAP_S/T */
  float t;
} PolyVertex;

/* A polygon's colour, sent only with DRAW_MODULATE. */
typedef struct SurfaceRecord {
  uint32_t reserved; /* host-owned */
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
} SurfaceRecord;

/* One vertex of an MD2 animation frame, in model units. */
typedef struct ModelVertex {
  float x;
  float y;
  float z;
  uint32_t host[3];
} ModelVertex;

/* One animation frame of an MD2 model: the library reads only `vertices`. */
typedef struct ModelFrameRecord {
  uint32_t host[4];
  const ModelVertex *vertices;
} ModelFrameRecord;

/* An MD2 GL command list is a run of int32 counts (>0 strip, <0 fan, 0 end),
 * each followed by |count| of these entries. */
typedef struct Md2CommandVertex {
  float s;
  float t;
  int32_t vertexIndex;     /* index into the frame's vertices; not checked
                              (the debug mode checks it, see DrawMD2) */
} Md2CommandVertex;

/* ---- Exports ---------------------------------------------------------------- */

/* ClearBuffer: clears the colour and/or the depth buffer of the frame being
 * drawn (the whole window, whatever the viewport).
 *   clearColor  low 8 bits nonzero: clear the colour buffer, to `color`.
 *   clearDepth  low 8 bits nonzero: clear the depth buffer (to 1.0).
 *   color       the clear colour; may be null: the previous one stays.
 * Sets depth writes to match clearDepth in the draw-state word: a colour-
 * only clear leaves depth writes off for the polygons that follow, until a
 * word turns them on. */
void ORV_CALL ClearBuffer(uint32_t clearColor, uint32_t clearDepth, const ClearColorRecord *color);

/* ClearMipMapCache: flushes the texture cache: deletes every uploaded
 * texture and sets each cached record's textureName to 0, so that the next
 * SetTexture of each converts and uploads it again. After it the host may
 * free its records. Needs no context while the cache is empty. */
void ORV_CALL ClearMipMapCache(void);

/* ClipRect: points the viewport at a rectangle of the window and loads the
 * projection for its shape.
 *   minX, minY, maxX, maxY  window pixels, origin top-left, y down; max edges
 *                exclusive (width maxX - minX, height maxY - minY).
 *   nearDistance the near plane for this and every later projection.
 * A rectangle at least twice as wide as high gets the wide projection
 * (90 degrees across at aspect 2.0); any other the normal one (the field of
 * view, aspect 1.0). The camera (SetTransform) stays as it is. A negative
 * width or height leaves the viewport as it was. */
void ORV_CALL ClipRect(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY, float nearDistance);

/* Draw2DLine: one untextured line from `from` to `to` at z = 1, with y
 * negated (y grows downwards; see Views and the camera), in the colour
 * 0xAABBGGRR. Blending and depth follow the current draw-state word; the
 * tint does not apply. Either end null: nothing is drawn. */
void ORV_CALL Draw2DLine(const PolyVertex *from, const PolyVertex *to, uint32_t color);

/* DrawMD2: draws one frame of an MD2 model with the bound texture,
 * modulated by the current GL colour (the last one DrawPolygon or
 * Draw2DLine sent), under the draw-state word BLEND_MASKED |
 * DRAW_DEPTH_WRITE | DRAW_MODULATE (plus bit 30, which means nothing).
 *   commands  the model's GL command list, ending in a count of 0.
 *   frame     the frame whose vertices the list indexes; every index must
 *             address one of them.
 *   place     the model's placement relative to the camera, not in the
 *             world: x, y, z in GL's axes (x right, y up, the camera looking
 *             along -z), angleY its turn about the vertical axis in
 *             degrees; angleX is not read. The camera's pitch and the
 *             vertical stretch of 1.6 apply; vertices are scaled by 0.5.
 * commands, frame or frame->vertices null: nothing is drawn. place null: a
 * placement of all zeros. The camera's matrix is unchanged afterwards.
 * Indices and the end of the list are the host's to keep right: a bad one
 * reads outside the host's memory. In debug mode the list is walked first,
 * and the first index that is negative or addresses a vertex past the end of
 * the readable memory that runs on from the frame's first vertex, or a list
 * that reaches unreadable memory before its count of 0, is reported and the
 * model is not drawn (the frame has no length of its own: it is taken to end
 * where readable memory first ends). */
void ORV_CALL DrawMD2(const int32_t *commands, const ModelFrameRecord *frame, const TransformRecord *place);

/* DrawPolygon: applies `flags` (as SetBlend) and draws one triangle fan of
 * `count` vertices with the bound texture (or the white one under
 * DRAW_NO_TEXTURE).
 *   surface   its colour, sent only with DRAW_MODULATE (mixed with the tint
 *             when one is on); null: no colour is sent, the GL keeps the
 *             last one.
 *   vertices  `count` consecutive vertices; null draws an empty fan.
 *   flags     the draw-state word.
 * With DRAW_OCCLUSION_FADE and at least 3 vertices the 8 x 8 pixels of the
 * depth buffer around the middle of vertices 0 and 2 (at the depth of
 * vertex 0) decide: the surface colour's alpha is scaled by the share of
 * them that do not hide that point (a pixel at exactly the point's depth
 * does not hide it), and below 5 % the polygon is not drawn, nor when the
 * point lies behind the camera or more than 8 pixels off the viewport. The
 * fade needs DRAW_MODULATE and a surface (see DRAW_OCCLUSION_FADE). Draw
 * what may hide a sprite before the sprite. A faded polygon may wait, with
 * the calls after it, for a later call to draw it (see Faded polygons). */
void ORV_CALL DrawPolygon(const SurfaceRecord *surface, const PolyVertex *vertices, uint32_t count, DrawFlags flags);

/* FinishUpdate: presents the frame (swaps the buffers) and counts it for the
 * statistics of Shutdown. The library sets no swap interval of its own: the
 * swap waits for the vertical blank as the driver's default has it, unless
 * the player's vsync option set one at the mode set. The argument is not
 * read. With the players' display options it first scales the offscreen
 * frame into the window, and with max_fps it waits until one frame period
 * after the previous FinishUpdate returned (see The players' display). */
void ORV_CALL FinishUpdate(int32_t unused);

/* GetModeList: stores the address of the first of the eight modes in
 * *firstMode and 8 in *modeCount (null and 0 when the load was refused).
 * Each entry's setMode is the mode-set callback (SetModeProc). The list is
 * the library's, the same storage at every call. A null pointer argument
 * is not written through. */
void ORV_CALL GetModeList(ModeEntry **firstMode, int32_t *modeCount);

/* GetTextureUsed: bytes of texture memory the cache holds: 4 per texel of
 * each cached texture's base level at the size it was uploaded with,
 * whatever its format (mipmaps are not counted), summed in 32-bit
 * arithmetic (past 2 GiB the count wraps to negative values). 0 while the
 * cache is empty. */
int32_t ORV_CALL GetTextureUsed(void);

/* Init: writes the version line to the log and returns 1. Optional, any
 * number of times; the argument is not read. */
int32_t ORV_CALL Init(int32_t unused);

/* ReadRect: copies a rectangle of the frame being drawn (the back buffer:
 * call it before FinishUpdate) into `destination` as RGB565 pixels (red in
 * bits 11-15, green 5-10, blue 0-4, low bits dropped).
 *   x, y           GL window coordinates of the rectangle's lower-left
 *                  pixel: origin at the bottom-left, y up.
 *   width, height  its size; 0 or less reads nothing.
 *   reserved       not read.
 *   destination    width * height pixels, written top row first (the
 *                  window row y + height - 1 comes first), width pixels per
 *                  row with no padding. Null: nothing is read.
 * Pixels outside the window read as 0. A rectangle of more than 2^32 bytes at
 * 3 bytes a pixel (width * height * 3) reads nothing and writes nothing, as
 * an empty one. */
void ORV_CALL ReadRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t reserved, uint16_t *destination);

/* SetBlend: makes the GL state follow the draw-state word `flags`, changing
 * only what differs from the word applied last. DrawPolygon calls it with
 * its own word; a host calls it for state that its own drawing needs. */
void ORV_CALL SetBlend(DrawFlags flags);

/* SetPalette: sets the colours of the paletted texel formats: each entry of
 * `palette` with its red, green and blue scaled by `gamma` (alpha kept).
 * Then flushes the texture cache, so every texture is uploaded again.
 *   palette  256 entries; null: nothing changes.
 *   gamma    the three scales; null: scales of 127 (colours unchanged). */
void ORV_CALL SetPalette(const PaletteEntry *palette, const GammaRecord *gamma);

/* SetSpecialState: sets the state `id` (SPECIAL_*, above) to `value`. Unknown
 * ids do nothing. */
void ORV_CALL SetSpecialState(uint32_t id, int32_t value);

/* SetTexture: binds the host texture `record` for the polygons that follow.
 * On its first use, and again after every flush, it converts the texels
 * (through the palette for the paletted formats), uploads them with the
 * current filter mode and the record's wrap flags, gives the record the
 * next GL name and links it into the cache; afterwards it only binds, and
 * only when another texture is bound.
 *   record  textureName 0 before its first use, then left to the library;
 *           kept alive and in place until the next flush; its data read at
 *           every upload. Null: nothing happens.
 * A converted (not TEX_RGBA) record of more than 16384 * 16384 texels is
 * named and cached but not uploaded ("SetTexture(too large) WxH"), and so
 * is a record of any format with a side beyond the GL's GL_MAX_TEXTURE_SIZE
 * (which the GL would refuse), unless the filter mode builds mipmaps: GLU
 * then scales the image down to what the GL takes. Such a texture has no
 * image: the GL draws polygons with it as if texturing were off, in the
 * current colour (modulated or not). The cache holds at most 131072
 * textures: the upload of one more flushes it first. A cached record given
 * again with its textureName zeroed is uploaded again under its own name;
 * the cache never follows the records' cacheNext, so no write to a cached
 * record can break it. */
void ORV_CALL SetTexture(TextureRecord *record);

/* SetTransform: sets the view for what follows. `transform` is the camera
 * (see Views and the camera); null is the 2D view, with x and y from -1 to 1
 * at z = 1. The camera's pitch is kept for DrawMD2. */
void ORV_CALL SetTransform(const TransformRecord *transform);

/* Shutdown: writes the frame statistics to the log, flushes the texture
 * cache, releases the GL context and the window's device context and
 * restores the display mode. A mode may be set again afterwards; a second
 * Shutdown only logs. */
void ORV_CALL Shutdown(void);

/* Pointer types for a host that resolves the exports by name. */
typedef void(ORV_CALL *ClearBufferProc)(uint32_t, uint32_t, const ClearColorRecord *);
typedef void(ORV_CALL *ClearMipMapCacheProc)(void);
typedef void(ORV_CALL *ClipRectProc)(int32_t, int32_t, int32_t, int32_t, float);
typedef void(ORV_CALL *Draw2DLineProc)(const PolyVertex *, const PolyVertex *, uint32_t);
typedef void(ORV_CALL *DrawMD2Proc)(const int32_t *, const ModelFrameRecord *, const TransformRecord *);
typedef void(ORV_CALL *DrawPolygonProc)(const SurfaceRecord *, const PolyVertex *, uint32_t, DrawFlags);
typedef void(ORV_CALL *FinishUpdateProc)(int32_t);
typedef void(ORV_CALL *GetModeListProc)(ModeEntry **, int32_t *);
typedef int32_t(ORV_CALL *GetTextureUsedProc)(void);
typedef int32_t(ORV_CALL *InitProc)(int32_t);
typedef void(ORV_CALL *ReadRectProc)(int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t *);
typedef void(ORV_CALL *SetBlendProc)(DrawFlags);
typedef void(ORV_CALL *SetPaletteProc)(const PaletteEntry *, const GammaRecord *);
typedef void(ORV_CALL *SetSpecialStateProc)(uint32_t, int32_t);
typedef void(ORV_CALL *SetTextureProc)(TextureRecord *);
typedef void(ORV_CALL *SetTransformProc)(const TransformRecord *);
typedef void(ORV_CALL *ShutdownProc)(void);

/* Export names as the host resolves them on this platform: decorated on
 * 32-bit Windows, plain on 64-bit Windows and Linux. */
#if defined(_WIN32) && !defined(_WIN64)
#define ORV_EXPORT_NAME(name, argBytes) "_" #name "@" #argBytes
#else
#define ORV_EXPORT_NAME(name, argBytes) #name
#endif

/* Every export with its argument bytes, in ordinal order, for a host that
 * declares and resolves them in one go:
 *   #define DECLARE(name, argBytes) name##Proc name;
 *   struct Renderer { ORV_EXPORT_LIST(DECLARE) };
 *   #define RESOLVE(name, argBytes) *(void **)&r.name = dlsym(lib, ORV_EXPORT_NAME(name, argBytes));
 *   ORV_EXPORT_LIST(RESOLVE) */
#define ORV_EXPORT_LIST(X) \
  X(ClearBuffer, 12)       \
  X(ClearMipMapCache, 0)   \
  X(ClipRect, 20)          \
  X(Draw2DLine, 12)        \
  X(DrawMD2, 12)           \
  X(DrawPolygon, 16)       \
  X(FinishUpdate, 4)       \
  X(GetModeList, 8)        \
  X(GetTextureUsed, 0)     \
  X(Init, 4)               \
  X(ReadRect, 24)          \
  X(SetBlend, 4)           \
  X(SetPalette, 8)         \
  X(SetSpecialState, 8)    \
  X(SetTexture, 4)         \
  X(SetTransform, 4)       \
  X(Shutdown, 0)

#if defined(_WIN32)
#define ORV_LIBRARY_FILE_NAME "orvane_gl.dll"
#else
#define ORV_LIBRARY_FILE_NAME "liborvane_gl.so"
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Layout checks ---------------------------------------------------------- */
/* Compiled where the language has static assertions (C11, C++11 and later);
 * under C89/C99 and C++98 the header declares the same records unchecked.
 * ORV_LAYOUT_CHECKED tells which case applies. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define ORV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define ORV_LAYOUT_CHECKED 1
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ORV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define ORV_LAYOUT_CHECKED 1
#else
#define ORV_LAYOUT_CHECKED 0
#endif

#if ORV_LAYOUT_CHECKED

ORV_STATIC_ASSERT(sizeof(ClearColorRecord) == 16, "ClearColorRecord");
ORV_STATIC_ASSERT(sizeof(TransformRecord) == 20, "TransformRecord");
ORV_STATIC_ASSERT(sizeof(PaletteEntry) == 4, "PaletteEntry");
ORV_STATIC_ASSERT(sizeof(GammaRecord) == 3, "GammaRecord");
ORV_STATIC_ASSERT(sizeof(PolyVertex) == 24, "PolyVertex");
ORV_STATIC_ASSERT(sizeof(SurfaceRecord) == 8 && offsetof(SurfaceRecord, red) == 4, "SurfaceRecord");
ORV_STATIC_ASSERT(sizeof(ModelVertex) == 24, "ModelVertex");
ORV_STATIC_ASSERT(sizeof(Md2CommandVertex) == 12, "Md2CommandVertex");
ORV_STATIC_ASSERT(offsetof(TextureRecord, format) == 12, "TextureRecord.format");
ORV_STATIC_ASSERT(offsetof(HostVideoRecord, bytesPerPixel) == 44, "HostVideoRecord.bytesPerPixel");
ORV_STATIC_ASSERT(offsetof(ModeEntry, width) == 2 * sizeof(void *), "ModeEntry.width");

#if (defined(_WIN32) && !defined(_WIN64)) || defined(__i386__)
/* The 32-bit word layouts that hosts compiled for this library rely on. */
ORV_STATIC_ASSERT(sizeof(ModeEntry) == 11 * 4, "ModeEntry size");
ORV_STATIC_ASSERT(offsetof(ModeEntry, next) == 0 * 4 && offsetof(ModeEntry, name) == 1 * 4 &&
                      offsetof(ModeEntry, width) == 2 * 4 && offsetof(ModeEntry, height) == 3 * 4 &&
                      offsetof(ModeEntry, rowBytes) == 4 * 4 && offsetof(ModeEntry, bytesPerPixel) == 5 * 4 &&
                      offsetof(ModeEntry, reserved6) == 6 * 4 && offsetof(ModeEntry, reserved7) == 7 * 4 &&
                      offsetof(ModeEntry, reserved8) == 8 * 4 && offsetof(ModeEntry, setMode) == 9 * 4 &&
                      offsetof(ModeEntry, reserved10) == 10 * 4,
                  "ModeEntry words");
ORV_STATIC_ASSERT(sizeof(HostVideoRecord) == 13 * 4, "HostVideoRecord size");
ORV_STATIC_ASSERT(offsetof(HostVideoRecord, host1) == 1 * 4 && offsetof(HostVideoRecord, width) == 3 * 4 &&
                      offsetof(HostVideoRecord, height) == 4 * 4 && offsetof(HostVideoRecord, windowed) == 5 * 4 &&
                      offsetof(HostVideoRecord, host7) == 7 * 4 && offsetof(HostVideoRecord, bytesPerPixel) == 11 * 4 &&
                      offsetof(HostVideoRecord, window) == 12 * 4,
                  "HostVideoRecord words");
ORV_STATIC_ASSERT(sizeof(TextureRecord) == 11 * 4, "TextureRecord size");
ORV_STATIC_ASSERT(offsetof(TextureRecord, format) == 3 * 4 && offsetof(TextureRecord, data) == 4 * 4 &&
                      offsetof(TextureRecord, flags) == 5 * 4 && offsetof(TextureRecord, height) == 6 * 4 &&
                      offsetof(TextureRecord, width) == 6 * 4 + 2 && offsetof(TextureRecord, textureName) == 7 * 4 &&
                      offsetof(TextureRecord, host8) == 8 * 4 && offsetof(TextureRecord, cacheNext) == 10 * 4,
                  "TextureRecord words");
ORV_STATIC_ASSERT(sizeof(ModelFrameRecord) == 5 * 4 && offsetof(ModelFrameRecord, vertices) == 4 * 4,
                  "ModelFrameRecord words");
ORV_STATIC_ASSERT(offsetof(TransformRecord, angleY) == 4 * 4, "TransformRecord words");
ORV_STATIC_ASSERT(offsetof(TransformRecord, x) == 0 && offsetof(TransformRecord, y) == 4 &&
                      offsetof(TransformRecord, z) == 8 && offsetof(TransformRecord, angleX) == 12,
                  "TransformRecord words");
ORV_STATIC_ASSERT(offsetof(ClearColorRecord, red) == 0 && offsetof(ClearColorRecord, green) == 4 &&
                      offsetof(ClearColorRecord, blue) == 8 && offsetof(ClearColorRecord, alpha) == 12,
                  "ClearColorRecord words");
ORV_STATIC_ASSERT(offsetof(PaletteEntry, red) == 0 && offsetof(PaletteEntry, green) == 1 &&
                      offsetof(PaletteEntry, blue) == 2 && offsetof(PaletteEntry, alpha) == 3,
                  "PaletteEntry bytes");
ORV_STATIC_ASSERT(offsetof(GammaRecord, red) == 0 && offsetof(GammaRecord, green) == 1 &&
                      offsetof(GammaRecord, blue) == 2,
                  "GammaRecord bytes");
ORV_STATIC_ASSERT(offsetof(PolyVertex, x) == 0 && offsetof(PolyVertex, y) == 4 && offsetof(PolyVertex, reserved) == 8 &&
                      offsetof(PolyVertex, z) == 12 && offsetof(PolyVertex, s) == 16 && offsetof(PolyVertex, t) == 20,
                  "PolyVertex words");
ORV_STATIC_ASSERT(offsetof(SurfaceRecord, green) == 5 && offsetof(SurfaceRecord, blue) == 6 &&
                      offsetof(SurfaceRecord, alpha) == 7,
                  "SurfaceRecord bytes");
ORV_STATIC_ASSERT(offsetof(ModelVertex, x) == 0 && offsetof(ModelVertex, y) == 4 && offsetof(ModelVertex, z) == 8 &&
                      offsetof(ModelVertex, host) == 12,
                  "ModelVertex words");
ORV_STATIC_ASSERT(offsetof(Md2CommandVertex, s) == 0 && offsetof(Md2CommandVertex, t) == 4 &&
                      offsetof(Md2CommandVertex, vertexIndex) == 8,
                  "Md2CommandVertex words");
ORV_STATIC_ASSERT(offsetof(TextureRecord, host0) == 0 && offsetof(TextureRecord, hostFlags) == 5 * 4 + 1 &&
                      offsetof(TextureRecord, host9) == 9 * 4,
                  "TextureRecord host words");
ORV_STATIC_ASSERT(offsetof(HostVideoRecord, host0) == 0 && offsetof(HostVideoRecord, host2) == 2 * 4 &&
                      offsetof(HostVideoRecord, host6) == 6 * 4 && offsetof(HostVideoRecord, host8) == 8 * 4 &&
                      offsetof(HostVideoRecord, host9) == 9 * 4 && offsetof(HostVideoRecord, host10) == 10 * 4,
                  "HostVideoRecord host words");
#else
/* Natural 64-bit layouts: pointers and the window handle at 8-byte alignment. */
ORV_STATIC_ASSERT(sizeof(void *) != 8 || (offsetof(TextureRecord, data) == 16 &&
                                          offsetof(TextureRecord, flags) == 24 &&
                                          offsetof(TextureRecord, height) == 28 &&
                                          offsetof(TextureRecord, width) == 30 &&
                                          offsetof(TextureRecord, textureName) == 32 &&
                                          offsetof(TextureRecord, cacheNext) == 48 && sizeof(TextureRecord) == 56),
                  "TextureRecord 64-bit layout");
ORV_STATIC_ASSERT(sizeof(void *) != 8 || (offsetof(HostVideoRecord, window) == 48 && sizeof(HostVideoRecord) == 56),
                  "HostVideoRecord 64-bit layout");
ORV_STATIC_ASSERT(sizeof(void *) != 8 || (offsetof(ModeEntry, setMode) == 48 && sizeof(ModeEntry) == 64),
                  "ModeEntry 64-bit layout");
ORV_STATIC_ASSERT(sizeof(void *) != 8 || offsetof(ModelFrameRecord, vertices) == 16, "ModelFrameRecord 64-bit layout");
#endif
#endif /* ORV_LAYOUT_CHECKED */

#endif /* ORVANE_GL_H */
