/*
 * orvane_gl.h - the host interface of the Orvane OpenGL renderer.
 *
 * A host engine loads orvane_gl.dll (32-bit Windows) or liborvane_gl.so
 * (Linux, X11/GLX) at run time and resolves the 17 exports by name:
 *   Windows: the stdcall decorated names, "_ClearBuffer@12" ... "_Shutdown@0";
 *   Linux:   the plain names, "ClearBuffer" ... "Shutdown".
 * The mode-set callback is not exported; every ModeEntry carries its address.
 *
 * Every record below is a binary layout shared with the host: 32-bit words,
 * bytes and floats in a fixed order, little-endian. On 32-bit Windows each
 * record has exactly the word layout checked at the end of this file; on
 * 64-bit Linux pointers and the window handle take 8 bytes at their natural
 * alignment, as a C compiler lays out the same declaration.
 *
 * Calls are made from one thread, the one on which the mode-set callback made
 * the GL context current. The library keeps pointers to host records only for
 * TextureRecord (see SetTexture).
 */
#ifndef ORVANE_GL_H
#define ORVANE_GL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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
#define ORV_VERSION_MAJOR 1
#define ORV_VERSION_MINOR 31

/* ---- Draw-state word (DrawFlags) ------------------------------------------ */
typedef uint32_t DrawFlags;

#define BLEND_MASK 0x3Fu          /* blend-mode field, bits 0-5 */
#define BLEND_OPAQUE 0x00u        /* ONE, ZERO */
#define BLEND_ADDITIVE 0x04u      /* SRC_ALPHA, ONE */
#define BLEND_ALPHA_TEST 0x20u    /* inside the field: alpha test on */
#define BLEND_MASKED 0x21u        /* SRC_ALPHA, ZERO, alpha test */
#define BLEND_TRANSLUCENT 0x22u   /* SRC_ALPHA, ONE_MINUS_SRC_ALPHA, alpha test */
#define BLEND_OVER 0x28u          /* ONE, ONE_MINUS_SRC_ALPHA, alpha test */
#define BLEND_DARKEN 0x30u        /* ZERO, ONE_MINUS_SRC_COLOR, alpha test */
#define DRAW_DEPTH_WRITE 0x100u
#define DRAW_NO_DEPTH_TEST 0x200u
#define DRAW_INVISIBLE 0x400u     /* colour buffer keeps its contents */
#define DRAW_POLYGON_OFFSET 0x800u
#define DRAW_MODULATE 0x1000u     /* texture modulated by the surface colour */
#define DRAW_NO_TEXTURE 0x2000u   /* draw with the white texture */
#define DRAW_OCCLUSION_FADE 0x4000u
#define STATE_CHANGE_MASK 0x3F3Fu /* the bits that cause GL calls */

/* ---- Texture names -------------------------------------------------------- */
#define WHITE_TEXTURE_NAME 1u
#define FIRST_TEXTURE_NAME 2u

/* ---- Texel formats (TextureRecord.format) and flags ----------------------- */
#define TEX_PALETTED 5
#define TEX_RGBA 6
#define TEX_LUMINANCE_ALPHA 13
#define TEX_PALETTED_ALPHA 14

#define TEX_WRAP_S 0x01u
#define TEX_WRAP_T 0x02u
#define TEX_TRANSPARENT_INDEX 0x10u
#define TRANSPARENT_INDEX 247

/* ---- Special states (SetSpecialState ids) --------------------------------- */
#define SPECIAL_FOG_ENABLE 2u
#define SPECIAL_FOG_COLOR 3u      /* value 0x00RRGGBB */
#define SPECIAL_FOG_DENSITY 4u    /* value in millionths */
#define SPECIAL_FIELD_OF_VIEW 5u  /* value in degrees */
#define SPECIAL_POLYGON_SMOOTH 6u
#define SPECIAL_TINT 7u           /* value 0x00BBGGRR; nonzero switches it on */
#define SPECIAL_FILTER_MODE 8u    /* FILTER_* */
#define SPECIAL_DEPTH_CLEAR 77u   /* value 0 clears the depth buffer */

#define FILTER_NEAREST 0
#define FILTER_BILINEAR 1
#define FILTER_TRILINEAR 2
#define FILTER_MAG_LINEAR_MIN_NEAREST 3
#define FILTER_MAG_NEAREST_MIN_LINEAR 4

/* ---- Projection ----------------------------------------------------------- */
#define FAR_CLIP 6000.0

/* ---- Records -------------------------------------------------------------- */
typedef struct HostVideoRecord HostVideoRecord;
typedef struct ModeEntry ModeEntry;

/* The mode-set callback: cdecl, 1 when the mode is set and the context ready. */
typedef int32_t(ORV_CDECL *SetModeProc)(HostVideoRecord *video);

/* One display mode of the list GetModeList hands out. */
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

/* The host's video record; the library reads and writes only the named words. */
struct HostVideoRecord {
  int32_t host0;
  int32_t host1;         /* set to 0 by a successful mode set */
  int32_t host2;
  int32_t width;         /* word 3 */
  int32_t height;        /* word 4 */
  int32_t windowed;      /* word 5: 0 = full screen */
  int32_t host6;
  int32_t host7;         /* set to 0 by a successful mode set */
  int32_t host8;
  int32_t host9;
  int32_t host10;
  int32_t bytesPerPixel; /* word 11: colour bits are 8 times this */
  OrvWindow window;      /* word 12 */
};

typedef struct ClearColorRecord {
  float red;
  float green;
  float blue;
  float alpha;
} ClearColorRecord;

/* Camera (SetTransform) or model placement (DrawMD2); angles in degrees. */
typedef struct TransformRecord {
  float x;
  float y;
  float z;
  float angleX;
  float angleY;
} TransformRecord;

/* The host's texture descriptor. The library links it into its cache through
 * textureName and cacheNext: while textureName is nonzero the record must stay
 * alive and untouched in those two fields, until the next ClearMipMapCache. */
typedef struct TextureRecord TextureRecord;
struct TextureRecord {
  uint32_t host0;          /* words 1-3: host-owned */
  uint32_t host1;
  uint32_t host2;
  int32_t format;          /* word 4: TEX_* */
  const void *data;        /* word 5: height rows of width texels */
  uint8_t flags;           /* word 6, byte 0: TEX_WRAP_S, TEX_WRAP_T, ... */
  uint8_t hostFlags[3];    /* word 6, bytes 1-3: host-owned */
  uint16_t height;         /* word 7, bytes 0-1 */
  uint16_t width;          /* word 7, bytes 2-3 */
  uint32_t textureName;    /* word 8: 0 before first use; library-owned after */
  uint32_t host8;          /* words 9-10: host-owned */
  uint32_t host9;
  TextureRecord *cacheNext; /* word 11: library-owned */
};

typedef struct PaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
} PaletteEntry;

/* Channel scales: s multiplies its channel by s / 127. */
typedef struct GammaRecord {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
} GammaRecord;

typedef struct PolyVertex {
  float x;
  float y;
  float reserved; /* host-owned */
  float z;
  float s;
  float t;
} PolyVertex;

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

typedef struct ModelFrameRecord {
  uint32_t host[4];
  const ModelVertex *vertices;
} ModelFrameRecord;

/* An MD2 GL command list is a run of int32 counts (>0 strip, <0 fan, 0 end),
 * each followed by |count| of these entries. */
typedef struct Md2CommandVertex {
  float s;
  float t;
  int32_t vertexIndex;
} Md2CommandVertex;

/* ---- Exports ---------------------------------------------------------------- */
void ORV_CALL ClearBuffer(uint32_t clearColor, uint32_t clearDepth, const ClearColorRecord *color);
void ORV_CALL ClearMipMapCache(void);
void ORV_CALL ClipRect(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY, float nearDistance);
void ORV_CALL Draw2DLine(const PolyVertex *from, const PolyVertex *to, uint32_t color);
void ORV_CALL DrawMD2(const int32_t *commands, const ModelFrameRecord *frame, const TransformRecord *place);
void ORV_CALL DrawPolygon(const SurfaceRecord *surface, const PolyVertex *vertices, uint32_t count, DrawFlags flags);
void ORV_CALL FinishUpdate(int32_t unused);
void ORV_CALL GetModeList(ModeEntry **firstMode, int32_t *modeCount);
int32_t ORV_CALL GetTextureUsed(void);
int32_t ORV_CALL Init(int32_t unused);
void ORV_CALL ReadRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t reserved, uint16_t *destination);
void ORV_CALL SetBlend(DrawFlags flags);
void ORV_CALL SetPalette(const PaletteEntry *palette, const GammaRecord *gamma);
void ORV_CALL SetSpecialState(uint32_t id, int32_t value);
void ORV_CALL SetTexture(TextureRecord *record);
void ORV_CALL SetTransform(const TransformRecord *transform);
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
 *   #define RESOLVE(name, argBytes) r.name = (name##Proc)dlsym(lib, ORV_EXPORT_NAME(name, argBytes));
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
#ifdef __cplusplus
#define ORV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ORV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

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

#endif /* ORVANE_GL_H */
