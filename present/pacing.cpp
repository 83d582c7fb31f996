// The frame cap: FinishUpdate returns one frame period after the previous
// one returned, so that frames are evenly spaced. The wait sleeps while the
// system's timer can be trusted to wake in time and spins the rest.
#include <cstdint>

#include "platform/platform.h"
#include "present/present.h"

namespace present {

namespace {
std::int64_t gLastReturn = 0;  // 0 until the first paced frame returned

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
}  // namespace

void PaceFrame(std::int64_t period) {
  if (gLastReturn != 0) {
    const std::int64_t deadline = gLastReturn + period;
    for (std::int64_t now = platform::MonotonicNanoseconds(); now < deadline; now = platform::MonotonicNanoseconds()) {
      const std::int64_t left = deadline - now;
      if (left > platform::kSleepLatenessNanoseconds) {
        platform::SleepNanoseconds(left - platform::kSleepLatenessNanoseconds);
      } else {
        Relax();
      }
    }
  }
  gLastReturn = platform::MonotonicNanoseconds();
}

}  // namespace present
