// The numbered special states.
#include "platform/gl.h"
#include "driver/driver.h"

// Not built yet.
extern "C" void ORV_CALL SetSpecialState(std::uint32_t, std::int32_t) {}
