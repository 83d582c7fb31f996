// Render state: what the rest of the library may call besides the exports
// (SetBlend, ClearBuffer, ClipRect, SetTransform, SetSpecialState).
#pragma once

namespace state {

// Binds the white texture unless the library bound it last.
void BindWhiteTexture();

}  // namespace state
