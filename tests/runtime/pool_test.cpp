// Record pools: records come in order from one block, a full or impossible pool answers
// null, and in sanitizer builds every pool user's untaken room is poisoned.
#include "runtime/pool.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "triangulation/polygon_fixture.h"

namespace {

TEST(RecordPool, HandsOutRecordsInOrderUntilFull) {
  const size_t size = 24;
  auto *pool = static_cast<unsigned char *>(allocatePool(3, size));
  ASSERT_NE(pool, nullptr);
  for (int64_t k = 0; k < 3; k++) EXPECT_EQ(takePoolRecord(pool, k, 3, size), pool + k * size);
  EXPECT_EQ(takePoolRecord(pool, 3, 3, size), nullptr);
  EXPECT_EQ(takePoolRecord(pool, -1, 3, size), nullptr);
  EXPECT_EQ(takePoolRecord(nullptr, 0, 3, size), nullptr);
  freePool(pool, 3, size);
  freePool(nullptr, 3, size);
}

TEST(RecordPool, RefusesRoomsThatCannotBeAllocated) {
  struct Row {
    const char *name;
    int64_t room;
    size_t recordSize;
  } rows[] = {
      {"no room", 0, 8},
      {"negative room", -5, 8},
      {"zero-size records", 4, 0},
      {"byte size past size_t", INT64_MAX, 16},
  };
  int64_t before = moduleAllocStats()->attempts;
  for (const Row &r : rows) EXPECT_EQ(allocatePool(r.room, r.recordSize), nullptr) << r.name;
  EXPECT_EQ(moduleAllocStats()->attempts, before) << "a refused room must not reach the heap";
}

#if defined(__SANITIZE_ADDRESS__)
// The triangulation workspace refills its pools for every polygon: after a cut, the
// trigons past the ones taken are poisoned, and so is a larger polygon's room after a
// smaller polygon reused the pools.
TEST(RecordPoolDeathTest, TriangulationRoomPastTheTakenRecordsIsPoisoned) {
  tri::Workspace ws;
  tri::Prepared keep;
  ASSERT_EQ(tri::buildLikeCut(&ws.work, tri::regularPolygon(12, 1), &keep), 1);
  ASSERT_EQ(tri::buildLikeCut(&ws.work, tri::regularPolygon(5, 1), &keep), 1);
  volatile const TCDVertex *vertices = ws.work.vertexPool;
  EXPECT_EQ(vertices[4].index, 4);
  EXPECT_DEATH({ (void)vertices[5].index; }, "use-after-poison");
  volatile const TCDEdge *edges = ws.work.edgePool;
  EXPECT_DEATH({ (void)edges[ws.work.numEdges].merged; }, "use-after-poison");
}
#endif

}  // namespace
