// Triangle fans with surface colour, tint and the occlusion fade; 2D lines.
#include "platform/gl.h"

#include <cmath>
#include <cstdint>

#include "draw/draw.h"
#include "driver/driver.h"

namespace draw {

namespace {
using driver::ByteUnitTable;
using driver::gState;

constexpr std::uint32_t kQuirkFadeMask = DRAW_OCCLUSION_FADE | DRAW_NO_DEPTH_TEST;
constexpr int kBlock = kDepthBlock;
constexpr int kHalfBlock = kBlock / 2;
constexpr double kSampleWeight = 1.0 / (kBlock * kBlock);
constexpr float kVisibleEnough = 0.05f;

struct Color {
  GLfloat rgba[4];
};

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

// The visible fraction of the faded polygon, or a negative value when it is
// rejected outright. The x bounds are taken from the viewport's own left edge,
// like the y bounds, so views right of the window's left edge fade correctly.
double FadeVisibility(const PolyVertex *vertices) {
  const double px = (static_cast<double>(vertices[0].x) + static_cast<double>(vertices[2].x)) * 0.5;
  const double py = (static_cast<double>(vertices[0].y) + static_cast<double>(vertices[2].y)) * 0.5;
  const double pz = vertices[0].z;
  double winx = 0.0;
  double winy = 0.0;
  double winz = 0.0;
  if (gluProject(px, py, pz, gState.modelviewMatrix, gState.projectionMatrix, gState.viewport, &winx, &winy, &winz) ==
      GL_FALSE) {
    return -1.0;
  }
  const double left = gState.viewport[0];
  const double bottom = gState.viewport[1];
  const double right = left + gState.viewport[2];
  const double top = bottom + gState.viewport[3];
  // Written so that a coordinate that is not a number is rejected.
  if (!(winz >= 0.0) || !(winx >= left - 8.0) || !(winy >= bottom - 8.0) || !(winx <= right + 8.0) ||
      !(winy <= top + 8.0)) {
    return -1.0;
  }
  const auto blockX = static_cast<std::int64_t>(std::trunc(winx)) - kHalfBlock;
  const auto blockY = static_cast<std::int64_t>(std::trunc(winy)) - kHalfBlock;
  double passed = PassedSamples(blockX, blockY, winz);
  if (winx < left + kHalfBlock) passed -= (left + kHalfBlock - winx) * kBlock;
  if (winy < bottom + kHalfBlock) passed -= (bottom + kHalfBlock - winy) * kBlock;
  if (winx > right - kHalfBlock) passed -= (kHalfBlock - (right - winx)) * kBlock;
  if (winy > top - kHalfBlock) passed -= (kHalfBlock - (top - winy)) * kBlock;
  return passed * kSampleWeight;
}

void EmitFan(const PolyVertex *vertices, std::uint32_t count) {
  glBegin(GL_TRIANGLE_FAN);
  for (std::uint32_t i = 0; i < count; ++i) {
    glTexCoord2f(vertices[i].s, vertices[i].t);
    glVertex3f(vertices[i].x, vertices[i].y, vertices[i].z);
  }
  glEnd();
}
}  // namespace

}  // namespace draw

extern "C" void ORV_CALL DrawPolygon(const SurfaceRecord *surface, const PolyVertex *vertices, std::uint32_t count,
                                     DrawFlags flags) {
  using driver::gState;
  driver::DebugCall("DrawPolygon", vertices != nullptr || count == 0, "vertex array");
  if ((flags & DRAW_OCCLUSION_FADE) && (gState.oglflags & 1u)) flags &= ~draw::kQuirkFadeMask;
  SetBlend(flags);
  if (vertices == nullptr) count = 0;
  const bool colored = (flags & DRAW_MODULATE) && surface != nullptr;
  draw::Color color{};
  if (colored) {
    color = draw::SurfaceColor(*surface);
    glColor4fv(color.rgba);
  }
  // The fade measures at vertices 0 and 2; a fan of fewer has no area and is
  // drawn as it is, unfaded.
  if ((flags & DRAW_OCCLUSION_FADE) && count >= 3) {
    const double visibility = draw::FadeVisibility(vertices);
    if (visibility < static_cast<double>(draw::kVisibleEnough)) return;
    // Without a surface colour there is no alpha of this call's to fade: the
    // current colour is left alone rather than faded again on every call.
    if (colored) {
      color.rgba[3] = static_cast<GLfloat>(static_cast<double>(color.rgba[3]) * visibility);
      glColor4fv(color.rgba);
    }
  }
  draw::EmitFan(vertices, count);
}

extern "C" void ORV_CALL Draw2DLine(const PolyVertex *from, const PolyVertex *to, std::uint32_t color) {
  using driver::ByteUnitTable;
  driver::DebugCall("Draw2DLine", from != nullptr && to != nullptr, "end point");
  if (from == nullptr || to == nullptr) return;
  glDisable(GL_TEXTURE_2D);
  const GLfloat rgba[4] = {ByteUnitTable[color & 0xFFu], ByteUnitTable[(color >> 8) & 0xFFu],
                           ByteUnitTable[(color >> 16) & 0xFFu], ByteUnitTable[color >> 24]};
  glColor4fv(rgba);
  glBegin(GL_LINES);
  glVertex3f(from->x, -from->y, 1.0f);
  glVertex3f(to->x, -to->y, 1.0f);
  glEnd();
  glEnable(GL_TEXTURE_2D);
}
