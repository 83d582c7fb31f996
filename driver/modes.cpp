// Display modes, the GL context and the initial GL state.
#include "platform/gl.h"
#include "driver/driver.h"

// Not built yet: no mode can be set.
extern "C" void ORV_CALL GetModeList(ModeEntry **firstMode, std::int32_t *modeCount) {
  *firstMode = nullptr;
  *modeCount = 0;
}
