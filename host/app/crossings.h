// Crossing triangles, for the quality report's crossing pairs and cutting polygons: two
// triangles cross where an edge of one passes through the inside of the other
// (triangle_geometry.h), so the search pairs edges with triangles, not triangles with
// triangles.
//
// Boxes of whole triangles do not separate long thin triangles: every triangle of a fan round
// one point has a box that holds that point, so a search by boxes tests every pair of a fan
// (10,000 triangles: 50 million pairs). Here an octree splits space where edges and
// triangles that could cross share a cell, and a cell keeps each edge and triangle only when
// it meets it (the separating-axis test, not the box). Within a cell, an edge never crosses a
// triangle whose corner it ends at, nor one of its own polygon: a cell round a fan's hub,
// where every spoke ends at the hub and every triangle has it for a corner, has nothing to
// test and is not split further. The pairs found are those of a test of every pair.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "surface.h"

namespace app {

// Calls visit(i, j) for the pairs of crossing triangles, i indexing `a` and j indexing `b`;
// with `b` null, the pairs within `a` of different polygons (either order). A pair may be
// visited more than once.
void forEachCrossing(const std::vector<SurfaceTriangle> &a, const std::vector<SurfaceTriangle> *b,
                     const std::function<void(uint32_t, uint32_t)> &visit);

}  // namespace app
