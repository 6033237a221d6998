// Record pools: allocation and release; taking a record is inline in the header.
#include "pool.h"

void *allocatePool(int64_t room, size_t recordSize) {
  if (room <= 0 || recordSize == 0 || (uint64_t)room > SIZE_MAX / recordSize) return NULL;
  void *pool = moduleAlloc((size_t)room * recordSize);
  if (pool) markPoolRoomFree(pool, (size_t)room * recordSize);
  return pool;
}

void freePool(void *pool, int64_t room, size_t recordSize) {
  if (!pool) return;
  if (room > 0) markPoolRoomTaken(pool, (size_t)room * recordSize);
  moduleFree(pool);
}
