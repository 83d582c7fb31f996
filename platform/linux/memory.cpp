// Whether host memory can be read, asked of the kernel: a copy of it through
// process_vm_readv, or where that call is not allowed a write of it into a
// pipe, fails with EFAULT instead of faulting.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

namespace {
constexpr std::size_t kChunk = 4096;

// 1 readable, 0 not, -1 the call is not allowed here.
int CopyReadable(const void *address, std::size_t bytes) {
  char sink[kChunk];
  iovec local{sink, bytes};
  iovec remote{const_cast<void *>(address), bytes};
  const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (copied == static_cast<ssize_t>(bytes)) return 1;
  return copied >= 0 || errno == EFAULT ? 0 : -1;
}

bool PipeReadable(const void *address, std::size_t bytes) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return true;  // cannot tell: as without the check
  const bool readable = write(ends[1], address, bytes) == static_cast<ssize_t>(bytes);
  close(ends[0]);
  close(ends[1]);
  return readable;
}
}  // namespace

bool MemoryReadable(const void *address, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  if (bytes != 0 && start + bytes - 1 < start) return false;  // wraps around the address space
  for (std::size_t done = 0; done < bytes;) {
    const std::size_t chunk = bytes - done < kChunk ? bytes - done : kChunk;
    const auto *at = reinterpret_cast<const void *>(start + done);
    const int copied = CopyReadable(at, chunk);
    if (copied == 0 || (copied < 0 && !PipeReadable(at, chunk))) return false;
    done += chunk;
  }
  return true;
}

}  // namespace platform
