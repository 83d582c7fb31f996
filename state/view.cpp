// Clip rectangle and camera transform.
#include "platform/gl.h"
#include "driver/driver.h"

// Not built yet.
extern "C" void ORV_CALL ClipRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t, float) {}
extern "C" void ORV_CALL SetTransform(const TransformRecord *) {}
