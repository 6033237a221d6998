// Result files for other programs: glTF 2.0 (".gltf" with its ".bin", or one ".glb") and
// binary PLY, written from a neutral record of the skin as moved, its positions before the
// drag, figures per point and per polygon, and optionally the body.
//
// glTF holds positions as 32-bit floats (the format has no doubles) and triangles only: each
// polygon of 3 or more corners becomes its fan (corner 0, i, i + 1), the triangles the quality
// report measures. The positions before the drag are the skin's morph target (weight 0: the
// result; weight 1: the skin before), the point figures are float attributes whose names start
// with an underscore ("_MOVE", ...), -1 where a point has no finite float value (glTF allows no
// NaN or infinity there). PLY keeps every coordinate as a double (exact) and every polygon as
// the face it is; the positions before are the vertex properties before_x, before_y, before_z,
// the point figures more vertex properties (doubles, or uchar flags), the polygon figures face
// properties. The body, when given, is glTF's second mesh ("body"), and in PLY the elements
// body_vertex and body_face after the skin's, which readers that know only vertex and face pass
// over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "meshfile.h"

namespace host {

// What glTF holds for a point figure without a value (PLY holds NaN): the figures are never
// negative.
constexpr float kNoGltfValue = -1.0f;

// One value per point or per polygon.
struct ExportFigure {
  std::string name;            // glTF: upper case with "_" before it; PLY: as given
  std::vector<double> values;  // NaN: no value
  bool flag = false;           // 0 or 1: PLY writes it as uchar
};

struct ExportMesh {
  std::string skinName = "skin";
  std::vector<Point3> points;                   // the skin as moved
  std::vector<Point3> pointsBefore;             // before the drag; empty: none written
  std::vector<std::vector<uint32_t>> polygons;  // the skin's polygons of 3 or more corners
  std::vector<ExportFigure> pointFigures;
  std::vector<ExportFigure> polygonFigures;  // PLY only (glTF has no per-face values)
  bool withBody = false;
  std::vector<Point3> bodyPoints;
  std::vector<std::vector<uint32_t>> bodyPolygons;
  std::string reportJson;  // written into the glTF's asset extras as "report"; may be empty
};

// The fan triangles of the polygons, as glTF writes them (corner indices, three a triangle).
std::vector<uint32_t> fanTriangles(const std::vector<std::vector<uint32_t>> &polygons);

// The whole file in memory.
std::string plyBytes(const ExportMesh &mesh);

// The glTF files in memory: ".glb": one file (`bin` stays empty); ".gltf": the JSON text, its
// buffer referred to by `binName` (the .bin file's name beside it) and held in `bin`. False
// with `error` when the library refuses the model.
bool gltfBytes(const ExportMesh &mesh, bool binary, const std::string &binName, std::string &json,
               std::string &bin, std::string &error);

// Writes the file (or for ".gltf" its two files, the .bin first) in one step each
// (writeFileAtomically). False with `error` naming the file.
bool writeExportFile(const ExportMesh &mesh, const std::string &path, std::string &error);

}  // namespace host
