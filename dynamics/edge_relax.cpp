// Edge-length relaxation ("Wrap" in ratio form, "Belt" in difference form): every skin
// point moves to the mean of the positions its neighbours propose for it, each along the
// current direction from the neighbour at a length derived from the edge's rest length.
//
// Every iteration reads the snapshot in basePos and writes only the pos of the point being
// processed, so the order of the point list never changes a result. Border points keep
// their inner edges at rest length and contract along the border.
#include "dynamics.h"
#include "geometry/geometry.h"
#include "hostapi/crt.h"
#include "shell/tautskin.h"

// The three ways a point is treated, by its place on the skin.
enum RelaxCase {
  kRelaxInner,        // all edges scaled, start at the mean of all neighbours
  kRelaxBorder,       // border edges scaled, inner edges at rest length
  kRelaxBorderCorner  // a border point in a single polygon: start where it is
};

static int isBorderEdge(const EdgeData *edge) {
  return edge->polyB == NULL;
}

static RelaxCase relaxCaseOf(const PointData *point) {
  if (point->onBorder == 0) return kRelaxInner;
  return point->numPolys != 1 ? kRelaxBorder : kRelaxBorderCorner;
}

static int edgeCounts(RelaxCase relaxCase, const EdgeData *edge) {
  return relaxCase != kRelaxBorder || isBorderEdge(edge);
}

static void startingEstimate(const PointData *point, RelaxCase relaxCase, double x[3]) {
  if (relaxCase == kRelaxBorderCorner) {
    copy3(point->basePos, x);
    return;
  }
  double sum[3] = {0.0, 0.0, 0.0};
  int32_t count = 0;
  for (int32_t k = 0; k < point->numNeighbors; k++) {
    if (!edgeCounts(relaxCase, point->edges[k])) continue;
    const double *q = point->neighbors[k]->basePos;
    sum[0] += q[0];
    sum[1] += q[1];
    sum[2] += q[2];
    count++;
  }
  if (count == 0) {  // cannot happen for a consistent border mark; keep the point finite
    copy3(point->basePos, x);
    return;
  }
  double scale = 1.0 / (double)count;
  for (int k = 0; k < 3; k++) x[k] = sum[k] * scale;
}

// Fits of every edge at the estimate x; answers M, the largest fit over the edges that
// count. In ratio form an edge whose neighbour sits on the estimate has no finite fit: it
// is left out of M (and proposes the neighbour itself).
static double measureFits(const PointData *point, RelaxCase relaxCase, EdgeLengthForm form,
                          const double x[3]) {
  double best = form == kEdgeRatio ? 0.0 : -1e200;
  for (int32_t k = 0; k < point->numNeighbors; k++) {
    EdgeData *edge = point->edges[k];
    edge->curLength = vect3D(point->neighbors[k]->basePos, x, edge->delta);
    if (form == kEdgeRatio) {
      if (edge->curLength == 0.0) {
        edge->lengthRatio = 0.0;
        continue;
      }
      edge->lengthRatio = edge->restLength / edge->curLength;
    } else {
      edge->lengthRatio = edge->restLength - edge->curLength;
    }
    if (edgeCounts(relaxCase, edge) && edge->lengthRatio > best) best = edge->lengthRatio;
  }
  return best;
}

static double proposedLength(const EdgeData *edge, RelaxCase relaxCase, EdgeLengthForm form,
                             double m) {
  if (relaxCase == kRelaxBorder && !isBorderEdge(edge)) return edge->restLength;
  if (form == kEdgeDifference) return edge->lengthRatio - m + edge->curLength;
  // A zero M (every counted edge of rest length 0, or none with a finite fit) keeps
  // every scaled edge at its current length.
  if (m == 0.0) return edge->curLength;
  return edge->curLength * edge->lengthRatio / m;
}

static void proposeEstimate(const PointData *point, RelaxCase relaxCase, EdgeLengthForm form,
                            double m, double x[3]) {
  double sum[3] = {0.0, 0.0, 0.0};
  for (int32_t k = 0; k < point->numNeighbors; k++) {
    const EdgeData *edge = point->edges[k];
    const double *q = point->neighbors[k]->basePos;
    double length = proposedLength(edge, relaxCase, form, m);
    for (int j = 0; j < 3; j++) sum[j] += q[j] + edge->delta[j] * length;
  }
  double scale = 1.0 / (double)point->numNeighbors;
  for (int j = 0; j < 3; j++) x[j] = sum[j] * scale;
}

static void relaxPoint(PointData *point, EdgeLengthForm form) {
  if (point->numNeighbors == 0) return;
  RelaxCase relaxCase = relaxCaseOf(point);
  double x[3];
  startingEstimate(point, relaxCase, x);
  for (int iteration = 0; iteration < kEdgeRelaxIterations; iteration++) {
    double m = measureFits(point, relaxCase, form, x);
    proposeEstimate(point, relaxCase, form, m, x);
  }
  for (int k = 0; k < 3; k++) point->pos[k] = point->basePos[k] + (x[k] - point->basePos[k]);
}

void relaxByEdgeLengths(InstData *inst, EdgeLengthForm form) {
  MeshData *skin = &inst->fgMesh;
  // snapshot: every point is computed from the same positions
  for (PointData *point = skin->pointList; point; point = point->next)
    copy3(point->pos, point->basePos);
  for (PointData *point = skin->pointList; point; point = point->next) relaxPoint(point, form);
}
