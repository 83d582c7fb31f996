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
//
// The library's record of the GL state (the draw-state word and the bound
// texture) moves on as each call is made, queued or not, so that every call
// sees the record it would see one call at a time; each queued call keeps the
// record it found and is replayed from it.
//
// The queue belongs to the thread the GL context is current on. A call from
// any other thread is not queued, draws nothing of the queue and does what it
// does one call at a time (its GL calls have no context to go to). Should
// such a call change the record's depth-write bit, the record no longer
// tells whether the GL writes depth, which the batching relies on: nothing
// is queued then until the next mode set puts the GL state and its record in
// step again.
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

// The part of the state record that queued calls change.
struct GlRecord {
  DrawFlags drawFlags;
  std::uint32_t boundTexture;
};
GlRecord TakeRecord() { return {driver::gState.drawFlags, driver::gState.boundTexture}; }
void PutRecord(const GlRecord &record) {
  driver::gState.drawFlags = record.drawFlags;
  driver::gState.boundTexture = record.boundTexture;
}

struct QueuedCall {
  Kind kind;
  GlRecord before;      // the record as the call found it
  PolygonCall polygon;  // kPolygon; its vertices point into the queue's own copy
  FadeResult fade;      // kPolygon when faded: probed at call time, read at the flush
  LineCall line;        // kLine
  DrawFlags flags;      // kBlend
  std::uint32_t name;   // kBind
};

struct Queue {
  bool off;         // ORVANE_GL_FADE_BATCH=0
  bool outOfStep;   // the depth-write bit changed on another thread: no batching until a mode set
  std::uint32_t vertexCount;
  DrawFlags word;  // the draw-state word once the queued calls are issued
  QueuedCall calls[kMaxCalls];
  PolyVertex vertices[kMaxVertices];
};
// Zero at load, before the loader hook reads the option.
constinit Queue gQueue{};

void Replay(QueuedCall &call) {
  PutRecord(call.before);
  switch (call.kind) {
    case Kind::kPolygon:
      DrawPolygonCall(call.polygon, call.polygon.faded ? &call.fade : nullptr);
      break;
    case Kind::kLine:
      DrawLine(call.line);
      break;
    case Kind::kBlend:
      state::ApplyBlend(call.flags);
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

// Whether calls may wait in the queue now.
bool Batching() { return !gQueue.off && !gQueue.outOfStep && driver::OnContextThread(); }

// The record as a word leaves it, as ApplyBlend leaves it.
void NoteWord(DrawFlags flags) {
  using driver::gState;
  if (((flags ^ gState.drawFlags) & STATE_CHANGE_MASK) != 0 && (flags & DRAW_NO_TEXTURE) != 0)
    gState.boundTexture = WHITE_TEXTURE_NAME;
  gState.drawFlags = flags;
}

}  // namespace

void ReadFadeBatchOption() {
  char value[2];
  gQueue.off = platform::ReadEnvironment("ORVANE_GL_FADE_BATCH", value, sizeof value) == 1 && value[0] == '0';
}

void StartBatching() { gQueue.outOfStep = false; }

void NoteRecordChangeOffThread() { gQueue.outOfStep = true; }

void DropQueue() {
  gQueuedCalls = 0;
  gQueue.vertexCount = 0;
}

// Only on the context's thread: the queued calls need its context.
void FlushQueue() {
  if (!driver::OnContextThread()) return;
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
  const GlRecord now = TakeRecord();
  for (std::uint32_t i = 0; i < count; ++i) Replay(gQueue.calls[i]);
  PutRecord(now);
}

bool QueuePolygon(const PolygonCall &polygon) {
  if (!polygon.faded && !CallsQueued()) return false;  // the common case: nothing waits
  if (!Batching()) {
    FlushFades();
    return false;
  }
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
      call->before = TakeRecord();
      call->polygon = polygon;
      call->polygon.vertices = copy;
      if (polygon.faded) call->fade = FadeResult{ProbeFade(copy), 0};
      gQueue.vertexCount += polygon.count;
      gQueue.word = polygon.flags;
      NoteWord(polygon.flags);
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
  slot->before = TakeRecord();
  ++gQueuedCalls;
  return slot;
}
}  // namespace

bool QueueLine(const LineCall &line) {
  if (!CallsQueued()) return false;
  // A line is drawn under the word in force: it writes depth when that does.
  if (!Batching() || (gQueue.word & DRAW_DEPTH_WRITE) != 0) {
    FlushQueue();
    return false;
  }
  QueuedCall *call = Append(Kind::kLine);
  if (call != nullptr) call->line = line;
  return call != nullptr;
}

bool QueueBlend(DrawFlags flags) {
  if (!CallsQueued()) return false;
  if (!Batching()) {
    FlushQueue();
    return false;
  }
  gQueue.word = flags;
  // A word that changes no switch makes no GL call: only the record takes it.
  if (((flags ^ driver::gState.drawFlags) & STATE_CHANGE_MASK) == 0) {
    driver::gState.drawFlags = flags;
    return true;
  }
  QueuedCall *call = Append(Kind::kBlend);
  if (call == nullptr) return false;
  call->flags = flags;
  NoteWord(flags);
  return true;
}

bool QueueBind(std::uint32_t textureName) {
  if (!CallsQueued()) return false;
  if (!Batching()) {
    FlushQueue();
    return false;
  }
  QueuedCall *call = Append(Kind::kBind);
  if (call == nullptr) return false;
  call->name = textureName;
  driver::gState.boundTexture = textureName;
  return true;
}

}  // namespace draw
