// Counts the bytes of malloc and free calls from statically linked code (see heap_meter.h).
#include "bench/heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>

extern "C" void *__real_malloc(size_t size);
extern "C" void __real_free(void *block);

namespace {
std::atomic<int64_t> inUse{0};
std::atomic<int64_t> peak{0};
}  // namespace

extern "C" void *__wrap_malloc(size_t size) {
  void *block = __real_malloc(size);
  if (block) {
    int64_t now = inUse += (int64_t)malloc_usable_size(block);
    if (now > peak) peak = now;
  }
  return block;
}

extern "C" void __wrap_free(void *block) {
  if (block) inUse -= (int64_t)malloc_usable_size(block);
  __real_free(block);
}

namespace heapmeter {
int64_t bytesInUse() {
  return inUse;
}
int64_t peakBytes() {
  return peak;
}
void resetPeak() {
  peak = inUse.load();
}
}  // namespace heapmeter
