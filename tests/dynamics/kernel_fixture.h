// A skin scanned from a scene made by code, ready for the relaxation kernels: rest lengths
// and border marks set, positions free to be moved before a kernel runs.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "dynamics/dynamics.h"
#include "mesh/mesh_fixture.h"

namespace kerneltest {

struct KernelSkin {
  meshtest::SkinScene scene;
  std::unique_ptr<meshtest::ScanRun> run;

  // Scans the skin layer once the test has filled it.
  void scan() {
    run = std::make_unique<meshtest::ScanRun>(scene.scene);
    ASSERT_EQ(run->scanSkin(), 1);
    setEdgeLengthsAndBorders(&run->inst, &run->inst.fgMesh);
  }
  InstData *inst() { return &run->inst; }
  MeshData &mesh() { return run->inst.fgMesh; }

  void forEachPoint(const std::function<void(PointData *)> &f) {
    for (PointData *p = mesh().pointList; p; p = p->next) f(p);
  }
  // Sets every pos from its rest position.
  void place(const std::function<void(const double *rest, double *pos)> &f) {
    forEachPoint([&](PointData *p) { f(p->origPos, p->pos); });
  }
  bool allFinite() {
    bool finite = true;
    forEachPoint([&](PointData *p) {
      for (int k = 0; k < 3; ++k) finite = finite && std::isfinite(p->pos[k]);
    });
    return finite;
  }
  double largestMoveFrom(const std::vector<std::array<double, 3>> &before) {
    double largest = 0;
    size_t i = 0;
    forEachPoint([&](PointData *p) {
      for (int k = 0; k < 3; ++k) largest = std::max(largest, std::fabs(p->pos[k] - before[i][k]));
      ++i;
    });
    return largest;
  }
  std::vector<std::array<double, 3>> positions() {
    std::vector<std::array<double, 3>> out;
    forEachPoint([&](PointData *p) { out.push_back({p->pos[0], p->pos[1], p->pos[2]}); });
    return out;
  }
};

// A skin shape and where its points are put, from their rest positions, before a kernel runs.
struct PlacedShape {
  const char *name;
  corpus::Mesh mesh;
  std::function<void(const double *rest, double *pos)> place;

  // The shape scanned into skin and placed.
  void scanInto(KernelSkin &skin) const {
    corpus::addToLayer(*skin.scene.skin, mesh);
    skin.scan();
    skin.place(place);
  }
};

// Shapes that neither kernel settles in one round: a flat grid of quads sheared and bent, and
// a closed sphere squashed unevenly.
inline std::vector<PlacedShape> unsettledShapes() {
  return {
      {"sheared grid of quads", corpus::flatGrid(3),
       [](const double *rest, double *pos) {
         pos[0] = 0.9 * rest[0] + 0.5 * rest[1];
         pos[1] = 0.8 * rest[1];
         pos[2] = 0.1 * rest[0] * rest[1];
       }},
      {"squashed closed sphere", corpus::fromShape("sphere", host::makeQuadSphere({0, 0, 0}, 1, 2)),
       [](const double *rest, double *pos) {
         pos[0] = 0.9 * rest[0];
         pos[1] = 0.8 * rest[1] + 0.2 * rest[2];
         pos[2] = 0.5 * rest[2];
       }},
  };
}

inline void addFlatGrid(host::Layer &layer, int n) {
  corpus::addToLayer(layer, corpus::flatGrid(n));
}
inline void addTetrahedron(host::Layer &layer) {
  corpus::addToLayer(layer, corpus::tetrahedron());
}

}  // namespace kerneltest
