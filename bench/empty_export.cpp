// An export that does nothing, loaded as the renderer library is, so that the
// cost of a cached SetTexture can be set beside the bare call of an export.
#include "orvane_gl.h"

extern "C" __attribute__((visibility("default"))) void ORV_CALL SetTexture(TextureRecord *) {}
