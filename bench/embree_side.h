// The same queries through Embree (single-thread device, rtcIntersect1), for side-by-side
// figures. Without Embree every function answers 0 and available() is false.
#pragma once

#include <cmath>

#include <array>
#include <memory>
#include <vector>

#include "bench/scenes.h"

namespace bench {

bool embreeAvailable();

struct EmbreeScene;  // opaque
struct EmbreeSceneDeleter {
  void operator()(EmbreeScene *scene) const;
};
using EmbreeScenePtr = std::unique_ptr<EmbreeScene, EmbreeSceneDeleter>;

// A scene of the body's triangles, built (committed) once; buildSeconds times the build.
EmbreeScenePtr makeEmbreeBody(const host::Shape &body, double *buildSeconds);

// A scene of the skin's quads (a triangle as a quad with its last corner repeated), with
// each point's own polygons for the self ray's filter. The positions come from the tool's
// skin by point id.
EmbreeScenePtr makeEmbreeSkin(const host::Shape &skin);
// Copies the skin positions in and rebuilds the acceleration structure; answers seconds.
double rebuildEmbreeSkin(EmbreeScene *skin, const InstData *inst);

// Body casts as two rays (along d and against it) per cast; answers seconds and counts
// the casts with a hit ahead.
double castEmbreeBody(EmbreeScene *body, const SkinCasts &casts, size_t *frontHits);
// One ray per skin point along d, its own polygons filtered out, ending at reach (the
// self casts' reach, or infinity for rays that never stop); answers seconds.
double castEmbreeSelf(EmbreeScene *skin, const SkinCasts &casts, size_t *hits,
                      double reach = HUGE_VAL);

// One shrink step modelled with Embree: skin rebuild, one self ray per point and two
// passes of two body rays per point. The self rays end at selfReach: HUGE_VAL for the
// model as first measured, the tool's own reach for the fair model (our self casts stop
// there too). Answers seconds.
double embreeStepModel(EmbreeScene *skin, EmbreeScene *body, const InstData *inst,
                       const SkinCasts &casts, double selfReach = HUGE_VAL);

}  // namespace bench
