// Processor features from cpuid and xgetbv.
//
// AVX2 code may run only when the processor has the instructions and the operating system
// has enabled the YMM state (OSXSAVE set, and XCR0 with both the SSE and the AVX bits), or
// the upper halves of the registers would be lost on every task switch.
#include "cpu_features.h"

#include <stdint.h>

enum {
  kLeaf1EcxOsxsave = 1u << 27,
  kLeaf1EcxAvx = 1u << 28,
  kLeaf7EbxAvx2 = 1u << 5,
  kXcr0SseAndAvx = 0x6u,
};

// 0: not asked yet, 1: no AVX2, 2: AVX2. Set at the first call (the module runs on one thread).
static int stAvx2State = 0;

#if defined(__x86_64__)
static void cpuidOf(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
  __asm__ volatile("cpuid"
                   : "=a"(regs[0]), "=b"(regs[1]), "=c"(regs[2]), "=d"(regs[3])
                   : "a"(leaf), "c"(subleaf));
}

static uint64_t xcr0Of(void) {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0u));
  return ((uint64_t)high << 32) | low;
}

static int askAvx2(void) {
  uint32_t regs[4];
  cpuidOf(0, 0, regs);
  if (regs[0] < 7) return 0;
  cpuidOf(1, 0, regs);
  if ((regs[2] & kLeaf1EcxOsxsave) == 0 || (regs[2] & kLeaf1EcxAvx) == 0) return 0;
  if ((xcr0Of() & kXcr0SseAndAvx) != kXcr0SseAndAvx) return 0;
  cpuidOf(7, 0, regs);
  return (regs[1] & kLeaf7EbxAvx2) != 0;
}
#else
static int askAvx2(void) {
  return 0;
}
#endif

int cpuHasAvx2(void) {
  if (stAvx2State == 0) stAvx2State = askAvx2() ? 2 : 1;
  return stAvx2State == 2;
}
