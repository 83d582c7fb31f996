// Frame-buffer readback as RGB565.
#include "platform/gl.h"
#include "driver/driver.h"

// Not built yet.
extern "C" void ORV_CALL ReadRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint16_t *) {}
