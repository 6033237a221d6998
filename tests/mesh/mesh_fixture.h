// Scenes made by code, a scan run over them, and the adjacency invariants every scanned
// mesh must keep.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "host/plugin/layers.h"
#include "runtime/crt.h"
#include "shell/tautskin.h"
#include "support/mesh_corpus.h"

namespace meshtest {

struct V3 {
  double x, y, z;
};

// One skin layer (selector 0) and one body layer (selector 2).
struct SkinScene {
  host::Scene scene;
  host::Layer *skin;
  host::Layer *body;

  SkinScene() {
    skin = &scene.addLayer(true, false);
    body = &scene.addLayer(false, true);
  }
};

inline void addPoints(host::Layer &layer, std::initializer_list<V3> points) {
  for (const V3 &p : points) layer.addPoint(p.x, p.y, p.z, EDDF_SELECT);
}

// The corpus meshes the scan tests build most, appended to a layer (all points selected).
inline void addTwoTriangleSquare(host::Layer &layer) {
  corpus::addToLayer(layer, corpus::twoTriangleSquare());
}
inline void addCube(host::Layer &layer) {
  corpus::addToLayer(layer, corpus::cube());
}
inline void addFan(host::Layer &layer, int count, bool closed) {
  corpus::addToLayer(layer, corpus::fan(count, closed));
}

// Allocation counters restart for the scope; failures are switched off at both ends.
struct AllocScope {
  AllocScope() { *moduleAllocStats() = ModuleAllocStats(); }
  ~AllocScope() { *moduleAllocStats() = ModuleAllocStats(); }
};

// A zeroed instance whose edit is a session over the scene; releases its meshes at the end.
struct ScanRun {
  host::MeshEditSession session;
  InstData inst;

  explicit ScanRun(host::Scene &scene) : session(scene) {
    memset(&inst, 0, sizeof inst);
    inst.editOp = session.op();
  }
  ~ScanRun() { destroyMeshData(&inst); }

  int32_t scanSkin() { return scanLayerIntoMesh(&inst, &inst.fgMesh, OPLYR_PRIMARY); }
  int32_t scanBody() { return scanLayerIntoMesh(&inst, &inst.bgMesh, OPLYR_BG); }
};

// The record the module keeps in a host point's user data area.
inline PointData *recordOf(const host::Point &point) {
  PointData *record;
  memcpy(&record, point.userData, sizeof record);
  return record;
}

// Records in the order they were taken.
inline std::vector<PolyData *> polysInScanOrder(const MeshData &mesh) {
  std::vector<PolyData *> polys;
  for (int32_t i = 0; i < mesh.numPolys; ++i) polys.push_back(&mesh.polyPool[i]);
  return polys;
}

inline int findNeighborIndex(const PointData *point, const PointData *other) {
  for (int32_t k = 0; k < point->numNeighbors; ++k)
    if (point->neighbors[k] == other) return k;
  return -1;
}

inline int countBorderPoints(const MeshData &mesh) {
  int count = 0;
  for (const PointData *p = mesh.pointList; p; p = p->next) count += p->onBorder;
  return count;
}

// Every link of the mesh checked from both of its ends.
inline void expectConsistentMesh(const MeshData &mesh, const std::string &name) {
  SCOPED_TRACE(name);
  int listPoints = 0, listPolys = 0, listEdges = 0, pointCorners = 0, polyCorners = 0;
  for (const PointData *p = mesh.pointList; p; p = p->next) {
    ++listPoints;
    EXPECT_EQ(p->numNeighbors <= kInlineNeighbors, p->neighbors == p->neighborsInline);
    EXPECT_EQ(p->numNeighbors <= kInlineNeighbors, p->edges == p->edgesInline);
    EXPECT_EQ(p->numPolys <= kInlinePolys, p->polys == p->polysInline);
    EXPECT_EQ(p->numPolys <= kInlinePolys, p->polyCorners == p->polyCornersInline);
    for (int32_t k = 0; k < p->numNeighbors; ++k) {
      const PointData *other = p->neighbors[k];
      const EdgeData *e = p->edges[k];
      EXPECT_TRUE((e->pointA == p && e->pointB == other) || (e->pointB == p && e->pointA == other));
      int back = findNeighborIndex(other, p);
      ASSERT_GE(back, 0);
      EXPECT_EQ(other->edges[back], e);
    }
    for (int32_t k = 0; k < p->numPolys; ++k) {
      ++pointCorners;
      EXPECT_EQ(p->polys[k]->corners[p->polyCorners[k]], p);
    }
  }
  for (const PolyData *poly = mesh.polyList; poly; poly = poly->next) {
    ++listPolys;
    int n = poly->numCorners;
    ASSERT_TRUE(n == 3 || n == 4);
    EXPECT_EQ(poly->visited, 0);
    polyCorners += n;
    for (int k = 0; k < n; ++k) {
      const PointData *a = poly->corners[k];
      const PointData *b = poly->corners[(k + 1) % n];
      EXPECT_GE(findNeighborIndex(a, b), 0) << "side " << k << " has no edge for its pair";
      const EdgeData *e = poly->edges[k];
      if (!e) continue;
      // A polygon with a repeated corner may run one edge both ways: its side k is the
      // edge's first side only when the corners say so.
      if (e->polyA == poly && e->polyACornerA == k) {
        EXPECT_EQ(e->pointA, a);
        EXPECT_EQ(e->pointB, b);
        EXPECT_EQ(e->polyACornerA, k);
        EXPECT_EQ(e->polyACornerB, (k + 1) % n);
      } else {
        EXPECT_EQ(e->polyB, poly);
        EXPECT_EQ(e->pointA, b);
        EXPECT_EQ(e->pointB, a);
        EXPECT_EQ(e->polyBCornerA, (k + 1) % n);
        EXPECT_EQ(e->polyBCornerB, k);
      }
    }
  }
  for (const EdgeData *e = mesh.edgeList; e; e = e->next) {
    ++listEdges;
    ASSERT_NE(e->polyA, nullptr);
    EXPECT_EQ(e->polyA->edges[e->polyACornerA], e);
    if (e->polyB) {
      EXPECT_EQ(e->polyB->edges[e->polyBCornerB], e);
    }
  }
  EXPECT_EQ(listPoints, mesh.numPoints);
  EXPECT_EQ(listPolys, mesh.numPolys);
  EXPECT_EQ(listEdges, mesh.numEdges);
  EXPECT_EQ(pointCorners, polyCorners);
}

// A text form of the mesh in terms of host identifiers, for comparing two scans.
inline std::string describeMesh(const MeshData &mesh) {
  std::ostringstream out;
  out.precision(17);
  for (const PointData *p = mesh.pointList; p; p = p->next) {
    out << "P" << p->id << " s" << int(p->selected) << " " << p->pos[0] << "," << p->pos[1] << ","
        << p->pos[2] << " n:";
    for (int32_t k = 0; k < p->numNeighbors; ++k) out << p->neighbors[k]->id << ",";
    out << " f:";
    for (int32_t k = 0; k < p->numPolys; ++k) out << p->polys[k]->id << "/" << p->polyCorners[k];
    out << "\n";
  }
  for (const PolyData *poly = mesh.polyList; poly; poly = poly->next) {
    out << "F" << poly->id << ":";
    for (int k = 0; k < poly->numCorners; ++k)
      out << poly->corners[k]->id << (poly->edges[k] ? "+" : "-");
    out << "\n";
  }
  for (const EdgeData *e = mesh.edgeList; e; e = e->next)
    out << "E" << e->pointA->id << "-" << e->pointB->id << " " << e->polyA->id << "/"
        << (e->polyB ? e->polyB->id : nullptr) << "\n";
  return out.str();
}

}  // namespace meshtest
