// The triangulation workspace: grow-only pools of vertices, trigons and edges.
#include "hostapi/crt.h"
#include "triangulation.h"

void destroyTCDTriangulationData(TCDTriangulationData *work) {
  moduleFree(work->vertexPool);
  moduleFree(work->trigonPool);
  moduleFree(work->edgePool);
  memset(work, 0, sizeof *work);
}
