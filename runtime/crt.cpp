// The module's one allocation pair, with the counters and failure switch that tests use.
#include "crt.h"

static ModuleAllocStats stAllocStats;

ModuleAllocStats *moduleAllocStats(void) {
  return &stAllocStats;
}

void *moduleAlloc(size_t size) {
  if (size == 0) return NULL;
  stAllocStats.attempts++;
  if (stAllocStats.failAt != 0 &&
      (stAllocStats.attempts == stAllocStats.failAt ||
       (stAllocStats.failEvery != 0 && stAllocStats.attempts > stAllocStats.failAt)))
    return NULL;
  void *block = malloc(size);
  if (block) stAllocStats.allocCount++;
  return block;
}

void moduleFree(void *block) {
  if (!block) return;
  stAllocStats.freeCount++;
  free(block);
}
