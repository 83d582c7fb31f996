// Drawing: what the rest of the library may call besides the exports
// (DrawPolygon, Draw2DLine, DrawMD2, ReadRect).
#pragma once

#include <cstdint>

#include "orvane_gl.h"
#include "platform/gl.h"

namespace draw {

// The exports of this folder, as the export boundary (capture/) and the
// library's own calls reach them.
void DrawPolygon(const SurfaceRecord *surface, const PolyVertex *vertices, std::uint32_t count, DrawFlags flags);
void Draw2DLine(const PolyVertex *from, const PolyVertex *to, std::uint32_t color);
void DrawMD2(const std::int32_t *commands, const ModelFrameRecord *frame, const TransformRecord *place);
void ReadRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t reserved,
              std::uint16_t *destination);
// The largest rectangle ReadRect reads, in bytes at 3 bytes a pixel.
inline constexpr std::uint64_t kMaxRectangleBytes = 0xFFFFFFFFu;

// The occlusion fade's depth block: kDepthBlock x kDepthBlock samples.
inline constexpr int kDepthBlock = 8;
inline constexpr int kDepthBlockSamples = kDepthBlock * kDepthBlock;

// Reads the depth block whose lower-left sample is window pixel (x, y) into
// `depth`, bottom row first, kDepthBlock samples a row. Samples outside what
// the GL holds for the window now read +infinity, so that they pass any depth
// comparison. Any x and y; whatever pixel-store state the host has set, the
// read is laid out as described and that state is the same afterwards.
void ReadDepthBlock(std::int64_t x, std::int64_t y, GLfloat depth[kDepthBlockSamples]);
// Chooses how ReadDepthBlock reads on the current context: as integers,
// scaled back to floats, where a check on a pattern of known depths in the
// window's lower-left block shows them to give the floats of a GL_FLOAT read
// bit for bit; as floats otherwise. Draws into the depth buffer there and
// leaves the GL state as it was: made before the frame is first cleared.
void CheckDepthReadFormat();
// Between these two, every ReadDepthBlock is bounded by the window's size as
// the first of them found it, and the pixel-store state is set once and
// restored at EndDepthReads; no other GL call may come between them. A
// BeginDepthReads inside an open pair changes nothing.
void BeginDepthReads();
void EndDepthReads();

// Releases ReadRect's buffer, which is otherwise kept from call to call.
void ReleaseReadBuffer();

// How ReadRect reads a span of `columns` x `rows` window pixels: strips of
// `stripRows` rows (the last one maybe fewer) in `format`, each converted to
// RGB565 right after its read, while it is in the cache. The benchmarks set
// the same reads and conversion, with nothing around them, beside ReadRect.
struct StripPlan {
  GLenum format;                // GL_BGRA where the driver offers it, else GL_RGB
  std::uint32_t bytesPerPixel;  // 4 or 3, rows tight
  std::int64_t stripRows;
  bool stream;  // non-temporal stores: the destination outsizes the second-level cache
};
StripPlan PlanStrips(bool bgra, std::int64_t columns, std::int64_t rows, std::uint64_t destinationBytes);
// Converts a strip as `plan` reads it, bottom row first, into destination
// rows `bottom`, `bottom` - `stride`, ... (the destination is top row first).
void ConvertStrip(const StripPlan &plan, const std::uint8_t *strip, std::int64_t columns, std::int64_t rows,
                  std::uint16_t *bottom, std::int64_t stride);
// Ends a span's conversion: streamed pixels are then ordered before what
// follows.
void EndStrips(const StripPlan &plan);
// The conversion's vector forms, narrowest first. ReadRect uses the widest
// the processor runs; tests and benchmarks limit it to a narrower one, so
// that every form runs on one machine. Returns the forms then in force for
// the GL_RGB and the GL_BGRA read (the processor's own limit still holds).
enum class RowForm { kScalar, kSse2, kSsse3, kAvx2, kAvx512 };
struct RowForms {
  RowForm rgb, bgra;
};
RowForms LimitRowForms(RowForm widest);

// ---- Polygons (polygon.cpp) ------------------------------------------------------

struct Color {
  GLfloat rgba[4];
};
Color SurfaceColor(const SurfaceRecord &surface);

// Where a faded polygon's reference point lands in the window, from the
// matrices and viewport in force when it was drawn.
struct FadeProbe {
  bool rejected;            // off the view or not projectable: nothing is read or drawn
  double winx, winy, winz;
  std::int64_t blockX, blockY;  // lower left corner of the depth block
  double viewport[4];           // left, bottom, right, top
};
FadeProbe ProbeFade(const PolyVertex *vertices);
// Reads the probe's depth block and counts the samples at or behind winz.
int ReadFadeBlock(const FadeProbe &probe);
double FadeVisibility(const FadeProbe &probe, int passed);

// One DrawPolygon as the host made it: the masked word, the colour made from
// the surface and tint of that moment, and the vertices.
struct PolygonCall {
  DrawFlags flags;
  bool colored;
  bool faded;
  Color color;
  const PolyVertex *vertices;
  std::uint32_t count;
};
PolygonCall MakePolygonCall(const SurfaceRecord *surface, const PolyVertex *vertices, std::uint32_t count,
                            DrawFlags flags);

// A fade measured ahead of the draw.
struct FadeResult {
  FadeProbe probe;
  int passed;
};
// Issues the call's GL work; a faded call measures its fade now unless
// `measured` has it.
void DrawPolygonCall(const PolygonCall &call, const FadeResult *measured);

struct LineCall {
  float fromX, fromY, toX, toY;
  std::uint32_t color;
};
void DrawLine(const LineCall &line);

// ---- Fade batching (fade_queue.cpp) ----------------------------------------------
// Faded polygons wait, with the calls after them, until a call could change
// the depth buffer, reads or presents pixels, or needs what lives only during
// the call; then all their depth blocks are read back to back and the calls
// are issued in their order. Every export that is not queued flushes first.

// Reads ORVANE_GL_FADE_BATCH at load: "0" turns batching off.
void ReadFadeBatchOption();

extern std::uint32_t gQueuedCalls;
inline bool CallsQueued() { return gQueuedCalls != 0; }

// Issues everything queued; nothing when the queue is empty.
void FlushQueue();
inline void FlushFades() {
  if (CallsQueued()) FlushQueue();
}

// A new context is current on the calling thread: batching may begin.
void StartBatching();
// The context is released: what its thread left queued goes with it (a
// release on that thread has flushed first; only one from another thread
// can leave calls behind).
void DropQueue();
// The record's depth-write bit changed on a thread the context is not
// current on, so it no longer says what the GL does: no batching until the
// next mode set.
void NoteRecordChangeOffThread();

// Each returns true when the call was queued (and must not be issued now);
// false after flushing what the call must not overtake. Queued or not, the
// state record takes the call's effect at once.
bool QueuePolygon(const PolygonCall &call);
bool QueueLine(const LineCall &line);
bool QueueBlend(DrawFlags flags);
bool QueueBind(std::uint32_t textureName);

}  // namespace draw
