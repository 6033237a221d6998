// Which code the relaxation kernels run: the widest the processor has, unless a test or a
// benchmark forces one.
#include "dynamics.h"
#include "runtime/cpu_features.h"

static KernelPath stKernelPath = kKernelPathWidest;

void setKernelPath(KernelPath path) {
  stKernelPath = path;
}

KernelPath getKernelPath(void) {
  if (stKernelPath == kKernelPathWidest || stKernelPath == kKernelPathAvx2)
    return cpuHasAvx2() ? kKernelPathAvx2 : kKernelPathSse2;
  return stKernelPath;
}
