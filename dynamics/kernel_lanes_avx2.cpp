// The relaxation kernels' lane code for AVX2. Every function here carries the avx2 target;
// the dispatch enters them only on a processor that has AVX2 with its state saved by the
// operating system.
#include "geometry/geometry.h"
#include "kernel_lanes.h"
#include "lanes_avx2.h"

// The lane code, written once for every width, on the operations above.
#include "edge_relax_lanes.h"
#include "shape_match_lanes.h"
