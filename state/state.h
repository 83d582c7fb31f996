// Render state: what the rest of the library may call besides the exports
// (SetBlend, ClearBuffer, ClipRect, SetTransform, SetSpecialState).
#pragma once

#include "orvane_gl.h"
#include "platform/gl.h"

namespace state {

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
