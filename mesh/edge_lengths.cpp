// Edge rest lengths and border points of the skin mesh, taken once per full build.
#include "geometry/geometry.h"
#include "mesh.h"
#include "runtime/crt.h"
#include "shell/instance.h"

static int32_t hasBorderEdge(const PointData *point) {
  for (int32_t k = 0; k < point->numNeighbors; k++)
    if (!point->edges[k]->polyB) return 1;
  return 0;
}

void setEdgeLengthsAndBorders(InstData *inst, MeshData *mesh) {
  double sum = 0.0;
  for (EdgeData *edge = mesh->edgeList; edge; edge = edge->next) {
    edge->restLength = dist3D(edge->pointA->pos, edge->pointB->pos);
    sum += edge->restLength;
  }
  // An edgeless mesh has no mean length; its step stays 0 rather than a division by zero.
  inst->edgeStep = mesh->numEdges > 0 ? 0.2 * sum / mesh->numEdges : 0.0;

  for (PointData *point = mesh->pointList; point; point = point->next)
    if (hasBorderEdge(point)) point->onBorder = 1;
}
