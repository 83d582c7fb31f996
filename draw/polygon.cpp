// Triangle fans with surface colour, tint and the occlusion fade; 2D lines.
#include "platform/gl.h"

#include <cmath>
#include <cstdint>

#include "draw/draw.h"
#include "driver/driver.h"
#include "state/state.h"

namespace draw {

namespace {
using driver::ByteUnitTable;
using driver::gState;

constexpr std::uint32_t kQuirkFadeMask = DRAW_OCCLUSION_FADE | DRAW_NO_DEPTH_TEST;
constexpr int kBlock = kDepthBlock;
constexpr int kHalfBlock = kBlock / 2;
constexpr double kSampleWeight = 1.0 / (kBlock * kBlock);
constexpr float kVisibleEnough = 0.05f;

}  // namespace

// The surface colour, averaged with the tint when one is active; the tint
// never touches alpha.
Color SurfaceColor(const SurfaceRecord &surface) {
  Color color{{ByteUnitTable[surface.red], ByteUnitTable[surface.green], ByteUnitTable[surface.blue],
               ByteUnitTable[surface.alpha]}};
  if (gState.tintActive != 0) {
    color.rgba[0] = (gState.tintRed + color.rgba[0]) * 0.5f;
    color.rgba[1] = (gState.tintGreen + color.rgba[1]) * 0.5f;
    color.rgba[2] = (gState.tintBlue + color.rgba[2]) * 0.5f;
  }
  return color;
}

namespace {
// Number of block samples whose depth is at or behind winz. Samples outside
// the window have no defined depth: they read as passing, so that the edge
// corrections alone account for the part of the block beyond a window edge
// (counting them as hidden as well would subtract them twice).
int PassedSamples(std::int64_t blockX, std::int64_t blockY, double winz) {
  GLfloat depth[kDepthBlockSamples];
  ReadDepthBlock(blockX, blockY, depth);
  int passed = 0;
  for (const GLfloat d : depth) passed += (winz <= static_cast<double>(d)) ? 1 : 0;
  return passed;
}

}  // namespace

// The projection of the reference point, rejected when it lies off the view.
// The x bounds are taken from the viewport's own left edge, like the y
// bounds, so views right of the window's left edge fade correctly.
FadeProbe ProbeFade(const PolyVertex *vertices) {
  const double px = (static_cast<double>(vertices[0].x) + static_cast<double>(vertices[2].x)) * 0.5;
  const double py = (static_cast<double>(vertices[0].y) + static_cast<double>(vertices[2].y)) * 0.5;
  const double pz = vertices[0].z;
  FadeProbe probe{};
  probe.rejected = true;
  if (gluProject(px, py, pz, gState.modelviewMatrix, gState.projectionMatrix, gState.viewport, &probe.winx,
                 &probe.winy, &probe.winz) == GL_FALSE) {
    return probe;
  }
  const double left = gState.viewport[0];
  const double bottom = gState.viewport[1];
  const double right = left + gState.viewport[2];
  const double top = bottom + gState.viewport[3];
  // Written so that a coordinate that is not a number is rejected.
  if (!(probe.winz >= 0.0) || !(probe.winx >= left - 8.0) || !(probe.winy >= bottom - 8.0) ||
      !(probe.winx <= right + 8.0) || !(probe.winy <= top + 8.0)) {
    return probe;
  }
  probe.rejected = false;
  probe.blockX = static_cast<std::int64_t>(std::trunc(probe.winx)) - kHalfBlock;
  probe.blockY = static_cast<std::int64_t>(std::trunc(probe.winy)) - kHalfBlock;
  probe.viewport[0] = left;
  probe.viewport[1] = bottom;
  probe.viewport[2] = right;
  probe.viewport[3] = top;
  return probe;
}

int ReadFadeBlock(const FadeProbe &probe) { return PassedSamples(probe.blockX, probe.blockY, probe.winz); }

// The visible fraction of a probed polygon whose block had `passed` samples
// at or behind it.
double FadeVisibility(const FadeProbe &probe, int passed) {
  const double winx = probe.winx;
  const double winy = probe.winy;
  const double left = probe.viewport[0];
  const double bottom = probe.viewport[1];
  const double right = probe.viewport[2];
  const double top = probe.viewport[3];
  double visible = passed;
  if (winx < left + kHalfBlock) visible -= (left + kHalfBlock - winx) * kBlock;
  if (winy < bottom + kHalfBlock) visible -= (bottom + kHalfBlock - winy) * kBlock;
  if (winx > right - kHalfBlock) visible -= (kHalfBlock - (right - winx)) * kBlock;
  if (winy > top - kHalfBlock) visible -= (kHalfBlock - (top - winy)) * kBlock;
  return visible * kSampleWeight;
}

namespace {
void EmitFan(const PolyVertex *vertices, std::uint32_t count) {
  glBegin(GL_TRIANGLE_FAN);
  for (std::uint32_t i = 0; i < count; ++i) {
    glTexCoord2f(vertices[i].s, vertices[i].t);
    glVertex3f(vertices[i].x, vertices[i].y, vertices[i].z);
  }
  glEnd();
}
}  // namespace

PolygonCall MakePolygonCall(const SurfaceRecord *surface, const PolyVertex *vertices, std::uint32_t count,
                            DrawFlags flags) {
  if ((flags & DRAW_OCCLUSION_FADE) && (gState.oglflags & 1u)) flags &= ~kQuirkFadeMask;
  PolygonCall call{};
  call.flags = flags;
  call.vertices = vertices;
  call.count = vertices == nullptr ? 0 : count;
  call.colored = (flags & DRAW_MODULATE) && surface != nullptr;
  if (call.colored) call.color = SurfaceColor(*surface);
  // The fade measures at vertices 0 and 2; a fan of fewer has no area and is
  // drawn as it is, unfaded.
  call.faded = (flags & DRAW_OCCLUSION_FADE) && call.count >= 3;
  return call;
}

void DrawPolygonCall(const PolygonCall &call, const FadeResult *measured) {
  state::ApplyBlend(call.flags);
  draw::Color color = call.color;
  if (call.colored) glColor4fv(color.rgba);
  if (call.faded) {
    const FadeProbe probe = measured != nullptr ? measured->probe : ProbeFade(call.vertices);
    if (probe.rejected) return;
    const int passed = measured != nullptr ? measured->passed : ReadFadeBlock(probe);
    const double visibility = FadeVisibility(probe, passed);
    if (visibility < static_cast<double>(kVisibleEnough)) return;
    // Without a surface colour there is no alpha of this call's to fade: the
    // current colour is left alone rather than faded again on every call.
    if (call.colored) {
      color.rgba[3] = static_cast<GLfloat>(static_cast<double>(color.rgba[3]) * visibility);
      glColor4fv(color.rgba);
    }
  }
  EmitFan(call.vertices, call.count);
}

void DrawLine(const LineCall &line) {
  using driver::ByteUnitTable;
  glDisable(GL_TEXTURE_2D);
  const std::uint32_t color = line.color;
  const GLfloat rgba[4] = {ByteUnitTable[color & 0xFFu], ByteUnitTable[(color >> 8) & 0xFFu],
                           ByteUnitTable[(color >> 16) & 0xFFu], ByteUnitTable[color >> 24]};
  glColor4fv(rgba);
  glBegin(GL_LINES);
  glVertex3f(line.fromX, -line.fromY, 1.0f);
  glVertex3f(line.toX, -line.toY, 1.0f);
  glEnd();
  glEnable(GL_TEXTURE_2D);
}

}  // namespace draw

namespace draw {
namespace {
// A fan of 1 or 2 vertices has no area; a faded polygon without a colour of
// its own has no alpha to fade (it is still dropped when hidden). A count of
// 0 is no mistake: it applies the word alone.
__attribute__((noinline, cold)) void DebugCheckPolygon(const PolygonCall &call, const PolyVertex *vertices,
                                                       std::uint32_t count) {
  using driver::DebugKind;
  driver::DebugCheckCall("DrawPolygon", vertices != nullptr || count == 0, "vertex array");
  if (count == 1 || count == 2) driver::DebugReport(DebugKind::kFewVertices, "DrawPolygon", static_cast<unsigned>(count));
  if (call.faded && !call.colored) driver::DebugReport(DebugKind::kFadeUncoloured, "DrawPolygon");
}
}  // namespace
}  // namespace draw

// While faded polygons wait for their depth reads, this call waits with them
// unless it writes depth.
void draw::DrawPolygon(const SurfaceRecord *surface, const PolyVertex *vertices, std::uint32_t count,
                       DrawFlags flags) {
  const draw::PolygonCall call = draw::MakePolygonCall(surface, vertices, count, flags);
  if (driver::DebugOn()) [[unlikely]] draw::DebugCheckPolygon(call, vertices, count);
  if (draw::QueuePolygon(call)) return;
  draw::DrawPolygonCall(call, nullptr);
}

void draw::Draw2DLine(const PolyVertex *from, const PolyVertex *to, std::uint32_t color) {
  driver::DebugCall("Draw2DLine", from != nullptr && to != nullptr, "end point");
  if (from == nullptr || to == nullptr) return;
  const draw::LineCall line{from->x, from->y, to->x, to->y, color};
  if (draw::QueueLine(line)) return;
  draw::DrawLine(line);
}
