// The module's view of the C runtime, and its one allocation pair.
//
// The module links nothing but the C runtime. Where the standard C headers exist they are
// included; the macOS cross-build has no SDK, so there the few functions the module uses
// are declared by their standard prototypes and resolved by the host process at load time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(TAUTSKIN_NO_LIBC_HEADERS)
extern "C" {
void *malloc(size_t size);
void free(void *block);
void *memset(void *dest, int value, size_t size);
void *memcpy(void *dest, const void *src, size_t size);
int snprintf(char *buffer, size_t size, const char *format, ...);
double sqrt(double x);
double sin(double x);
double cos(double x);
double acos(double x);
double fabs(double x);
}
#define TS_ASSERT(cond) ((void)0)
#else
#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#define TS_ASSERT(cond) assert(cond)
#endif

// Exports of the module file; everything else stays hidden.
#if defined(_WIN32)
#define TS_EXPORT extern "C" __declspec(dllexport)
#else
#define TS_EXPORT extern "C" __attribute__((visibility("default")))
#endif
// Symbols that only the macOS bundle exports besides the descriptor.
#if defined(__APPLE__)
#define TS_MAC_EXPORT TS_EXPORT
#else
#define TS_MAC_EXPORT extern "C"
#endif

// Every heap block of the module comes from moduleAlloc and goes back through moduleFree,
// so tests can count allocations and make a chosen one fail. moduleAlloc answers null on
// failure (and for a zero size); moduleFree accepts null.
void *moduleAlloc(size_t size);
void moduleFree(void *block);

// Finite test without the math library's classification macros (not declared without SDK).
static inline int isFiniteValue(double x) {
  return x - x == 0.0;
}

// Test hooks of the allocation pair (built into the module too, never called by it).
struct ModuleAllocStats {
  int64_t allocCount;  // successful allocations so far
  int64_t freeCount;   // non-null frees so far
  int64_t failAt;      // 1-based number of the allocation attempt to fail; 0 never
  int64_t failEvery;   // when non-zero, every attempt from failAt on fails
  int64_t attempts;    // allocation attempts so far
};
ModuleAllocStats *moduleAllocStats(void);
