// Meshes built by hand for the grid and cast tests: points, triangles and quads with the
// normals and boxes the grid reads, without the scanning code.
#pragma once

#include <cassert>
#include <cmath>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

#include "collision/collision.h"
#include "mesh/mesh.h"
#include "shell/tautskin.h"
#include "support/mesh_corpus.h"

namespace handmesh {

struct Vec3 {
  double x, y, z;
};

inline Vec3 unit(Vec3 v) {
  double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / length, v.y / length, v.z / length};
}

// Points and polygons of one mesh. New polygons go to the head of polyList, as the scan
// puts them. The grid lives in the target MeshData (an instance's fgMesh or bgMesh, or the
// mesh's own record) and is released with the mesh.
struct HandMesh {
  MeshData ownMesh;
  MeshData *mesh;
  std::deque<PointData> points;
  std::deque<PolyData> polys;

  explicit HandMesh(MeshData *target = nullptr) : mesh(target ? target : &ownMesh) {
    memset(&ownMesh, 0, sizeof ownMesh);
    memset(mesh, 0, sizeof *mesh);
  }
  HandMesh(const HandMesh &) = delete;
  HandMesh &operator=(const HandMesh &) = delete;
  ~HandMesh() { destroyMat3D(&mesh->polyMat); }

  PointData *addPoint(Vec3 p) {
    points.emplace_back();
    PointData *point = &points.back();
    memset(point, 0, sizeof *point);
    point->pos[0] = point->origPos[0] = p.x;
    point->pos[1] = point->origPos[1] = p.y;
    point->pos[2] = point->origPos[2] = p.z;
    point->polys = point->polysInline;
    point->polyCorners = point->polyCornersInline;
    point->next = mesh->pointList;
    mesh->pointList = point;
    mesh->numPoints++;
    return point;
  }

  PolyData *addPoly(std::initializer_list<PointData *> corners) {
    polys.emplace_back();
    PolyData *poly = &polys.back();
    memset(poly, 0, sizeof *poly);
    for (PointData *corner : corners) {
      if (corner->numPolys < kInlinePolys) {
        corner->polysInline[corner->numPolys] = poly;
        corner->polyCornersInline[corner->numPolys] = poly->numCorners;
        corner->numPolys++;
      }
      poly->corners[poly->numCorners++] = corner;
    }
    poly->next = mesh->polyList;
    mesh->polyList = poly;
    mesh->numPolys++;
    computeNormalAndBox(poly);
    return poly;
  }

  // A polygon over new points of its own.
  PolyData *addPolyAt(std::initializer_list<Vec3> corners) {
    std::vector<PointData *> made;
    for (Vec3 c : corners) made.push_back(addPoint(c));
    if (made.size() == 3) return addPoly({made[0], made[1], made[2]});
    return addPoly({made[0], made[1], made[2], made[3]});
  }

  // The corpus mesh's points, then its polygons (triangles and quads only); answers the
  // points in the mesh's order.
  std::vector<PointData *> addMesh(const corpus::Mesh &m) {
    std::vector<PointData *> made;
    for (const corpus::Point &p : m.points) made.push_back(addPoint({p[0], p[1], p[2]}));
    for (const std::vector<int> &c : m.polygons) {
      assert(c.size() == 3 || c.size() == 4);
      if (c.size() == 3)
        addPoly({made[c[0]], made[c[1]], made[c[2]]});
      else
        addPoly({made[c[0]], made[c[1]], made[c[2]], made[c[3]]});
    }
    return made;
  }

  // Unit normal (zero when degenerate) and box from the corners' pos.
  static void computeNormalAndBox(PolyData *poly) {
    const double *p[4];
    for (int i = 0; i < poly->numCorners; i++) p[i] = poly->corners[i]->pos;
    for (int axis = 0; axis < 3; axis++) {
      poly->bboxMin[axis] = poly->bboxMax[axis] = p[0][axis];
      for (int i = 1; i < poly->numCorners; i++) {
        if (p[i][axis] < poly->bboxMin[axis])
          poly->bboxMin[axis] = p[i][axis];
        else if (p[i][axis] > poly->bboxMax[axis])
          poly->bboxMax[axis] = p[i][axis];
      }
    }
    double e1[3], e2[3];
    for (int axis = 0; axis < 3; axis++) {
      e1[axis] = p[poly->numCorners == 3 ? 1 : 2][axis] - p[0][axis];
      e2[axis] = poly->numCorners == 3 ? p[2][axis] - p[0][axis] : p[3][axis] - p[1][axis];
    }
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int axis = 0; axis < 3; axis++)
      poly->normal[axis] = length < 1e-11 ? 0.0 : n[axis] / length;
  }

  // Boxes and normals again, after points moved.
  void refresh() {
    for (PolyData &poly : polys) computeNormalAndBox(&poly);
  }

  int build() { return makePolyMat3D(mesh); }
  PolyMat3D &grid() { return mesh->polyMat; }

  bool allVisitedClear() const {
    for (const PolyData &poly : polys)
      if (poly.visited) return false;
    return true;
  }
};

// A zeroed instance on the heap (it is large) with the body and skin meshes in it.
struct CastWorld {
  std::unique_ptr<InstData> inst{new InstData()};
  HandMesh body{&inst->bgMesh};
  HandMesh skin{&inst->fgMesh};

  void castAt(Vec3 p, Vec3 d) {
    const double pp[3] = {p.x, p.y, p.z}, dd[3] = {d.x, d.y, d.z};
    getCollisionPoly(inst.get(), pp, dd);
  }
};

// Casts take the given walk while one of these lives, then the walk they took before.
struct CastWalkScope {
  CastWalk before = getCastWalk();
  explicit CastWalkScope(CastWalk walk) { setCastWalk(walk); }
  ~CastWalkScope() { setCastWalk(before); }
  CastWalkScope(const CastWalkScope &) = delete;
  CastWalkScope &operator=(const CastWalkScope &) = delete;
};

struct GridListingScope {
  GridListing before = getGridListing();
  explicit GridListingScope(GridListing listing) { setGridListing(listing); }
  ~GridListingScope() { setGridListing(before); }
  GridListingScope(const GridListingScope &) = delete;
  GridListingScope &operator=(const GridListingScope &) = delete;
};

// Polygons of a grid's cell list (or bigPolyList), in list order.
inline std::vector<PolyData *> listPolys(const PolyMat3DEntry *entry) {
  std::vector<PolyData *> out;
  for (; entry; entry = entry->next) out.push_back(entry->poly);
  return out;
}

inline const PolyMat3DEntry *cellAt(const PolyMat3D &grid, int ix, int iy, int iz) {
  return grid.cells[ix + iy * grid.strideY + iz * grid.strideZ];
}

inline int cellCount(const PolyMat3D &grid) {
  return grid.numCellsX * grid.numCellsY * grid.numCellsZ;
}

// The ball indices of a cell's long polygons, read from its run of longDeltas here rather
// than by the module's reader: differences, each in bytes of seven bits, low first, the
// high bit set on all but the last.
inline std::vector<uint32_t> cellLongIndices(const PolyMat3D &grid, int cell) {
  std::vector<uint32_t> out;
  if (!grid.longStarts) return out;
  uint32_t index = 0;
  for (uint32_t at = grid.longStarts[cell]; at < grid.longStarts[cell + 1];) {
    uint32_t delta = 0;
    for (int shift = 0;; shift += 7) {
      uint8_t byte = grid.longDeltas[at++];
      delta |= uint32_t(byte & 0x7f) << shift;
      if (!(byte & 0x80)) break;
    }
    index += delta;
    out.push_back(index);
  }
  return out;
}

// Every polygon a cell lists: its cell list in order, then its long polygons.
inline std::vector<PolyData *> cellPolygons(const PolyMat3D &grid, int cell) {
  std::vector<PolyData *> out = listPolys(grid.cells[cell]);
  for (uint32_t index : cellLongIndices(grid, cell)) out.push_back(grid.longBalls[index].poly);
  return out;
}

inline std::vector<PolyData *> cellPolygons(const PolyMat3D &grid, int ix, int iy, int iz) {
  return cellPolygons(grid, ix + iy * (int)grid.strideY + iz * (int)grid.strideZ);
}

// Cells listing the polygon.
inline int countCellsHolding(const PolyMat3D &grid, const PolyData *poly) {
  int found = 0;
  for (int cell = 0; cell < cellCount(grid); cell++)
    for (PolyData *listed : cellPolygons(grid, cell))
      if (listed == poly) found++;
  return found;
}

}  // namespace handmesh
