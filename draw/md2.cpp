// MD2 GL command lists.
#include "platform/gl.h"
#include "driver/driver.h"

// Not built yet.
extern "C" void ORV_CALL DrawMD2(const std::int32_t *, const ModelFrameRecord *, const TransformRecord *) {}
