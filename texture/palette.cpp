// The gamma-scaled palette.
#include "platform/gl.h"
#include "driver/driver.h"

// Not built yet.
extern "C" void ORV_CALL SetPalette(const PaletteEntry *, const GammaRecord *) {}
