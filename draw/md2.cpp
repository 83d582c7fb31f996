// MD2 GL command lists: strips and fans of one animation frame, at the
// model's placement under the camera's pitch.
#include "platform/gl.h"

#include <cstddef>
#include <cstdint>

#include "draw/draw.h"
#include "driver/driver.h"
#include "platform/platform.h"

namespace draw {

namespace {
using driver::gState;

// BLEND_MASKED + DRAW_DEPTH_WRITE + DRAW_MODULATE; bit 30 is stored and unused.
constexpr DrawFlags kModelFlags = 0x40001121u;

void PlaceModel(const TransformRecord &place) {
  glLoadIdentity();
  glScalef(1.0f, 1.6f, 1.0f);
  glRotatef(gState.savedTransform.angleX, -1.0f, 0.0f, 0.0f);
  glTranslatef(place.x, place.y, place.z);
  glRotatef(place.angleY, 0.0f, 1.0f, 0.0f);
}

// Runs the list up to its terminating count of 0. Indices are the host's
// contract: they are not checked against the frame, which has no length.
void DrawCommands(const std::int32_t *command, const ModelVertex *vertices) {
  while (*command != 0) {
    const std::int32_t count = *command++;
    glBegin(count > 0 ? GL_TRIANGLE_STRIP : GL_TRIANGLE_FAN);
    // The magnitude as unsigned, so that the most negative count stays defined.
    const std::uint32_t entries =
        count > 0 ? static_cast<std::uint32_t>(count) : 0u - static_cast<std::uint32_t>(count);
    const auto *entry = reinterpret_cast<const Md2CommandVertex *>(command);
    for (std::uint32_t i = 0; i < entries; ++i) {
      const ModelVertex &v = vertices[entry[i].vertexIndex];
      glTexCoord2f(entry[i].s, entry[i].t);
      glVertex3f(v.x * 0.5f, v.y * 0.5f, v.z * 0.5f);
    }
    glEnd();
    command += static_cast<std::size_t>(entries) * (sizeof(Md2CommandVertex) / sizeof(std::int32_t));
  }
}
// ---- Debug mode ------------------------------------------------------------------
// The list is walked as DrawCommands walks it, before anything is drawn. The
// list and the frame's vertex array each lie in one piece of memory from
// their first byte on, and neither has a length of its own: each is taken to
// end where readable memory first ends after its start. Every word the walk
// would read and every vertex it would address must lie in its piece, which
// is followed a page at a time as far as the walk needs.
class ReadableRun {
 public:
  explicit ReadableRun(const void *start) : start_(reinterpret_cast<std::uintptr_t>(start)), end_(start_) {}
  bool Holds(std::uintptr_t address, std::size_t bytes) {
    const std::uintptr_t end = address + bytes;
    if (address < start_ || end < address) return false;
    if (end > end_ && !ended_) {
      // To the end of the page, so that the next words need no question.
      const std::uintptr_t pageEnd = (end + (kPage - 1)) / kPage * kPage;
      const std::size_t wanted = (pageEnd > end ? pageEnd : end) - end_;
      const std::size_t found = platform::ReadableBytes(reinterpret_cast<const void *>(end_), wanted);
      end_ += found;
      ended_ = found < wanted;
    }
    return end <= end_;
  }

 private:
  static constexpr std::uintptr_t kPage = 4096;  // a granule no page is smaller than
  std::uintptr_t start_;
  std::uintptr_t end_;  // the run known to be readable is [start_, end_)
  bool ended_ = false;  // and nothing after it
};

__attribute__((noinline, cold)) bool DebugCommandsReadable(const std::int32_t *command, const ModelVertex *vertices) {
  using driver::DebugKind;
  ReadableRun list(command);
  ReadableRun frame(vertices);
  const auto at = [](const void *address) { return reinterpret_cast<std::uintptr_t>(address); };
  for (int number = 0;; ++number) {
    if (!list.Holds(at(command), sizeof *command)) {
      driver::DebugReport(DebugKind::kNoEndMarker, "DrawMD2", number);
      return false;
    }
    const std::int32_t count = *command++;
    if (count == 0) return true;
    const std::uint32_t entries =
        count > 0 ? static_cast<std::uint32_t>(count) : 0u - static_cast<std::uint32_t>(count);
    const auto *entry = reinterpret_cast<const Md2CommandVertex *>(command);
    for (std::uint32_t i = 0; i < entries; ++i) {
      if (!list.Holds(at(entry + i), sizeof entry[i])) {
        driver::DebugReport(DebugKind::kNoEndMarker, "DrawMD2", number);
        return false;
      }
      const std::int32_t index = entry[i].vertexIndex;
      // Only x, y and z of a vertex are read, where the draw's own address
      // arithmetic puts them.
      const std::uintptr_t vertex = at(vertices) + static_cast<std::uintptr_t>(index) * sizeof(ModelVertex);
      if (index < 0 || !frame.Holds(vertex, 3 * sizeof(float))) {
        driver::DebugReport(DebugKind::kBadVertexIndex, "DrawMD2", static_cast<int>(index), number);
        return false;
      }
    }
    command += static_cast<std::size_t>(entries) * (sizeof(Md2CommandVertex) / sizeof(std::int32_t));
  }
}
}  // namespace

}  // namespace draw

void draw::DrawMD2(const std::int32_t *commands, const ModelFrameRecord *frame, const TransformRecord *place) {
  draw::FlushFades();
  driver::DebugCall("DrawMD2", commands != nullptr && frame != nullptr && frame->vertices != nullptr,
                    "command list or frame");
  DrawPolygon(nullptr, nullptr, 0, draw::kModelFlags);
  glPushMatrix();
  draw::PlaceModel(place != nullptr ? *place : TransformRecord{});
  // A missing list or frame draws nothing; in debug mode, neither does a
  // list that would read outside the host's memory.
  if (commands != nullptr && frame != nullptr && frame->vertices != nullptr &&
      (!driver::DebugOn() || draw::DebugCommandsReadable(commands, frame->vertices))) {
    draw::DrawCommands(commands, frame->vertices);
  }
  glPopMatrix();
}
