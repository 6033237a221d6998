// The casts as first written: a plain walk of the whole octree in slot order, every box by
// its six-face test, every polygon by its corners. The fast casts of the module must give
// the same hit fields to the last bit; tests and the benchmark check compare against this.
#pragma once

#include "shell/tautskin.h"

namespace refcast {

// Same contract as getCollisionPoly: all six hit fields of inst.
void referenceCollisionPoly(InstData *inst, const double p[3], const double d[3]);

// Same contract as getSelfCollisionPoly: the three front hit fields of inst.
void referenceSelfCollisionPoly(InstData *inst, PointData *point, const double d[3]);

}  // namespace refcast
