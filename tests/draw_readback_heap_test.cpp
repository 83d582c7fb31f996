// ReadRect's buffer is kept from call to call: a host reading the same
// rectangle every frame makes the library call the heap only on the first
// read, and Shutdown gives the buffer back. This program provides malloc and
// free itself to see who calls them (not under AddressSanitizer, which
// provides them).
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>

#include "draw_fixture.h"

#if !defined(__SANITIZE_ADDRESS__)
extern "C" void *__libc_malloc(std::size_t size);
extern "C" void *__libc_calloc(std::size_t count, std::size_t size);
extern "C" void *__libc_realloc(void *pointer, std::size_t size);
extern "C" void __libc_free(void *pointer);

namespace {
// Return addresses of the heap calls made while armed (the rest are dropped).
constexpr int kMaxCalls = 4096;
struct HeapCalls {
  bool armed = false;
  int count = 0;
  void *callers[kMaxCalls];
  bool isFree[kMaxCalls];
};
HeapCalls gHeap;

void Note(void *caller, bool isFree) {
  if (!gHeap.armed || gHeap.count == kMaxCalls) return;
  gHeap.callers[gHeap.count] = caller;
  gHeap.isFree[gHeap.count++] = isFree;
}
}  // namespace

extern "C" void *malloc(std::size_t size) {
  Note(__builtin_return_address(0), false);
  return __libc_malloc(size);
}
extern "C" void *calloc(std::size_t count, std::size_t size) {
  Note(__builtin_return_address(0), false);
  return __libc_calloc(count, size);
}
extern "C" void *realloc(void *pointer, std::size_t size) {
  Note(__builtin_return_address(0), false);
  return __libc_realloc(pointer, size);
}
extern "C" void free(void *pointer) {
  Note(__builtin_return_address(0), true);
  __libc_free(pointer);
}
#endif

namespace {

class ReadbackHeapTest : public orvtest::ModeTest {
 protected:
  // Allocations and frees made by the library's own code while `work` ran.
  template <typename Work>
  std::array<int, 2> LibraryHeapCalls(Work work) {
#if defined(__SANITIZE_ADDRESS__)
    work();
    return {-1, -1};
#else
    gHeap.count = 0;
    gHeap.armed = true;
    work();
    gHeap.armed = false;
    Dl_info library{};
    EXPECT_NE(dladdr(reinterpret_cast<void *>(lib.ReadRect), &library), 0);
    std::array<int, 2> calls{0, 0};
    for (int i = 0; i < gHeap.count; ++i) {
      Dl_info caller{};
      if (dladdr(gHeap.callers[i], &caller) != 0 && caller.dli_fbase == library.dli_fbase) ++calls[gHeap.isFree[i]];
    }
    return calls;
#endif
  }
};

TEST_F(ReadbackHeapTest, SteadyReadsMakeNoHeapCall) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer provides the heap functions";
#endif
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(orvtest::kWidth) * orvtest::kHeight);
  const auto read = [&](int width, int height) { lib.ReadRect(0, 0, width, height, 0, pixels.data()); };
  EXPECT_EQ(LibraryHeapCalls([&] { read(64, 64); })[0], 1) << "the first read takes its buffer";
  EXPECT_EQ(LibraryHeapCalls([&] {
              for (int i = 0; i < 3; ++i) read(64, 64);
              read(8, 8);
            }),
            (std::array<int, 2>{0, 0}))
      << "the same or a smaller rectangle again";
  EXPECT_EQ(LibraryHeapCalls([&] { read(orvtest::kWidth, orvtest::kHeight); }), (std::array<int, 2>{1, 1}))
      << "a wider one: the buffer grows once";
  EXPECT_EQ(LibraryHeapCalls([&] {
              for (int i = 0; i < 3; ++i) read(orvtest::kWidth, orvtest::kHeight);
            }),
            (std::array<int, 2>{0, 0}));
  EXPECT_EQ(LibraryHeapCalls([&] { lib.Shutdown(); })[1], 1) << "Shutdown gives the buffer back";
}

}  // namespace
