// Fuzz target: the stand-in host's program layer on a file the user names, as tautskin-host
// runs it up to the module and after it: the plan (reading the file through our readers or
// assimp, choosing its layer, the default pixel size), the summary with its distance check,
// and the picture. The module's part is played by random moves of the skin's points, far
// and non-finite ones included, so the summary and the picture see positions the module
// would never hand back.
//
// Input: byte 0 picks the file's format (PLY, STL, OBJ, LightWave), whether it is the skin
// or the body (the other is a small mesh made once) and the layer named on the command line;
// byte 1 the offset; byte 2 seeds the moves; the rest is the file. Checks:
//  - a refused file gives a one-line message naming it and exit status 2 or 3;
//  - every polygon of a read layer names points of its layer;
//  - the distance check counts no more points than the skin has, and its nearest distance
//    is within the offset;
//  - the quality report counts no more points and polygons than the skin has, and its JSON
//    is one object ending in a newline;
//  - the picture (from any view, with and without the figure panel) and a frame have the size
//    asked for.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fuzz_check.h"
#include "host/app/app.h"
#include "host/app/picture.h"
#include "host/app/point_figures.h"
#include "host/app/quality_report.h"
#include "host/app/report.h"
#include "host/files/message.h"

namespace {

const char *const kExtensions[] = {".ply", ".stl", ".obj", ".lwo"};
const char *const kLayerSpecs[] = {"", "1", "2", "skin"};
const double kOffsets[] = {0.02, 0.0, 1e-300, 1e300, 1e6, 0.5, NAN, INFINITY};
// Sizes of the random moves: ordinary, huge, tiny, and to the ends of a double's range.
const double kMoveScales[] = {0.1, 1e300, 1e-300, 1.7e308};

std::string gFolder;
std::string gOtherMesh;  // a small closed mesh for the role the fuzzed file does not take

void writeFile(const std::string &path, const uint8_t *data, size_t size) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data), long(size));
}

void setUp() {
  char folder[] = "/tmp/tautskin-fuzz-app-XXXXXX";
  FUZZ_CHECK(mkdtemp(folder) != nullptr, "no temporary folder");
  gFolder = folder;
  gOtherMesh = gFolder + "/other.obj";
  std::ofstream(gOtherMesh) << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
                               "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                               "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
  // The summary is printed on stdout; libFuzzer reports on stderr.
  FUZZ_CHECK(std::freopen("/dev/null", "w", stdout) != nullptr, "no /dev/null");
  std::atexit([] { std::filesystem::remove_all(gFolder); });
}

void checkLayer(const host::MeshLayer &layer) {
  for (const host::MeshPolygon &polygon : layer.polygons)
    for (uint32_t index : polygon.points)
      FUZZ_CHECK(index < layer.points.size(), "corner %u of %zu points", index,
                 layer.points.size());
}

// Moves some skin points as the module might not: anywhere, far, or to no finite place.
void moveSkin(host::Layer &skin, uint8_t seed) {
  std::mt19937 random(seed);
  double scale = kMoveScales[seed % 4];
  std::uniform_real_distribution<double> step(-1.0, 1.0);
  for (host::Point &point : skin.points) {
    if (random() % 3 != 0) continue;
    for (double &c : point.pos) c += scale * step(random);
    if (random() % 17 == 0) point.pos[random() % 3] = random() % 2 ? NAN : -INFINITY;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (gFolder.empty()) setUp();
  if (size < 3) return 0;
  uint8_t control = data[0];
  std::string path = gFolder + "/fuzz" + kExtensions[control & 3];
  writeFile(path, data + 3, size - 3);
  bool fileIsSkin = (control & 4) == 0;
  host::HostOptions options;
  host::LayerRef fuzzed = {path, kLayerSpecs[(control >> 3) & 3]}, other = {gOtherMesh, ""};
  options.skin = fileIsSkin ? fuzzed : other;
  options.bodies = {fileIsSkin ? other : fuzzed};

  app::RunPlan plan;
  app::Failure failure;
  if (!app::planFromOptions(options, "unused.so", plan, failure)) {
    FUZZ_CHECK(failure.exitCode == host::kExitUsage || failure.exitCode == host::kExitBadInput,
               "exit status %d for \"%s\"", failure.exitCode, failure.message.c_str());
    FUZZ_CHECK(!failure.message.empty(), "a refused file without a message");
    FUZZ_CHECK(host::printable(failure.message).find('\n') == std::string::npos,
               "a message of more than one line");
    return 0;
  }
  for (const host::MeshFile &file : plan.inputs.files)
    for (const host::MeshLayer &layer : file.layers) checkLayer(layer);

  app::RunScene scene;
  app::buildScene(plan, scene);
  app::RunRecord record;
  record.offset = kOffsets[data[1] % 8];
  moveSkin(scene.skin(), data[2]);

  app::BodyDistances distances = app::measureBodyDistances(scene, record.offset);
  size_t skinPoints = scene.layers[0].points.size();
  FUZZ_CHECK(distances.withinOffset + distances.withoutPosition <= skinPoints,
             "%zu within and %zu without a position of %zu points", distances.withinOffset,
             distances.withoutPosition, skinPoints);
  FUZZ_CHECK(distances.nearest < 0 || distances.nearest <= record.offset * (1 + 1e-6),
             "nearest %g beyond the offset %g", distances.nearest, record.offset);
  app::QualityChecker checker(scene);
  app::QualityReport quality = checker.measure(scene, record.offset);
  size_t skinPolygons = scene.layers[0].polygons.size();
  FUZZ_CHECK(quality.insidePoints <= quality.checkedPoints &&
                 quality.onSurfacePoints <= quality.checkedPoints &&
                 quality.checkedPoints <= skinPoints,
             "%zu inside of %zu checked of %zu points", quality.insidePoints, quality.checkedPoints,
             skinPoints);
  FUZZ_CHECK(quality.flippedPolygons <= quality.comparedPolygons &&
                 quality.comparedPolygons <= skinPolygons &&
                 quality.cuttingPolygons <= skinPolygons,
             "%zu flipped of %zu compared, %zu cutting, of %zu polygons", quality.flippedPolygons,
             quality.comparedPolygons, quality.cuttingPolygons, skinPolygons);
  std::string json = app::reportJson(plan, scene, record, quality, app::SettleOutcome());
  FUZZ_CHECK(json.size() > 2 && json.front() == '{' && json.back() == '\n', "a report of %zu bytes",
             json.size());
  app::printSummary(plan, scene, record, app::qualityLines(quality));

  host::PictureSettings settings;
  settings.panelWidth = 48;
  settings.panelHeight = 40;
  settings.view = host::View(data[2] % 4);
  host::Image image = host::renderPicture(scene, settings);
  FUZZ_CHECK(image.width == 96 && image.height == 40 && image.rgb.size() == 96 * 40 * 3,
             "a picture of %d x %d", image.width, image.height);
  // The figure panel and a frame, with moves far and non-finite in the values and the legend.
  host::PointValues moves =
      app::computePointFigure(*app::findPointFigure("move"), {scene, record.offset});
  image = host::renderPicture(scene, settings, &moves);
  FUZZ_CHECK(image.width == 144 && image.rgb.size() == 144 * 40 * 3, "a picture of %d x %d",
             image.width, image.height);
  image = host::renderFrame(scene, host::frameBounds(scene), settings, "build 1");
  FUZZ_CHECK(image.width == 48 && image.rgb.size() == 48 * 40 * 3, "a frame of %d x %d",
             image.width, image.height);
  return 0;
}
