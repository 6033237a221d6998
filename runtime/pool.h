// Record pools: room for a number of same-size records, handed out in order and released
// whole. The module's three pool users (mesh records, grid blocks, the triangulation
// workspace) all take their records here.
//
// In AddressSanitizer builds the room of a pool is poisoned while it is not handed out, so
// reading or writing past the taken records is caught; a record is made addressable as it
// is taken. Outside those builds the marks cost nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "crt.h"

#if defined(__SANITIZE_ADDRESS__)
#define TS_POOL_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TS_POOL_POISONING 1
#endif
#endif
#if defined(TS_POOL_POISONING)
#include <sanitizer/asan_interface.h>
#endif

// Marks bytes of a pool as not handed out (poisoned) or as handed out.
static inline void markPoolRoomFree(void *memory, size_t bytes) {
#if defined(TS_POOL_POISONING)
  ASAN_POISON_MEMORY_REGION(memory, bytes);
#else
  (void)memory;
  (void)bytes;
#endif
}
static inline void markPoolRoomTaken(void *memory, size_t bytes) {
#if defined(TS_POOL_POISONING)
  ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#else
  (void)memory;
  (void)bytes;
#endif
}

// A pool with room for `room` records of recordSize bytes, all of it marked free; null when
// room is not positive, the byte size does not fit a size_t, or the allocation fails.
void *allocatePool(int64_t room, size_t recordSize);

// Wraps memory that the caller already holds (for instance a block kept from an earlier
// build) as a pool of `bytes` bytes: all of it is marked free.
static inline void adoptPoolMemory(void *memory, size_t bytes) {
  markPoolRoomFree(memory, bytes);
}

// The record at `index` of a pool of `room` records, marked taken; null when the pool is
// null or full (index >= room). The caller counts its records: it takes index `count` and
// then adds one. The record's bytes are as the last owner left them.
static inline void *takePoolRecord(void *pool, int64_t index, int64_t room, size_t recordSize) {
  if (!pool || index < 0 || index >= room) return NULL;
  unsigned char *record = (unsigned char *)pool + (size_t)index * recordSize;
  markPoolRoomTaken(record, recordSize);
  return record;
}

// Marks every record of a pool free again, for a pool that is refilled from its start.
static inline void emptyPool(void *pool, int64_t room, size_t recordSize) {
  if (pool && room > 0) markPoolRoomFree(pool, (size_t)room * recordSize);
}

// Frees a pool whole, whatever its records' marks; accepts null. After this the memory may
// be handed to anyone, so it is made addressable first (the allocator reuses it unmarked).
void freePool(void *pool, int64_t room, size_t recordSize);

// Takes a pool's memory back from the pool facility without freeing it (to keep it for a
// later build): all of it is made addressable.
static inline void releasePoolMemory(void *memory, size_t bytes) {
  if (memory) markPoolRoomTaken(memory, bytes);
}
