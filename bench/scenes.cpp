// Reference scenes and the tool driven over them (see scenes.h).
#include "bench/scenes.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bench/heap_meter.h"
#include "tests/support/mesh_corpus.h"

namespace bench {
namespace {

// The numbers in text[from, end).
std::vector<double> readNumbers(const std::string &text, size_t from, size_t end) {
  std::vector<double> numbers;
  // The end bounds where a number may start; strtod itself stops at the first character that
  // cannot continue the number.
  const char *p = text.c_str() + from, *stop = text.c_str() + end;
  while (p < stop) {
    // Brackets, commas and letters are stepped over one by one. An exponent is consumed by strtod
    // with its number, so "-1.5e-2,3" gives -0.015 and 3, not three values.
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') {
      char *after;
      double value = std::strtod(p, &after);
      if (after == p) {  // a dot or a minus sign that starts no number
        p++;
        continue;
      }
      numbers.push_back(value);
      p = after;
    } else {
      p++;
    }
  }
  return numbers;
}

// Sums the signed tetrahedra between the origin and each triangle. For a closed mesh the result is
// positive when the triangles wind outward. One triangle (1,0,0), (0,1,0), (0,0,1) has determinant
// 1 and adds 1/6.
double signedVolume(const host::Shape &mesh) {
  double volume = 0;
  for (const auto &t : mesh.polygons) {
    const auto &a = mesh.points[t[0]], &b = mesh.points[t[1]], &c = mesh.points[t[2]];
    volume += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
              a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return volume / 6;
}

void boxOf(const host::Shape &mesh, double lo[3], double hi[3]) {
  for (int k = 0; k < 3; k++) lo[k] = hi[k] = mesh.points[0][k];
  for (const auto &p : mesh.points)
    for (int k = 0; k < 3; k++) {
      lo[k] = std::fmin(lo[k], p[k]);
      hi[k] = std::fmax(hi[k], p[k]);
    }
}

}  // namespace

bool loadBunny(const std::string &path, host::Shape &bunny, std::string &error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path + " (run scripts/fetch-bench-data.sh)";
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // exports.positions=[[x,y,z],...] then exports.cells=[[a,b,c],...]
  size_t positions = text.find("positions="), cells = text.find("cells=");
  // The positions are read up to where the cells begin, so the two must come in this order.
  if (positions == std::string::npos || cells == std::string::npos || cells < positions) {
    error = path + " holds no positions and cells";
    return false;
  }
  std::vector<double> xyz = readNumbers(text, positions, cells);
  std::vector<double> corners = readNumbers(text, cells, text.size());
  bunny = host::Shape();
  // Stepping by three with i + 2 as the bound drops an incomplete triple at the end.
  for (size_t i = 0; i + 2 < xyz.size(); i += 3)
    bunny.points.push_back({xyz[i], xyz[i + 1], xyz[i + 2]});
  for (size_t i = 0; i + 2 < corners.size(); i += 3)
    bunny.polygons.push_back({(int)corners[i], (int)corners[i + 1], (int)corners[i + 2]});
  double lo[3], hi[3];
  boxOf(bunny, lo, hi);
  // One factor for all three axes keeps the proportions. With y from 2 to 6 the scale is 0.25 and
  // the centre 4, so the top lands at 0.5 and the bottom at -0.5.
  double scale = 1.0 / (hi[1] - lo[1]);
  for (auto &p : bunny.points)
    for (int k = 0; k < 3; k++) p[k] = (p[k] - (lo[k] + hi[k]) * 0.5) * scale;
  // A negative volume means inward winding; swapping two corners reverses each triangle.
  if (signedVolume(bunny) < 0)
    for (auto &t : bunny.polygons) std::swap(t[1], t[2]);
  return !bunny.points.empty() && !bunny.polygons.empty();
}

host::Shape splitTriangles(const host::Shape &mesh, int n) {
  // The splitter works on the corpus's own mesh type, so the shape is converted there and back.
  return corpus::toShape(corpus::splitTriangles(corpus::fromShape("body", mesh), n));
}

host::Shape makeSkinAround(const host::Shape &body, int rings, int segments) {
  double lo[3], hi[3];
  boxOf(body, lo, hi);
  std::array<double, 3> centre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  // The radius is the distance to the farthest body point, not half the box diagonal, so the
  // sphere fits closer. A farthest point at 0.8 gives a sphere of radius 0.92.
  double radius = 0;
  for (const auto &p : body.points)
    radius = std::fmax(radius, std::hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]));
  return host::makeUvSphere(centre, radius * 1.15, rings, segments);
}

// The names are rounded point counts: 35 x 70 + 2 = 2452, 70 x 142 + 2 = 9942, 141 x 284 + 2 =
// 40046 and 283 x 566 + 2 = 160180.
const SkinSize kSkinSizes[4] = {
    {"2.5k", 36, 70}, {"10k", 71, 142}, {"40k", 142, 284}, {"160k", 284, 566}};

int makeBenchScene(const std::string &bodyName, const std::string &skinName,
                    host::Shape &body, host::Shape &skin, std::string &error) {
  const SkinSize *size = nullptr;
  for (const SkinSize &s : kSkinSizes)
    if (skinName == s.name) size = &s;
  // Both names are checked before the file is opened, so a wrong name answers 2 even when the
  // bunny is missing.
  if (!size || (bodyName != "bunny" && bodyName != "bunny1M")) {
    error = "no benchmark scene " + bodyName + " " + skinName +
            " (bodies: bunny, bunny1M; skins: 2.5k, 10k, 40k, 160k)";
    return 2;
  }
  if (!loadBunny(TAUTSKIN_BUNNY_FILE, body, error)) return 3;
  // Each triangle becomes 17 x 17 = 289.
  if (bodyName == "bunny1M") body = splitTriangles(body, kBunny1MSplit);
  skin = makeSkinAround(body, size->rings, size->segments);
  return 0;
}

GridBytes gridBytes(const PolyMat3D &grid) {
  GridBytes bytes;
  if (!grid.cells) return bytes;
  // Widening the first factor makes the whole product 64-bit.
  bytes.cells = (int64_t)grid.numCellsX * grid.numCellsY * grid.numCellsZ * sizeof(void *);
  // Blocks count at their capacity rather than their fill, plus the block header, since this
  // measures memory held and not memory used.
  for (const PolyMat3DBlock *b = grid.entryBlocks; b; b = b->next)
    bytes.entries += sizeof *b + (int64_t)b->capacity * sizeof(PolyMat3DEntry);
  for (const PolyMat3DBlock *b = grid.nodeBlocks; b; b = b->next)
    bytes.nodes += sizeof *b + (int64_t)b->capacity * sizeof(PolyMat3DNode);
  bytes.balls = (int64_t)grid.sphereCapacity * sizeof(PolyMat3DSphere);
  bytes.castTree = grid.castNodes ? (int64_t)castTreeSize(grid.castNodeCount) : 0;
  const CastIndex &index = grid.castIndex;
  if (index.nodes)
    bytes.index = (int64_t)index.nodeCount * (int64_t)(sizeof(CastIndexNode) + sizeof(double[6])) +
                  (int64_t)index.leafCount * (int64_t)sizeof(CastIndexLeaf) +
                  (int64_t)index.polyCount * (int64_t)(sizeof(CastIndexPoly) + sizeof(uint32_t));
  // The long-ball arrays come on top of the sums above. Dividing the cell bytes by the pointer
  // size gives back the cell count, so 1000 cells mean 1002 starts of 4 bytes, 4008 in all, plus
  // the packed bytes.
  if (grid.longStarts) {
    bytes.balls += (int64_t)grid.longBallCount * sizeof(PolyMat3DSphere);
    bytes.entries += (bytes.cells / (int64_t)sizeof(void *) + 2) * (int64_t)sizeof(uint32_t) +
                     (int64_t)grid.longByteCount;
  }
  return bytes;
}

ToolScene::ToolScene() {
  // The memory comes from calloc without a constructor, so the destructor must pair it with free,
  // not delete.
  inst = static_cast<InstData *>(std::calloc(1, sizeof(InstData)));
}

ToolScene::~ToolScene() {
  // The meshes hang off inst, so they go before the block that points to them.
  destroyMeshData(inst);
  std::free(inst);
}

void ToolScene::build() {
  // The session must stay alive until the callback returns, since the callback works through its
  // op.
  host::MeshEditSession edit(scene);
  TautskinBuild(inst, edit.op());
}

void ToolScene::saveSkin() {
  skinSnapshot.clear();
  for (PointData *p = inst->fgMesh.pointList; p; p = p->next)
    skinSnapshot.push_back({p->pos[0], p->pos[1], p->pos[2]});
}

// Positions are matched by place in the list, not by id, so the list must have the same points in
// the same order as at saveSkin. Only pos is put back; normals and the grid stay as they were
// until prepareSkinCasts or a build renews them.
void ToolScene::restoreSkin() {
  size_t i = 0;
  for (PointData *p = inst->fgMesh.pointList; p; p = p->next, i++)
    std::memcpy(p->pos, skinSnapshot[i].data(), sizeof p->pos);
}

// collectSkinCasts takes its directions from the point normals set here, so run this first after
// positions change, for instance after restoreSkin.
void ToolScene::prepareSkinCasts() {
  setNormOfAllPolygons(&inst->fgMesh);
  makePolyMat3D(&inst->fgMesh);
  setBasePositionsAndNormals(&inst->fgMesh);
}

std::unique_ptr<ToolScene> makeToolScene(const host::Shape &skin, const host::Shape &body,
                                         int dragSteps) {
  auto tool = std::make_unique<ToolScene>();
  host::Layer &skinLayer = tool->scene.addLayer(true, false);
  host::Layer &bodyLayer = tool->scene.addLayer(false, true);
  skinLayer.points.reserve(skin.points.size());
  skinLayer.polygons.reserve(skin.polygons.size());
  bodyLayer.points.reserve(body.points.size());
  bodyLayer.polygons.reserve(body.polygons.size());
  corpus::addToLayer(skinLayer, skin, EDDF_SELECT);
  corpus::addToLayer(bodyLayer, body, 0);
  // Three corner indices per polygon are assumed, which fits a triangle body.
  tool->hostMeshBytes = (int64_t)(body.points.size() * sizeof(host::Point) +
                                  body.polygons.size() * (sizeof(host::Polygon) + 3 * sizeof(int)));
  InstData *inst = tool->inst;
  inst->methodType = kMethodWrap;
  inst->offset = 0.002;
  inst->pixelSize = 0.001;
  inst->pixelStep = 10;
  // Read after the layers are filled, so their memory stays out of the differences below. With 50
  // MB in use here, a peak of 80 and 70 left after the build, the peak figure is 30 and the mesh
  // figure 20.
  int64_t before = heapmeter::bytesInUse();
  heapmeter::resetPeak();
  auto start = std::chrono::steady_clock::now();
  tool->build();
  tool->fullBuildSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  tool->fullBuildPeakBytes = heapmeter::peakBytes() - before;
  tool->meshBytes = heapmeter::bytesInUse() - before;
  // The time and memory figures are already taken, so these steps change only the skin that
  // saveSkin then records.
  for (int step = 0; step < dragSteps; step++) tool->build();
  tool->saveSkin();
  return tool;
}

// Entry i of the three vectors describes the same point. Origins and directions are copies that do
// not follow later moves, while the point pointers refer into inst's mesh and last only as long as
// it does.
SkinCasts collectSkinCasts(InstData *inst) {
  SkinCasts casts;
  for (PointData *p = inst->fgMesh.pointList; p; p = p->next) {
    casts.points.push_back(p);
    casts.origins.push_back({p->pos[0], p->pos[1], p->pos[2]});
    casts.directions.push_back({-p->normal[0], -p->normal[1], -p->normal[2]});
  }
  return casts;
}

}  // namespace bench
