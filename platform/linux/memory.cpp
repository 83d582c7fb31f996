// Which host memory can be read, asked of the kernel: a copy of it through
// process_vm_readv, or where that call is not allowed a write of it into a
// pipe, stops at the first page it cannot read instead of faulting.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

namespace platform {

namespace {
constexpr std::size_t kPage = 4096;        // a granule no page is smaller than
constexpr std::size_t kPagesPerCall = 64;  // pieces of one process_vm_readv

// The bytes from `start` that one process_vm_readv copies, each piece ending
// at a page boundary, into one sink: the kernel stops at the first piece it
// cannot read. -1 when the call is not allowed here.
long CopiedRun(std::uintptr_t start, std::size_t bytes) {
  char sink[kPage];
  iovec local[kPagesPerCall];
  iovec remote[kPagesPerCall];
  std::size_t pieces = 0;
  for (std::size_t taken = 0; taken < bytes && pieces < kPagesPerCall; ++pieces) {
    const std::uintptr_t at = start + taken;
    const std::size_t piece = std::min(kPage - at % kPage, bytes - taken);
    local[pieces] = {sink, piece};
    remote[pieces] = {reinterpret_cast<void *>(at), piece};
    taken += piece;
  }
  const ssize_t copied = process_vm_readv(getpid(), local, pieces, remote, pieces, 0);
  if (copied >= 0) return copied;
  return errno == EFAULT ? 0 : -1;
}

// The same for one piece within a page, through a pipe of its own.
std::size_t WrittenPiece(std::uintptr_t at, std::size_t piece) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return piece;  // cannot tell: as without the check
  const bool readable = write(ends[1], reinterpret_cast<const void *>(at), piece) == static_cast<ssize_t>(piece);
  close(ends[0]);
  close(ends[1]);
  return readable ? piece : 0;
}
}  // namespace

std::size_t ReadableBytes(const void *address, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  bytes = std::min(bytes, UINTPTR_MAX - start);  // not around the end of the address space
  std::size_t readable = 0;
  while (readable < bytes) {
    const std::uintptr_t at = start + readable;
    const long copied = CopiedRun(at, bytes - readable);
    if (copied > 0) {
      readable += static_cast<std::size_t>(copied);
      continue;
    }
    if (copied == 0) break;
    const std::size_t piece = std::min(kPage - at % kPage, bytes - readable);
    const std::size_t written = WrittenPiece(at, piece);
    readable += written;
    if (written < piece) break;
  }
  return readable;
}

}  // namespace platform
