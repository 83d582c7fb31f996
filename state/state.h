// Render state: what the rest of the library may call besides the exports
// (SetBlend, ClearBuffer, ClipRect, SetTransform, SetSpecialState).
#pragma once

#include "orvane_gl.h"
#include "platform/gl.h"

#include "orvane_gl.h"

namespace state {

// The exports of this folder, as the export boundary (capture/) and the
// library's own calls reach them.
void SetBlend(DrawFlags flags);
void ClearBuffer(std::uint32_t clearColor, std::uint32_t clearDepth, const ClearColorRecord *color);
void ClipRect(std::int32_t minX, std::int32_t minY, std::int32_t maxX, std::int32_t maxY, float nearDistance);
void SetTransform(const TransformRecord *transform);
void SetSpecialState(std::uint32_t id, std::int32_t value);

// glEnable(capability) when `on`, glDisable(capability) otherwise.
void Switch(GLenum capability, bool on);

// SetBlend's work without the export's checks and queue: the GL state follows
// `flags`, with a call only for each switch that changes.
void ApplyBlend(DrawFlags flags);

// Binds the white texture unless the library bound it last.
void BindWhiteTexture();

// Loads gluPerspective(fieldOfView, 1.0, nearClip, FAR_CLIP) into the
// projection matrix, which must be the current matrix.
void LoadNormalProjection();

}  // namespace state
