// Texel conversion, naming and upload.
#include "platform/gl.h"
#include "driver/driver.h"

// Not built yet.
extern "C" void ORV_CALL SetTexture(TextureRecord *) {}
