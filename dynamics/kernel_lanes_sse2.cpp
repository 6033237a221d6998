// The relaxation kernels' lane code for SSE2, the baseline of every x86-64 processor.
#include "geometry/geometry.h"
#include "kernel_lanes.h"
#include "lanes_sse2.h"

// The lane code, written once for every width, on the operations above.
#include "edge_relax_lanes.h"
#include "shape_match_lanes.h"
