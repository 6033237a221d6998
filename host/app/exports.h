// The run's result for other programs: -o with a glTF (.gltf, .glb) or PLY (.ply) name
// writes the skin as moved, its positions before the drag, the report's figures of each
// point (and, in PLY, of each polygon) and, with --output-body yes, the body
// (host/files/exportfile.h has the files' layout).
#pragma once

#include <string>

#include "app.h"
#include "host/files/exportfile.h"
#include "quality.h"

namespace app {

// The figures of each skin point that the files carry, in this order: "move" (since the drag
// began), "distance" (to the body), "stretch" (the ratio of its edges' lengths to their
// scanned lengths farthest from 1), "inside" (1: inside the body, as the report counts them:
// meaningful only for a closed body) and "flipped" (1: a
// corner of a polygon turned over). The last two are flags. Without the report (the build
// without it) only "move" has values.
std::vector<host::ExportFigure> pointFiguresForExport(const RunScene &scene, double offset,
                                                      const QualityReport &quality);

// The skin's polygons the tool takes (faces, patches, subdivision surfaces of 3 or more
// corners), as corner lists, and for each the index of its polygon in the skin layer.
void takenSkinPolygons(const host::Layer &layer, std::vector<std::vector<uint32_t>> &polygons,
                       std::vector<size_t> &indices);

// The body layers' points one after another, and their polygons the tool takes, as corner
// lists into those points.
void bodyOfScene(const RunScene &scene, std::vector<host::Point3> &points,
                 std::vector<std::vector<uint32_t>> &polygons);

// The record the writers take, from the run's scene after the drag.
host::ExportMesh exportMeshOf(const RunScene &scene, double offset, const QualityReport &quality,
                              bool withBody);

}  // namespace app
