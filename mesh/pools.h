// Record pools of a mesh, private to the mesh model: one block per record kind, taken in
// order and released wholesale.
//
// In AddressSanitizer builds the untaken part of each pool is poisoned and every record is
// unpoisoned as it is handed out, so reading or writing past the taken records is caught.
#pragma once

#include <stdint.h>

#include "mesh.h"

// Allocates the three pools with room for the given numbers of records and sets the
// capacities; counts become 0 and lists null. Answers 1, or 0 when a pool cannot be
// allocated (or a size does not fit), in which case no pool is kept and the mesh is empty.
int32_t allocateMeshPools(MeshData *mesh, int32_t pointRoom, int32_t polyRoom, int32_t edgeRoom);

// The next record of a pool, zero-filled and counted; null when the pool is full.
PointData *takePointRecord(MeshData *mesh);
PolyData *takePolyRecord(MeshData *mesh);
EdgeData *takeEdgeRecord(MeshData *mesh);

// Frees the heap adjacency arrays of every point and the three pools; lists null, counts
// and capacities 0. The polygon grid is not touched. Safe on an empty mesh.
void releaseMeshRecords(MeshData *mesh);
