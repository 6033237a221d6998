// The module's own AVX2 check (cpuid and xgetbv) against the compiler runtime's answer, which
// the tests may use and the module may not; and the kernels' path following it.
#include "runtime/cpu_features.h"

#include <gtest/gtest.h>

#include "dynamics/dynamics.h"

namespace {

TEST(CpuFeatures, Avx2AnswerMatchesTheCompilerRuntimeAndPicksTheKernelPath) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  EXPECT_EQ(cpuHasAvx2() != 0, avx2);
  EXPECT_EQ(cpuHasAvx2() != 0, avx2) << "a second call answers what the first did";

  struct Row {
    const char *name;
    KernelPath asked, taken;
  } rows[] = {
      {"widest", kKernelPathWidest, avx2 ? kKernelPathAvx2 : kKernelPathSse2},
      {"AVX2, only where the processor has it", kKernelPathAvx2,
       avx2 ? kKernelPathAvx2 : kKernelPathSse2},
      {"SSE2", kKernelPathSse2, kKernelPathSse2},
      {"one by one", kKernelPathOneByOne, kKernelPathOneByOne},
  };
  for (const Row &row : rows) {
    setKernelPath(row.asked);
    EXPECT_EQ(getKernelPath(), row.taken) << row.name;
  }
  setKernelPath(kKernelPathWidest);
}

}  // namespace
