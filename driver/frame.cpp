// Frame presentation and shutdown.
#include "platform/gl.h"
#include "draw/draw.h"
#include "driver/driver.h"
#include "present/present.h"
#include "texture/texture.h"

namespace driver {
namespace {
// The statistics line. The clock is a 32-bit millisecond count that wraps
// after 49.7 days (and turns negative after 24.8): the elapsed time is the
// difference of the two readings modulo 2^32, widened afterwards, and the
// centiseconds are formed in 64 bits. With no whole centisecond timed the rate is
// shown as 0.0 rather than as the C library's text for an infinite or
// undefined quotient, which differs between C libraries.
void LogFrameStatistics() {
  const std::int64_t elapsed = static_cast<std::uint32_t>(platform::ClockMilliseconds()) -
                               static_cast<std::uint32_t>(gState.frameStartClock);
  const std::int64_t centiseconds = elapsed * 100 / 1000;
  const double seconds = static_cast<double>(centiseconds) * 0.01;
  const double rate = centiseconds != 0 ? static_cast<double>(gState.frameCount) * 100.0 / static_cast<double>(centiseconds) : 0.0;
  // %li takes a long, which is 32 bits on Windows: the same 32-bit value on both.
  const long frames = static_cast<std::int32_t>(gState.frameCount);
  LogMessage("Nb frames: %li ;  Nb sec: %2.2f  ->  %2.1f fps\n", frames, seconds, rate);
}
}  // namespace
}  // namespace driver

void driver::FinishUpdate(std::int32_t) {
  draw::FlushFades();
  using driver::gState;
  driver::DebugCall("FinishUpdate");
  if (driver::DebugOn()) [[unlikely]] driver::DebugCheckWindow("FinishUpdate");
  ++gState.frameCount;
  if (gState.frameCount == 2) gState.frameStartClock = platform::ClockMilliseconds();
  present::Present(gState.deviceContext);
}

void driver::Shutdown() {
  draw::FlushFades();
  using driver::gState;
  if (driver::DebugOn()) [[unlikely]] driver::DebugShutdown();
  driver::LogMessage("HWRAPI Shutdown()\n");
  driver::LogFrameStatistics();
  texture::ClearMipMapCache();
  draw::ReleaseReadBuffer();
  if (gState.glContext != nullptr) driver::UnSetRes();
  if (gState.deviceContext != nullptr) driver::ReleaseDeviceContext();
  platform::UncoverScreen();
  driver::LogMessage("HWRAPI Shutdown(DONE)\n");
}
