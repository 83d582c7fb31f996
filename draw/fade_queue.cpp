// Batching of the occlusion fade. Each faded polygon reads a block of the
// depth buffer, and each such read waits for the GL to finish everything
// drawn before it. While nothing can change the depth buffer, the faded
// polygons and the calls after them are kept here instead; at the first call
// that could change it, or reads or presents pixels, or needs host data that
// lives only during the call, the queued blocks are read back to back (one
// wait for the whole batch) and the calls are issued in their original order.
//
// The calls are replayed through the same code that issues them at once, with
// the same state, so the GL receives the same commands in the same order; only
// the depth reads move ahead of the queued draws. Those draws leave the depth
// buffer alone (a draw with depth writes on is never queued: the depth mask
// follows the word's depth-write bit), so every block reads what it would
// have read in its place. The fade's projection is taken when the polygon is
// drawn, from the matrices then in force; nothing that changes them is queued.
#include "platform/gl.h"

#include <cstdlib>
#include <cstring>

#include "draw/draw.h"
#include "driver/driver.h"
#include "state/state.h"
#include "texture/texture.h"

namespace draw {

constinit std::uint32_t gQueuedCalls = 0;

namespace {

// A frame's worth of sprites and the translucent calls among them; a fuller
// queue is flushed and begins again.
constexpr std::uint32_t kMaxCalls = 512;
constexpr std::uint32_t kMaxVertices = 4096;

enum class Kind : std::uint8_t { kPolygon, kLine, kBlend, kBind };

struct QueuedCall {
  Kind kind;
  PolygonCall polygon;  // kPolygon; its vertices point into the queue's own copy
  FadeResult fade;      // kPolygon when faded: probed at call time, read at the flush
  LineCall line;        // kLine
  DrawFlags flags;      // kBlend
  std::uint32_t name;   // kBind
};

struct Queue {
  bool off;  // ORVANE_GL_FADE_BATCH=0
  std::uint32_t vertexCount;
  DrawFlags word;  // the draw-state word once the queued calls are issued
  QueuedCall calls[kMaxCalls];
  PolyVertex vertices[kMaxVertices];
};
// Zero at load, before the loader hook reads the option.
constinit Queue gQueue{};

void Replay(QueuedCall &call) {
  switch (call.kind) {
    case Kind::kPolygon:
      DrawPolygonCall(call.polygon, call.polygon.faded ? &call.fade : nullptr);
      break;
    case Kind::kLine:
      DrawLine(call.line);
      break;
    case Kind::kBlend:
      state::SetBlend(call.flags);
      break;
    case Kind::kBind:
      texture::BindCachedName(call.name);
      break;
  }
}

// The next free slot, or null when the queue has none (or none with room for
// `vertices` more vertices); the caller fills it in.
QueuedCall *Reserve(std::uint32_t vertices) {
  if (gQueuedCalls >= kMaxCalls || vertices > kMaxVertices - gQueue.vertexCount) return nullptr;
  return &gQueue.calls[gQueuedCalls];
}

// Whether the call must wait behind queued ones: always while some are, and
// a faded polygon starts a queue of its own.
bool Waits(bool faded) { return !gQueue.off && (faded || CallsQueued()); }

}  // namespace

void ReadFadeBatchOption() {
  char value[2];
  gQueue.off = platform::ReadEnvironment("ORVANE_GL_FADE_BATCH", value, sizeof value) == 1 && value[0] == '0';
}

void FlushQueue() {
  const std::uint32_t count = gQueuedCalls;
  // Emptied first: the calls replayed below go straight to the GL.
  gQueuedCalls = 0;
  gQueue.vertexCount = 0;
  BeginDepthReads();
  for (std::uint32_t i = 0; i < count; ++i) {
    QueuedCall &call = gQueue.calls[i];
    if (call.kind == Kind::kPolygon && call.polygon.faded && !call.fade.probe.rejected) {
      call.fade.passed = ReadFadeBlock(call.fade.probe);
    }
  }
  EndDepthReads();
  for (std::uint32_t i = 0; i < count; ++i) Replay(gQueue.calls[i]);
}

bool QueuePolygon(const PolygonCall &polygon) {
  if (!Waits(polygon.faded)) return false;
  if ((polygon.flags & DRAW_DEPTH_WRITE) == 0) {
    QueuedCall *call = Reserve(polygon.count);
    if (call == nullptr && polygon.faded) {
      FlushQueue();  // full: a new batch begins with this polygon
      call = Reserve(polygon.count);
    }
    if (call != nullptr) {
      PolyVertex *copy = gQueue.vertices + gQueue.vertexCount;
      if (polygon.count != 0) std::memcpy(copy, polygon.vertices, sizeof(PolyVertex) * polygon.count);
      call->kind = Kind::kPolygon;
      call->polygon = polygon;
      call->polygon.vertices = copy;
      if (polygon.faded) call->fade = FadeResult{ProbeFade(copy), 0};
      gQueue.vertexCount += polygon.count;
      gQueue.word = polygon.flags;
      ++gQueuedCalls;
      return true;
    }
  }
  FlushFades();
  return false;
}

namespace {
// Takes the next slot for a call that carries no vertices, of `kind`; null,
// with the queue drawn, when it is full and the call must go straight to the
// GL. The caller fills in the call's own member.
QueuedCall *Append(Kind kind) {
  QueuedCall *slot = Reserve(0);
  if (slot == nullptr) {
    FlushQueue();
    return nullptr;
  }
  slot->kind = kind;
  ++gQueuedCalls;
  return slot;
}
}  // namespace

bool QueueLine(const LineCall &line) {
  if (!CallsQueued()) return false;
  // A line is drawn under the word in force: it writes depth when that does.
  if ((gQueue.word & DRAW_DEPTH_WRITE) != 0) {
    FlushQueue();
    return false;
  }
  QueuedCall *call = Append(Kind::kLine);
  if (call != nullptr) call->line = line;
  return call != nullptr;
}

bool QueueBlend(DrawFlags flags) {
  if (!CallsQueued()) return false;
  QueuedCall *call = Append(Kind::kBlend);
  if (call == nullptr) return false;
  call->flags = flags;
  gQueue.word = flags;
  return true;
}

bool QueueBind(std::uint32_t textureName) {
  if (!CallsQueued()) return false;
  QueuedCall *call = Append(Kind::kBind);
  if (call != nullptr) call->name = textureName;
  return call != nullptr;
}

}  // namespace draw
