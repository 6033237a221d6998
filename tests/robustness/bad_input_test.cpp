// Bad input through the host's layers and the whole tool: each row names a layer set no
// modeller should produce (or host events no modeller should send) and the result it gets,
// under every shrink type:
//  - no move: no point is handed to pntMove and every skin point keeps its bits;
//  - skipped: the named skin points are never moved and the skin mesh holds the named
//    number of polygons; every other point stays finite;
//  - finite: every skin position stays finite, whatever the tool makes of the geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "robust_scenes.h"

namespace {

using robust::P3;
using tooltest::addSquare;
using tooltest::ToolRun;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

enum Result { kNoMove, kSkipped, kFinite };

// A row's build function fills both layers of a fresh ToolRun. Only kSkipped rows use untouched
// and skinPolys, so the {} and 0 in the other rows are fillers and not expectations.
struct Row {
  const char *name;
  void (*build)(ToolRun &run);
  Result result;
  std::vector<int> untouched;  // kSkipped: skin points never moved
  int skinPolys;               // kSkipped: polygons in the skin mesh after the first build
};

void body(ToolRun &run) {
  tooltest::addShape(*run.body, host::makeQuadSphere({0, 0, 0}, 1.0, 3));
}
void skinSphere(ToolRun &run) {
  tooltest::addShape(*run.skin, host::makeQuadSphere({0, 0, 0}, 2.0, 2));
}

// Skin points 0..3 a square above the body; points 4.. added by the row.
void squareAbove(ToolRun &run) {
  // The square must go in before a row adds its own skin points, because the untouched lists name
  // points by index. The body lands in the other layer and does not shift those indices.
  addSquare(*run.skin, 0, 0, 1.5, 0.5, true);
  body(run);
}

// Scales about the origin, where both spheres are centred, so a scaled layer keeps its shape and
// stays concentric with the other one.
void scaleLayer(host::Layer &layer, double factor) {
  for (host::Point &p : layer.points)
    for (double &c : p.pos) c *= factor;
}

const Row kRows[] = {
    {"empty skin layer", [](ToolRun &run) { body(run); }, kNoMove, {}, 0},
    {"empty body layer", [](ToolRun &run) { skinSphere(run); }, kNoMove, {}, 0},
    {"skin points without polygons",
     [](ToolRun &run) {
       run.skin->addPoint(0, 0, 2, 1);
       run.skin->addPoint(1, 0, 2, 1);
       body(run);
     },
     kNoMove,
     {},
     0},
    {"skin of curves, bones and unknown types only",
     [](ToolRun &run) {
       skinSphere(run);
       // Overwrites the type of each polygon, BONE at even indices and CURV at odd ones, so the
       // sphere keeps its geometry but has no ordinary face left to move.
       for (size_t i = 0; i < run.skin->polygons.size(); ++i)
         run.skin->polygons[i].type = i % 2 ? uint32_t(LWPOLTYPE_CURV) : LWID_('B', 'O', 'N', 'E');
       body(run);
     },
     kNoMove,
     {},
     0},
    {"skin polygons of 0, 1 and 2 points",
     [](ToolRun &run) {
       for (int i = 0; i < 3; ++i) run.skin->addPoint(i, 0, 2, 1);
       // The three points exist, so indices 0 and 1 are valid and the only thing wrong with these
       // polygons is having fewer than three corners.
       run.skin->addPolygon({});
       run.skin->addPolygon({0});
       run.skin->addPolygon({0, 1});
       body(run);
     },
     kNoMove,
     {},
     0},
    {"body of polygons with only two distinct corners",
     [](ToolRun &run) {
       skinSphere(run);
       int a = run.body->addPoint(0, 0, 0), b = run.body->addPoint(1, 0, 0);
       // Both polygons list three or more corners, so a check of the corner count alone would
       // accept them, yet they span a single segment and have no area or normal.
       run.body->addPolygon({a, b, a});
       run.body->addPolygon({a, a, b, b});
     },
     kFinite,
     {},
     0},
    {"body whose every point is NaN",
     [](ToolRun &run) {
       skinSphere(run);
       body(run);
       // One NaN coordinate is enough to spoil a point; x and z stay finite here.
       for (host::Point &p : run.body->points) p.pos[1] = kNaN;
     },
     kNoMove,
     {},
     0},
    {"skin quad with a NaN corner beside a finite triangle",
     [](ToolRun &run) {
       squareAbove(run);
       run.skin->points[2].pos[0] = kNaN;
       int e = run.skin->addPoint(0, -1.5, 1.5, 1);
       // The triangle shares edge 0-1 with the quad and runs along it as 1 to 0. When the quad is
       // dropped for its NaN corner 2, points 2 and 3 belong to no remaining polygon, while 0 and
       // 1 may still move with the triangle. That leaves one polygon.
       run.skin->addPolygon({1, 0, e});
     },
     kSkipped,
     {2, 3},
     1},
    {"skin triangle with an infinite corner",
     [](ToolRun &run) {
       squareAbove(run);
       int e = run.skin->addPoint(kInf, 0, 1.5, 1);
       // Here the added triangle is the one dropped. Points 1 and 2 still belong to the finite
       // quad, so only the infinite point 4 has to stay put.
       run.skin->addPolygon({1, e, 2});
     },
     kSkipped,
     {4},
     1},
    {"skin n-gon with a NaN corner",
     [](ToolRun &run) {
       squareAbove(run);
       std::vector<int> ngon;
       // The corners sit at angles of 0 to 6 radians, just under one full turn, so the outline
       // goes round once. The NaN goes to i == 3, which is skin point 7, and it costs the whole
       // polygon: points 4 to 10 all stay, and only the square is counted.
       for (int i = 0; i < 7; ++i)
         ngon.push_back(run.skin->addPoint(std::cos(i), std::sin(i), i == 3 ? kNaN : 2.0, 1));
       run.skin->addPolygon(ngon);
     },
     kSkipped,
     {4, 5, 6, 7, 8, 9, 10},
     1},
    {"skin near 1e300",
     [](ToolRun &run) {
       skinSphere(run);
       // Coordinates near 2e300 still fit in a double, but their squares overflow to infinity, so
       // lengths and cross products are what this row strains.
       scaleLayer(*run.skin, 1e300);
       body(run);
     },
     kFinite,
     {},
     0},
    {"skin and body near 1e300",
     [](ToolRun &run) {
       skinSphere(run);
       body(run);
       // Scaling both layers keeps the 2 to 1 proportion of skin to body, so overflow now
       // threatens the body's geometry as well as the skin's.
       scaleLayer(*run.skin, 1e300);
       scaleLayer(*run.body, 1e300);
     },
     kFinite,
     {},
     0},
    {"skin near 1e-300 inside a unit body",
     [](ToolRun &run) {
       skinSphere(run);
       // The opposite extreme: squares of coordinates near 2e-300 underflow to zero, so points
       // that differ can appear to have no distance between them.
       scaleLayer(*run.skin, 1e-300);
       body(run);
     },
     kFinite,
     {},
     0},
    {"every skin point in one place",
     [](ToolRun &run) {
       skinSphere(run);
       // Polygons keep their distinct point indices but lose all extent. The shared place (1.5,
       // 1.5, 1.5) lies outside the unit body.
       for (host::Point &p : run.skin->points) p.pos[0] = p.pos[1] = p.pos[2] = 1.5;
       body(run);
     },
     kFinite,
     {},
     0},
    {"quads with a repeated corner",
     [](ToolRun &run) {
       skinSphere(run);
       // Each quad still lists four corners, but the last two are the same index, so it has an
       // edge of zero length.
       for (host::Polygon &polygon : run.skin->polygons) polygon.points[3] = polygon.points[2];
       body(run);
     },
     kFinite,
     {},
     0},
    {"three and four faces on one edge",
     [](ToolRun &run) {
       skinSphere(run);
       for (int k = 0; k < 3; ++k) {
         const std::vector<int> q = run.skin->polygons[k].points;  // addPolygon may move it
         int tip = run.skin->addPoint(0.1 * k, 3, 3, 1);
         // Both triangles use the same three points in opposite order, so they lie back to back on
         // edge q[0]-q[1], which polygon k already uses. New polygons go to the end, so indices 0
         // to 2 keep naming sphere faces.
         run.skin->addPolygon({q[0], q[1], tip});
         run.skin->addPolygon({q[1], q[0], tip});
       }
       body(run);
     },
     kFinite,
     {},
     0},
    {"every other skin face wound the wrong way",
     [](ToolRun &run) {
       skinSphere(run);
       for (size_t i = 0; i < run.skin->polygons.size(); i += 2) {
         std::vector<int> &points = run.skin->polygons[i].points;
         // Reversing the list keeps the corners and the shape but flips the face normal, so
         // neighbouring faces disagree about which side is outside.
         std::reverse(points.begin(), points.end());
       }
       body(run);
     },
     kFinite,
     {},
     0},
    {"skin n-gons crossing themselves",
     [](ToolRun &run) {
       skinSphere(run);
       int count = static_cast<int>(run.skin->points.size());
       for (int k = 0; k < 4; ++k) {
         std::vector<int> star;
         // Stepping by 7 jumps across the sphere instead of following neighbours: k = 1 gives 5,
         // 12, 19 and so on, wrapped by the point count.
         for (int i = 0; i < 9; ++i) star.push_back((k * 5 + i * 7) % count);
         run.skin->addPolygon(star);
       }
       body(run);
     },
     kFinite,
     {},
     0},
    {"body polygons all in one cell",
     [](ToolRun &run) {
       skinSphere(run);
       for (int i = 0; i < 200; ++i) {
         // All 200 triangles fit within about 2e-6 of the origin, tiny beside a skin of radius 2.
         // At i = 0, a and c coincide, so that triangle also has no area.
         int a = run.body->addPoint(1e-8 * i, 0, 0), b = run.body->addPoint(0, 1e-8, 0);
         int c = run.body->addPoint(0, 0, 1e-8 * (i % 7));
         run.body->addPolygon({a, b, c});
       }
     },
     kFinite,
     {},
     0},
    {"skin and body the same surface",
     [](ToolRun &run) {
       skinSphere(run);
       // The same shape in both layers puts each skin point exactly on the body, at distance zero.
       tooltest::addShape(*run.body, host::makeQuadSphere({0, 0, 0}, 2.0, 2));
     },
     kFinite,
     {},
     0},
};

// The raw numbers 7 and -1 run beside the four named methods, and a row expects the same result
// from them.
const int32_t kTypes[] = {kMethodNormal, kMethodWrap, kMethodBelt, kMethodStick, 7, -1};

TEST(BadInput, LayerSetsGetTheirDefinedResult) {
  for (const Row &row : kRows) {
    for (int32_t type : kTypes) {
      std::string name = std::string(row.name) + ", type " + std::to_string(type);
      SCOPED_TRACE(name);
      ToolRun run;
      row.build(run);
      // Taken before the first event, since the drag changes the layer in place.
      const std::vector<P3> start = robust::positionsOf(*run.skin);
      *moduleAllocStats() = ModuleAllocStats();
      bool counted = false;
      // The callback runs after the press, the four moves and the final done. The edit record is
      // read only for events that built.
      robust::runDrag(run, type, 4, [&](const host::LoopResult &result) {
        if (result.built) {
          EXPECT_EQ(result.buildError, nullptr);
          if (row.result == kNoMove) {
            EXPECT_EQ(run.lastEdit().pntMoveCalls, 0);
          }
          // The flag makes this a check of the first build only, and an event that did not build
          // does not use it up.
          if (row.result == kSkipped && !counted) {
            EXPECT_EQ(run.inst().fgMesh.numPolys, row.skinPolys);
            counted = true;
          }
        }
      });
      // The run object is still alive here, so the balance must come from the tool's own release
      // by the end of the drag and not from the destructor.
      EXPECT_EQ(moduleAllocStats()->allocCount, moduleAllocStats()->freeCount);
      for (size_t i = 0; i < run.skin->points.size(); ++i) {
        const host::Point &p = run.skin->points[i];
        bool untouched =
            row.result == kNoMove ||
            std::find(row.untouched.begin(), row.untouched.end(), int(i)) != row.untouched.end();
        if (untouched) {
          // A separate check from the bits below: handing a point its old position would leave the
          // bits alone but still count as a move.
          EXPECT_EQ(p.moveCount, 0) << "point " << i;
          // Compares bytes because NaN is unequal to itself, so == would fail on an untouched NaN
          // corner.
          EXPECT_EQ(std::memcmp(p.pos, start[i].data(), sizeof p.pos), 0) << "point " << i;
        } else {
          EXPECT_TRUE(robust::isFinitePoint(p)) << "point " << i;
        }
      }
    }
  }
}

// Host events with values no modeller sends: positions stay finite and the step does not
// run away. A drag of NaN or infinite distance, and a pixel vector that is not finite, which
// keeps the pixel size of the previous press.
TEST(BadInput, EventValuesGetTheirDefinedResult) {
  struct EventRow {
    const char *name;
    double pixel;
    double distance;
  } rows[] = {
      {"NaN drag distance", 0.05, kNaN},
      {"infinite drag distance", 0.05, kInf},
      {"minus infinite drag distance", 0.05, -kInf},
      {"NaN pixel vector", kNaN, 0.3},
      {"infinite pixel vector", kInf, 0.3},
      {"huge pixel vector", 1e300, 0.3},
  };
  for (const EventRow &r : rows) {
    for (int32_t type : kTypes) {
      SCOPED_TRACE(std::string(r.name) + ", type " + std::to_string(type));
      ToolRun run;
      skinSphere(run);
      body(run);
      // Taken from the body before the drag; the depth test below relies on the body being convex.
      const std::vector<robust::Plane> planes = robust::facePlanes(*run.body);
      run.setType(type);
      run.setOffset(0.1);
      run.tool.setPixelSize(0.05);
      run.tool.down(0, 0);
      // The first press stores a good pixel size of 0.05, so the second has an earlier value to
      // fall back on when its own is not finite.
      run.tool.setPixelSize(r.pixel);
      run.tool.down(0, 0);
      for (int k = 1; k <= 4; ++k) run.tool.move(5 * k, 0, r.distance);
      // The 1e300 row is left out because that value is finite, so the fallback does not apply to
      // it.
      if (!std::isfinite(r.pixel)) {
        EXPECT_EQ(run.inst().pixelSize, 0.05);
      }
      for (size_t i = 0; i < run.skin->points.size(); ++i) {
        const host::Point &p = run.skin->points[i];
        // Stops the whole test at the first bad point, since the depth and distance checks below
        // mean nothing for NaN.
        ASSERT_TRUE(robust::isFinitePoint(p)) << "point " << i;
        EXPECT_LE(robust::depthInside(planes, p.pos), 1e-9) << "point " << i << " in the body";
        // A point on the starting sphere of radius 2 has a coordinate sum of at most about 3.46,
        // so 10 leaves room for real movement but catches a runaway step.
        EXPECT_LT(std::fabs(p.pos[0]) + std::fabs(p.pos[1]) + std::fabs(p.pos[2]), 10.0)
            << "point " << i << " ran away";
      }
    }
  }
}

}  // namespace
