// The draw-state word: blend modes, alpha test, depth, polygon offset, texture
// environment and the white texture, with a GL call only for what changed.
#include "platform/gl.h"

#include <array>

#include "draw/draw.h"
#include "driver/driver.h"
#include "state/state.h"

namespace state {

namespace {
using driver::gState;

struct BlendFactors {
  GLenum source;
  GLenum destination;
};

// One times the source plus zero times the destination gives the same result as no blending.
constexpr BlendFactors kOpaque{GL_ONE, GL_ZERO};

// Factors for every value of the blend-mode field; unlisted values are opaque.
constexpr std::array<BlendFactors, BLEND_MASK + 1> MakeBlendTable() {
  // With BLEND_MASK + 1 entries, a masked value can index the table without a range check. The
  // fill must come first: an entry left zeroed would mean GL_ZERO, GL_ZERO, which draws black.
  std::array<BlendFactors, BLEND_MASK + 1> table{};
  for (auto &entry : table) entry = kOpaque;
  table[BLEND_ADDITIVE] = {GL_SRC_ALPHA, GL_ONE};
  table[BLEND_MASKED] = {GL_SRC_ALPHA, GL_ZERO};
  table[BLEND_TRANSLUCENT] = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
  table[BLEND_OVER] = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
  table[BLEND_DARKEN] = {GL_ZERO, GL_ONE_MINUS_SRC_COLOR};
  return table;
}
constexpr std::array<BlendFactors, BLEND_MASK + 1> kBlendTable = MakeBlendTable();

void ApplyBlendField(DrawFlags flags, DrawFlags changed) {
  const BlendFactors &factors = kBlendTable[flags & BLEND_MASK];
  glBlendFunc(factors.source, factors.destination);
  if (changed & BLEND_ALPHA_TEST) Switch(GL_ALPHA_TEST, (flags & BLEND_ALPHA_TEST) != 0);
}

// The invisible bit overrides the factors while it turns on; turning off it
// restores them only for the masked mode.
void ApplyInvisible(DrawFlags flags) {
  if (flags & DRAW_INVISIBLE) {
    // Keeps the destination colour as it is, while the draw can still write depth.
    glBlendFunc(GL_ZERO, GL_ONE);
  } else if ((flags & BLEND_MASK) == BLEND_MASKED) {
    glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
  }
}
}  // namespace

void Switch(GLenum capability, bool on) {
  if (on) {
    glEnable(capability);
  } else {
    glDisable(capability);
  }
}

void BindWhiteTexture() {
  // The skip relies on gState.boundTexture matching the real binding; code that binds a texture
  // without recording it would leave the wrong one in use here.
  if (gState.boundTexture == WHITE_TEXTURE_NAME) return;
  glBindTexture(GL_TEXTURE_2D, WHITE_TEXTURE_NAME);
  gState.boundTexture = WHITE_TEXTURE_NAME;
}

void ApplyBlend(DrawFlags flags) {
  // XOR leaves the bits that differ from the last applied word: going from 0110 to 0011 gives
  // 0101. gState.drawFlags must therefore mirror what the GL holds.
  const DrawFlags changed = flags ^ gState.drawFlags;
  if ((changed & STATE_CHANGE_MASK) == 0) {
    // Bits outside the change mask need no GL call but are still stored, so the next comparison
    // starts from the full word.
    gState.drawFlags = flags;
    return;
  }
  if (changed & BLEND_MASK) ApplyBlendField(flags, changed);
  if (changed & DRAW_POLYGON_OFFSET) Switch(GL_POLYGON_OFFSET_FILL, (flags & DRAW_POLYGON_OFFSET) != 0);
  // The flag is inverted: a set bit turns the depth test off.
  if (changed & DRAW_NO_DEPTH_TEST) Switch(GL_DEPTH_TEST, (flags & DRAW_NO_DEPTH_TEST) == 0);
  if (changed & DRAW_MODULATE) {
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (flags & DRAW_MODULATE) ? GL_MODULATE : GL_REPLACE);
  }
  if (changed & DRAW_DEPTH_WRITE) {
    glDepthMask((flags & DRAW_DEPTH_WRITE) ? GL_TRUE : GL_FALSE);
    if (!driver::OnContextThread()) draw::NoteRecordChangeOffThread();
  }
  // Must follow ApplyBlendField, since both set the blend function and the later call wins. If
  // masked and invisible turn on together, GL_ZERO, GL_ONE is what stays.
  if (changed & DRAW_INVISIBLE) ApplyInvisible(flags);
  // Tests the flag itself, not its change, because another texture may have been bound while the
  // bit stayed set.
  if (flags & DRAW_NO_TEXTURE) BindWhiteTexture();
  gState.drawFlags = flags;
}

}  // namespace state

void state::SetBlend(DrawFlags flags) {
  driver::DebugCall("SetBlend");
  // When the queue takes the change, this call leaves the GL and gState.drawFlags untouched.
  if (draw::QueueBlend(flags)) return;
  state::ApplyBlend(flags);
}

void state::ClearBuffer(std::uint32_t clearColor, std::uint32_t clearDepth, const ClearColorRecord *color) {
  draw::FlushFades();
  using driver::gState;
  driver::DebugCall("ClearBuffer");
  GLbitfield mask = 0;
  // Only the low byte counts: 0x100 reads as off, 0x101 as on.
  if (clearColor & 0xFFu) {
    // With no record given, the clear uses the colour set earlier.
    if (color != nullptr) glClearColor(color->red, color->green, color->blue, color->alpha);
    mask = GL_COLOR_BUFFER_BIT;
  }
  if (clearDepth & 0xFFu) {
    // glClear obeys the depth mask, so depth writes must be on first. Going through ApplyBlend
    // keeps gState.drawFlags in step, and the bit stays set afterwards.
    state::ApplyBlend(gState.drawFlags | DRAW_DEPTH_WRITE);
    glClear(mask | GL_DEPTH_BUFFER_BIT);
  } else {
    // Depth writes stay off after this. If colour was not asked for either, the mask is 0 and
    // glClear clears nothing.
    state::ApplyBlend(gState.drawFlags & ~DRAW_DEPTH_WRITE);
    glClear(mask);
  }
}
