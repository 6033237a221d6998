// What the processor the module runs on can do beyond the x86-64 baseline (SSE2), asked of
// the processor itself (cpuid, xgetbv): the module links no compiler runtime whose feature
// tables could answer instead.
#pragma once

// 1 when the processor has AVX2 and the operating system saves the 256-bit registers
// across task switches, else 0. Asked once; later calls answer the stored result.
int cpuHasAvx2(void);
