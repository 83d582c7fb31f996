// Which host memory can be read, from the state and protection of the
// virtual memory regions it lies in.
#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace platform {

namespace {
constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
}  // namespace

std::size_t ReadableBytes(const void *address, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  if (bytes > UINTPTR_MAX - start) bytes = UINTPTR_MAX - start;  // not around the end of the address space
  const std::uintptr_t end = start + bytes;
  std::uintptr_t at = start;
  while (at < end) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void *>(at), &region, sizeof region) != sizeof region) break;
    if (region.State != MEM_COMMIT || (region.Protect & kReadable) == 0 || (region.Protect & PAGE_GUARD) != 0) break;
    const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return (at < end ? at : end) - start;
}

}  // namespace platform
