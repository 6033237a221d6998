// The stand-in host's layers and mesh edit: layer selection, identifiers and their
// checks, scans, queries, moves and the counters tests read.
#include "host/plugin/layers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Layers: skin (foreground), body A (background), hidden (neither), body B (background).
struct FourLayers {
  // Public, so a test can inspect the points after a session has changed them. The layers hold 3,
  // 2, 1 and 1 points, seven in all, and tests rely on that total as well as on the layer numbers
  // 0 to 3.
  host::Scene scene;
  FourLayers() {
    host::Layer &skin = scene.addLayer(true, false);
    skin.addPoint(0, 0, 0, EDDF_SELECT);
    skin.addPoint(1, 0, 0);
    skin.addPoint(0, 1, 0, EDDF_SELECT);
    skin.addPolygon({0, 1, 2});
    host::Layer &bodyA = scene.addLayer(false, true);
    bodyA.addPoint(5, 5, 5);
    bodyA.addPoint(6, 5, 5);
    bodyA.addPolygon({0, 1}, LWPOLTYPE_CURV);
    host::Layer &hidden = scene.addLayer(false, false);
    // The coordinate 9 occurs nowhere else, so a scan that wrongly includes this layer shows it at
    // once.
    hidden.addPoint(9, 9, 9);
    hidden.addPolygon({0, 0, 0});
    host::Layer &bodyB = scene.addLayer(false, true);
    bodyB.addPoint(7, 7, 7, EDDF_SELECT);
    // The corners repeat one point because the tests look only at this polygon's type and count,
    // not at its shape.
    bodyB.addPolygon({0, 0, 0, 0}, LWPOLTYPE_SUBD);
    bodyB.addPolygon({0, 0, 0});
  }
};

// Collects what the scan callbacks are handed. The default stopAfter of -1 never equals a size, so
// the scan runs to its end.
struct Seen {
  std::vector<double> xs;
  std::vector<uint32_t> types;
  int stopAfter = -1;
};

int32_t recordPoint(void *data, const EDPointInfo *info) {
  Seen *seen = static_cast<Seen *>(data);
  seen->xs.push_back(info->position[0]);
  // 5 is an arbitrary nonzero answer, distinct enough to recognize when the scan hands it back.
  return static_cast<int>(seen->xs.size()) == seen->stopAfter ? 5 : 0;
}

int32_t recordPolygon(void *data, const EDPolygonInfo *info) {
  static_cast<Seen *>(data)->types.push_back(info->type);
  return 0;
}

// The first polygon record of a scan, with its corners copied out.
struct FirstPolygon {
  EDPolygonInfo info = {};
  std::vector<LWPntID> corners;
};

// Returning 1 ends the scan after one polygon. The copied info still points at the host's corner
// array, so tests read corners instead.
int32_t keepFirstPolygon(void *data, const EDPolygonInfo *info) {
  FirstPolygon *first = static_cast<FirstPolygon *>(data);
  first->info = *info;
  first->corners.assign(info->points, info->points + info->numPnts);
  return 1;
}

TEST(HostLayers, SelectorsCountAndScanTheirLayers) {
  struct Row {
    const char *name;
    int32_t selector, mode;
    int points, polygons;
    std::vector<double> xs;
    std::vector<uint32_t> types;
  };
  // Mode 1 counts only what is selected: two of the skin's three points, and not its polygon. The
  // scans take no mode, so that row still lists all three points. A selector that matches no layer
  // counts 0 and scans nothing, without an error.
  const Row rows[] = {
      {"primary", OPLYR_PRIMARY, 0, 3, 1, {0, 1, 0}, {LWPOLTYPE_FACE}},
      {"background layers in scene order",
       OPLYR_BG,
       0,
       3,
       3,
       {5, 6, 7},
       {LWPOLTYPE_CURV, LWPOLTYPE_SUBD, LWPOLTYPE_FACE}},
      {"selected primary points", OPLYR_PRIMARY, 1, 2, 0, {0, 1, 0}, {LWPOLTYPE_FACE}},
      {"unknown selector", 1, 0, 0, 0, {}, {}},
  };
  for (const Row &r : rows) {
    // Each row gets a new scene and session, so no row depends on another.
    FourLayers f;
    host::MeshEditSession session(f.scene);
    MeshEditOp *op = session.op();
    EXPECT_EQ(op->pointCount(op->state, r.selector, r.mode), r.points) << r.name;
    EXPECT_EQ(op->polyCount(op->state, r.selector, r.mode), r.polygons) << r.name;
    Seen seen;
    EXPECT_EQ(op->pointScan(op->state, recordPoint, &seen, r.selector), 0) << r.name;
    EXPECT_EQ(op->polyScan(op->state, recordPolygon, &seen, r.selector), 0) << r.name;
    EXPECT_EQ(seen.xs, r.xs) << r.name;
    EXPECT_EQ(seen.types, r.types) << r.name;
  }
}

TEST(HostLayers, ACallbackAnsweringNonZeroStopsTheScan) {
  FourLayers f;
  host::MeshEditSession session(f.scene);
  MeshEditOp *op = session.op();
  Seen seen;
  // The background points have x = 5, 6 and 7; stopping at the second must leave 7, in the other
  // background layer, unvisited.
  seen.stopAfter = 2;
  EXPECT_EQ(op->pointScan(op->state, recordPoint, &seen, OPLYR_BG), 5);
  EXPECT_EQ(seen.xs, (std::vector<double>{5, 6}));
}

TEST(HostLayers, RecordsCarryIdentifiersUserDataAndCorners) {
  FourLayers f;
  host::MeshEditSession session(f.scene);
  MeshEditOp *op = session.op();
  // Layer 3 holds the selected point (7, 7, 7), which accounts for the flags, position and layer
  // checked below.
  LWPntID id = session.pointId(3, 0);
  EDPointInfo *info = op->pointInfo(op->state, id);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->pnt, id);
  EXPECT_EQ(info->userData, f.scene.layers[3].points[0].userData);
  // The user data pointer must be a multiple of 8.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(info->userData) % 8, 0u);
  EXPECT_EQ(info->flags, EDDF_SELECT);
  EXPECT_EQ(info->position[1], 7);
  EXPECT_EQ(info->layer, 3);

  FirstPolygon first;
  // The result is the callback's own answer, 1, which shows that the scan stopped early.
  EXPECT_EQ(op->polyScan(op->state, keepFirstPolygon, &first, OPLYR_PRIMARY), 1);
  EXPECT_EQ(first.info.pol, session.polygonId(0, 0));
  ASSERT_EQ(first.corners.size(), 3u);
  // Corners are handed out as point identifiers, not as indices into the layer.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first.corners[i], session.pointId(0, i));
  EXPECT_EQ(first.info.type, static_cast<uint32_t>(LWPOLTYPE_FACE));
  EXPECT_STREQ(first.info.surface, "Default");

  double pos[3] = {-1, -1, -1};
  op->pointPos(op->state, session.pointId(1, 1), pos);
  EXPECT_EQ(pos[0], 6);
  // Reading a position and fetching a record are counted apart, one call each so far.
  EXPECT_EQ(session.counters().pointInfoCalls, 1);
  EXPECT_EQ(session.counters().pointPosCalls, 1);
}

TEST(HostLayers, UnknownIdentifiersGetNullOrAnErrorOrNoAnswer) {
  FourLayers f;
  host::MeshEditSession session(f.scene);
  MeshEditOp *op = session.op();
  // The seven points have the identifiers 1 to 7, so 0 and 8 are the nearest values outside the
  // range; the others lie further off, up to the largest pointer value.
  const uintptr_t bad[] = {0, 8, 9, 1000, UINTPTR_MAX};
  for (uintptr_t n : bad) {
    LWPntID point = reinterpret_cast<LWPntID>(n);
    EXPECT_EQ(op->pointInfo(op->state, point), nullptr) << n;
    double pos[3] = {42, 42, 42};
    op->pointPos(op->state, point, pos);
    // An unknown identifier leaves the caller's array untouched, so the 42 it was filled with must
    // survive.
    EXPECT_EQ(pos[0], 42) << n;
    EXPECT_EQ(op->pntMove(op->state, point, pos), host::kEditBadPoint) << n;
  }
  // Each lookup is one past the end: layers run to 3, the skin's points to 2 and the last layer's
  // polygons to 1.
  EXPECT_EQ(session.pointId(4, 0), nullptr);
  EXPECT_EQ(session.pointId(0, 3), nullptr);
  EXPECT_EQ(session.polygonId(3, 2), nullptr);
  EXPECT_NE(session.pointId(3, 0), nullptr);  // the last point: id 7
  // One rejection for each of the five bad identifiers. Rejected moves are kept out of
  // pntMoveCalls, which therefore stays 0.
  EXPECT_EQ(session.counters().pntMoveRejected, 5);
  EXPECT_EQ(session.counters().pointPosRejected, 5);
  EXPECT_EQ(session.counters().pntMoveCalls, 0);
}

TEST(HostLayers, OnlyForegroundPointsMoveAndMovesStay) {
  // The scene lives outside the block below, so it can be inspected once the session is gone.
  FourLayers f;
  {
    host::MeshEditSession session(f.scene);
    MeshEditOp *op = session.op();
    const double to[3] = {0.5, 0.25, -1};
    EXPECT_EQ(op->pntMove(op->state, session.pointId(0, 1), to), host::kEditOk);
    EXPECT_EQ(op->pntMove(op->state, session.pointId(0, 1), to), host::kEditOk);
    // This identifier is valid, but its layer is in the background, so the error differs from the
    // one for an unknown point.
    EXPECT_EQ(op->pntMove(op->state, session.pointId(1, 0), to), host::kEditNotEditable);
    op->done(op->state, EDERR_NONE, 0);
    EXPECT_EQ(session.counters().pntMoveCalls, 2);
    EXPECT_EQ(session.counters().pntMoveRejected, 1);
    EXPECT_EQ(session.counters().doneCalls, 1);
    EXPECT_EQ(session.counters().lastDoneCode, 0);
    double pos[3];
    // Positions can still be read after done, and they show the move.
    op->pointPos(op->state, session.pointId(0, 1), pos);
    EXPECT_EQ(pos[1], 0.25);
  }
  // The second move went to the position the point already had, and still counts.
  EXPECT_EQ(f.scene.layers[0].points[1].moveCount, 2);
  EXPECT_EQ(f.scene.layers[1].points[0].pos[0], 5);
  // A new session on the same scene starts from the moved point: its x is now 0.5 instead of 1.
  host::MeshEditSession later(f.scene);
  Seen seen;
  later.op()->pointScan(later.op()->state, recordPoint, &seen, OPLYR_PRIMARY);
  EXPECT_EQ(seen.xs, (std::vector<double>{0, 0.5, 0}));
}

}  // namespace
