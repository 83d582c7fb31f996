// Triangle fans with surface colour, tint and the occlusion fade; 2D lines.
#include "platform/gl.h"
#include "driver/driver.h"

// Not built yet.
extern "C" void ORV_CALL DrawPolygon(const SurfaceRecord *, const PolyVertex *, std::uint32_t, DrawFlags) {}
extern "C" void ORV_CALL Draw2DLine(const PolyVertex *, const PolyVertex *, std::uint32_t) {}
