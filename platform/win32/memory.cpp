// Whether host memory can be read, from the state and protection of the
// virtual memory regions it lies in.
#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace platform {

namespace {
constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
}  // namespace

bool MemoryReadable(const void *address, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  if (bytes == 0) return true;
  const std::uintptr_t end = start + bytes;
  if (end < start) return false;  // wraps around the address space
  for (std::uintptr_t at = start; at < end;) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void *>(at), &region, sizeof region) != sizeof region) return false;
    if (region.State != MEM_COMMIT || (region.Protect & kReadable) == 0 || (region.Protect & PAGE_GUARD) != 0)
      return false;
    at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  }
  return true;
}

}  // namespace platform
