// The tool instance record: the panel's values, the drag state, the skin and body meshes,
// the cast results and the triangulation workspace. The subsystems work on it through a
// pointer and include only this header; the shell owns the one instance.
#pragma once

#include <stdint.h>

#include "hostapi/lwmeshedit.h"
#include "mesh/mesh.h"
#include "triangulation/triangulation.h"

// Shrink types, the values of methodType.
enum { kMethodNormal = 0, kMethodWrap = 1, kMethodBelt = 2, kMethodStick = 3 };

struct InstData {
  int32_t methodType;
  double offset;
  double amount;  // never negative
  double amountAtDown;
  double pixelStep;
  int32_t lastX, lastY;
  double pixelSize;
  MeshEditOp *editOp;  // null outside a build
  MeshData fgMesh;     // the skin: the edited layer
  MeshData bgMesh;     // the body: the background layers
  MeshData *scanMesh;  // the mesh the scan callbacks are filling; may be null
  double edgeStep;
  PolyData *frontHitPoly;  // null: no hit ahead
  PolyData *backHitPoly;   // null: no hit behind
  double frontHitDist;
  double backHitDist;
  int32_t frontHitSameDir;
  int32_t backHitSameDir;
  int32_t numEdgesEstimate;
  int32_t numTrianglesEstimate;
  TCDTriangulationData triangulation;
  char versionText[16];
  int32_t testCode;
  int32_t redrawPending;
  int32_t meshReady;
  int32_t normalsStale;
  int32_t memoryShort;  // 1 when memory ran out while a full build prepared the meshes
};
