// Point normals of a mesh: the normalised sum of the normals of a point's polygons.
#include "geometry/geometry.h"
#include "mesh.h"
#include "runtime/crt.h"

void setBasePositionsAndNormals(MeshData *mesh) {
  for (PointData *point = mesh->pointList; point; point = point->next) {
    copy3(point->pos, point->basePos);
    double sum[3] = {0.0, 0.0, 0.0};
    for (int32_t k = 0; k < point->numPolys; k++) {
      const double *n = point->polys[k]->normal;
      sum[0] += n[0];
      sum[1] += n[1];
      sum[2] += n[2];
    }
    normalize3D(sum);
    copy3(sum, point->normal);
  }
}
