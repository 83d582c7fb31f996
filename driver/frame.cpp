// Frame presentation and shutdown.
#include "platform/gl.h"
#include "driver/driver.h"

// Not built yet.
extern "C" void ORV_CALL FinishUpdate(std::int32_t) {}
extern "C" void ORV_CALL Shutdown(void) {}
