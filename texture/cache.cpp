// The texture cache threaded through the host's texture records.
#include "platform/gl.h"
#include "driver/driver.h"

// Not built yet: an empty cache.
extern "C" void ORV_CALL ClearMipMapCache(void) {}
extern "C" std::int32_t ORV_CALL GetTextureUsed(void) { return 0; }
