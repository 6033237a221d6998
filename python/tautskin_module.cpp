// _tautskin: the Python extension behind the tautskin package. It hosts the plug-in module file
// through the stand-in host's plug-in layer, exactly as tautskin-host does:
//  - shrink() runs the host's own run (app::executeRun) on meshes handed over from Python,
//    so its points, summary lines and report are the program's for the same inputs;
//  - Session drives the tool's drag cycle one event at a time (press, drag, release), with
//    one build per accepted move, for a modeller's viewport.
// The package's __init__.py turns mesh objects into (points, polygons) and finds the module
// file; everything handed in is checked here, and bad input raises ValueError naming the
// argument and the index.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/app/app.h"
#include "host/app/options.h"
#include "host/app/quality.h"
#include "host/app/quality_report.h"
#include "host/app/report.h"
#include "host/app/settle.h"
#include "host/app/tool_panel.h"
#include "host/files/message.h"
#include "host/plugin/module_loader.h"
#include "host/plugin/services.h"
#include "host/plugin/tool_session.h"

namespace py = pybind11;

namespace {

// A polygon of the modeller holds at most this many corners (the host refuses more).
constexpr size_t kMaxPolygonCorners = 1023;

// A run of the module that failed (it could not be loaded, refused, or its build failed).
struct ModuleFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void badValue(const std::string &message) {
  throw py::value_error(message);
}

// One polygon's corner as an index into the mesh's points.
uint32_t cornerIndex(py::handle corner, const std::string &what, size_t pointCount) {
  PyObject *index = PyNumber_Index(corner.ptr());
  if (!index) {
    PyErr_Clear();
    badValue(what + " is not an integer");
  }
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  if (overflow != 0 || value < 0 || uint64_t(value) >= pointCount)
    badValue(what + " is " + py::str(corner).cast<std::string>() +
             ", not a point of the mesh (it has " + std::to_string(pointCount) + " points)");
  return uint32_t(value);
}

void checkCornerCount(size_t corners, const std::string &polygon) {
  if (corners > kMaxPolygonCorners)
    badValue(polygon + " has " + std::to_string(corners) + " corners, more than the " +
             std::to_string(kMaxPolygonCorners) + " a polygon of the modeller holds");
}

// A mesh from Python: points as an (n, 3) array of numbers, polygons as a sequence of index
// sequences of any length (or an (m, k) integer array). `name` names the argument in messages.
// Coordinates that are NaN or infinite are taken as they are (the tool never moves such a
// point), as the host takes them from a file.
host::MeshLayer meshLayer(py::handle points, py::handle polygons, const std::string &name) {
  using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;
  Array array = Array::ensure(points);
  if (!array || array.ndim() != 2 || array.shape(1) != 3)
    badValue(name + ": points must be an (n, 3) array of numbers");
  host::MeshLayer layer;
  auto p = array.unchecked<2>();
  layer.points.resize(size_t(p.shape(0)));
  for (py::ssize_t i = 0; i < p.shape(0); ++i)
    layer.points[size_t(i)] = {p(i, 0), p(i, 1), p(i, 2)};
  const size_t n = layer.points.size();
  if (!py::isinstance<py::sequence>(polygons) && !py::isinstance<py::array>(polygons))
    badValue(name + ": polygons must be a sequence of point index sequences");
  size_t i = 0;
  for (py::handle polygon : polygons) {
    std::string place = name + ": polygon " + std::to_string(i);
    if (py::isinstance<py::str>(polygon) || !py::hasattr(polygon, "__iter__"))
      badValue(place + " is not a sequence of point indices");
    host::MeshPolygon mesh;
    size_t j = 0;
    for (py::handle corner : polygon) {
      checkCornerCount(++j, place);
      mesh.points.push_back(cornerIndex(corner, place + ", corner " + std::to_string(j - 1), n));
    }
    layer.polygons.push_back(std::move(mesh));
    ++i;
  }
  if (app::takenPolygonCount(layer) == 0)
    badValue(name + ": the mesh has no polygons (faces of 3 or more points)");
  return layer;
}

// The skin and the bodies as a run's inputs: one file each, named as the arguments are.
app::Inputs meshInputs(py::handle skinPoints, py::handle skinPolygons, const py::list &bodies) {
  app::Inputs inputs;
  auto add = [&](host::MeshLayer layer, const std::string &name) {
    host::MeshFile file;
    file.path = name;
    file.format = host::MeshFormat::Imported;
    file.layers.push_back(std::move(layer));
    inputs.files.push_back(std::move(file));
  };
  add(meshLayer(skinPoints, skinPolygons, "skin"), "skin");
  if (bodies.empty()) badValue("bodies: give at least one body mesh");
  for (size_t b = 0; b < bodies.size(); ++b) {
    std::string name = "bodies[" + std::to_string(b) + "]";
    py::tuple body = bodies[b].cast<py::tuple>();
    add(meshLayer(body[0], body[1], name), name);
    inputs.bodies.push_back({b + 1, 0});
  }
  return inputs;
}

// The skin points to select, checked against the skin.
std::vector<uint32_t> selection(py::handle select, size_t pointCount) {
  if (py::isinstance<py::str>(select) || !py::hasattr(select, "__iter__"))
    badValue("select: expects a sequence of skin point indices");
  std::vector<uint32_t> indices;
  size_t i = 0;
  for (py::handle index : select)
    indices.push_back(cornerIndex(index, "select[" + std::to_string(i++) + "]", pointCount));
  return indices;
}

double finiteNumber(py::handle value, const char *name) {
  double number = 0;
  try {
    number = py::cast<double>(value);
  } catch (const py::cast_error &) {
    badValue(std::string(name) + ": expects a number");
  }
  if (!std::isfinite(number)) badValue(std::string(name) + ": expects a finite number");
  return number;
}

int32_t integerIn(py::handle value, const char *name, int32_t low, int32_t high) {
  PyObject *index = PyNumber_Index(value.ptr());
  if (!index) {
    PyErr_Clear();
    badValue(std::string(name) + ": expects an integer");
  }
  int overflow = 0;
  long long number = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  if (overflow != 0 || number < low || number > high)
    badValue(std::string(name) + ": expects an integer from " + std::to_string(low) + " to " +
             std::to_string(high) + ", got " + std::to_string(number));
  return int32_t(number);
}

// The shrink type as a drag event takes it: a name (looked up in the tool's own choices) or
// a choice number. False for None (the tool keeps its own).
bool shrinkType(py::handle type, std::string &name, int32_t &number) {
  if (type.is_none()) return false;
  if (py::isinstance<py::str>(type)) {
    name = type.cast<std::string>();
    if (app::shrinkTypeNameIndex(name) < 0)
      badValue("type: expects normal, wrap, belt, stick or an integer, got " + host::quoted(name));
    return true;
  }
  number = integerIn(type, "type", INT32_MIN, INT32_MAX);
  return true;
}

// C's stdout and stderr taken into memory for a call of the host's printing code; Python's own
// output does not go through them. Restored however the call ends.
class CapturedOutput {
 public:
  CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = stdout;
    savedErr_ = stderr;
    FILE *out = open_memstream(&outText_, &outSize_);
    FILE *err = open_memstream(&errText_, &errSize_);
    if (!out || !err) {
      if (out) std::fclose(out);
      if (err) std::fclose(err);
      throw std::bad_alloc();
    }
    stdout = out;
    stderr = err;
  }
  ~CapturedOutput() {
    restore();
    std::free(outText_);
    std::free(errText_);
  }
  // The lines written, without their newlines.
  std::vector<std::string> outLines() {
    restore();
    return linesOf(outText_, outSize_);
  }
  std::vector<std::string> errLines() {
    restore();
    return linesOf(errText_, errSize_);
  }

 private:
  void restore() {
    if (!savedOut_) return;
    std::fclose(stdout);
    std::fclose(stderr);
    stdout = savedOut_;
    stderr = savedErr_;
    savedOut_ = savedErr_ = nullptr;
  }
  static std::vector<std::string> linesOf(const char *text, size_t size) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(std::string(text ? text : "", size));
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  FILE *savedOut_ = nullptr, *savedErr_ = nullptr;
  char *outText_ = nullptr, *errText_ = nullptr;
  size_t outSize_ = 0, errSize_ = 0;
};

// The warnings among the host's stderr lines, without their prefix; the progress lines and
// anything else are left out.
std::vector<std::string> warningLines(const std::vector<std::string> &lines) {
  static const std::string prefix = "tautskin-host: warning: ";
  std::vector<std::string> warnings;
  for (const std::string &line : lines)
    if (line.compare(0, prefix.size(), prefix) == 0) warnings.push_back(line.substr(prefix.size()));
  return warnings;
}

py::array_t<double> pointArray(const std::vector<host::Point3> &points) {
  py::array_t<double> array({py::ssize_t(points.size()), py::ssize_t(3)});
  auto a = array.mutable_unchecked<2>();
  for (size_t i = 0; i < points.size(); ++i)
    for (int k = 0; k < 3; ++k) a(py::ssize_t(i), k) = points[i][size_t(k)];
  return array;
}

// A folder of its own under TMPDIR for the report file the run writes; removed with its file.
class ReportFolder {
 public:
  ReportFolder() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tautskin-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a folder in " + pattern);
    folder_ = name.data();
  }
  ~ReportFolder() {
    std::remove(file().c_str());
    rmdir(folder_.c_str());
  }
  std::string file() const { return folder_ + "/report.json"; }
  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string folder_;
};

// tautskin.shrink: a plain drag of the host, `steps` moves of `stepPixels` pixels of
// `pixelSize` model units each (pixelSize None: from the amount, else the host's default).
py::dict shrink(py::handle skinPoints, py::handle skinPolygons, const py::list &bodies,
                const std::string &modulePath, py::handle type, py::handle offset, py::handle steps,
                py::handle stepPixels, py::handle pixelSize, py::handle amount, py::handle select,
                py::handle untilSettled, py::handle settlePatience, const std::string &settleKeep) {
  app::RunPlan plan;
  plan.modulePath = modulePath;
  plan.inputs = meshInputs(skinPoints, skinPolygons, bodies);
  host::PlainDrag drag;
  drag.setType = shrinkType(type, drag.typeName, drag.type);
  drag.setOffset = !offset.is_none();
  if (drag.setOffset) drag.offset = finiteNumber(offset, "offset");
  drag.steps = integerIn(steps, "steps", 0, 1000000);
  drag.stepPixels = integerIn(stepPixels, "step_pixels", 1, 10000);
  if (int64_t(drag.steps) * drag.stepPixels > INT32_MAX)
    badValue("steps times step_pixels must stay below 2^31 pixels");
  if (!pixelSize.is_none() && !amount.is_none())
    badValue("amount: give the drag's amount or its pixel_size, not both");
  if (!pixelSize.is_none()) {
    drag.pixelSize = finiteNumber(pixelSize, "pixel_size");
    if (drag.pixelSize <= 0) badValue("pixel_size: expects a positive number");
  } else if (!amount.is_none()) {
    double total = finiteNumber(amount, "amount");
    if (total <= 0) badValue("amount: expects a positive number");
    if (drag.steps == 0) badValue("amount: a drag of 0 steps has no amount");
    drag.pixelSize = total / (double(drag.steps) * drag.stepPixels);
  } else {
    // As the host without --pixel-size.
    double size = double(app::bodyDiagonal(plan.inputs) / host::kPixelsPerBodyDiagonal);
    drag.pixelSize = size > 0.0 ? size : 1.0;
  }
  plan.events = host::makePlainDrag(drag);
  if (!select.is_none()) {
    plan.selection = selection(select, plan.inputs.skinLayer().points.size());
    plan.selectAll = false;
  }
  if (!untilSettled.is_none() && !py::isinstance<py::bool_>(untilSettled)) {
    plan.untilSettled = true;
    plan.settleDistance = finiteNumber(untilSettled, "until_settled");
    if (plan.settleDistance < 0) badValue("until_settled: expects a distance of 0 or more");
  } else {
    plan.untilSettled = !untilSettled.is_none() && untilSettled.cast<bool>();
  }
  plan.settlePatience = settlePatience.is_none()
                            ? app::kSettlePatienceOff
                            : integerIn(settlePatience, "settle_patience", 0, 1000000);
  if (settleKeep != "best" && settleKeep != "last")
    badValue("settle_keep: expects 'best' or 'last', got " + host::quoted(settleKeep));
  plan.settleKeepLast = settleKeep == "last";

  ReportFolder folder;
  plan.report = folder.file();
  app::Failure failure;
  CapturedOutput output;
  int status = app::executeRun(plan, failure);
  std::vector<std::string> summary = output.outLines();
  // The report file is the extension's own, handed over as the result's report.
  if (!summary.empty() && summary.back() == "wrote  " + plan.report) summary.pop_back();
  std::vector<std::string> warnings = warningLines(output.errLines());
  if (status != host::kExitDone)
    throw ModuleFailure(failure.message.empty()
                            ? "the run failed (status " + std::to_string(status) + ")"
                            : failure.message);
  py::dict result;
  result["points"] = pointArray(plan.inputs.skinLayer().points);
  result["summary"] = summary;
  result["warnings"] = warnings;
  result["report"] = folder.read();
  result["pixel_size"] = drag.pixelSize;
  return result;
}

// The tool's drag cycle over one scene, as the host runs it: the tool activated with its panel
// set (type, offset), then press, moves and release, each event followed by the host's loop
// (test, build), one edit per build.
class Session {
 public:
  Session(py::handle skinPoints, py::handle skinPolygons, const py::list &bodies,
          const std::string &modulePath, py::handle type, py::handle offset) {
    plan_.modulePath = modulePath;
    plan_.inputs = meshInputs(skinPoints, skinPolygons, bodies);
    std::string typeName;
    int32_t typeNumber = 0;
    bool setType = shrinkType(type, typeName, typeNumber);
    std::optional<double> offsetValue;
    if (!offset.is_none()) offsetValue = finiteNumber(offset, "offset");

    host::resetServices();
    std::string error;
    if (!host::loadModule(modulePath, module_, error)) throw ModuleFailure(error);
    if (!tool_.activate(module_, error) || !tool_.openPanel(error)) {
      host::unloadModule(module_);
      throw ModuleFailure(modulePath + ": " + error);
    }
    // A panel that refuses a value leaves nothing loaded.
    try {
      panel_ = app::findToolPanel(host::recordedPanel());
      app::buildScene(plan_, scene_);
      tool_.setEditProvider([this] {
        edit_ = std::make_unique<host::MeshEditSession>(scene_);
        return edit_->op();
      });
      if (setType) setPanelType(typeName, typeNumber);
      if (offsetValue) setPanelOffset(*offsetValue);
      readPanel();
    } catch (...) {
      close();
      throw;
    }
  }
  ~Session() { close(); }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // The button goes down; the pixel vector of the press is the given size (or the last one).
  bool press(py::handle pixelSize) {
    checkOpen();
    if (pressed_) throw std::logic_error("press: the drag is already pressed (release it first)");
    if (!pixelSize.is_none()) tool_.setPixelSize(positivePixelSize(pixelSize));
    pressed_ = true;
    return timed([&] { return tool_.down(0, 0); });
  }

  // The pointer at (dx, dy) pixels from where it was pressed, each pixel `pixelSize` model
  // units: the drag distance is the pointer's distance from the press in model units. Answers
  // whether the move built (moved the skin).
  bool drag(int32_t dx, int32_t dy, py::handle pixelSize) {
    checkOpen();
    if (!pressed_) throw std::logic_error("drag: press first");
    double size = positivePixelSize(pixelSize);
    tool_.setPixelSize(size);
    double distance = std::hypot(double(dx), double(dy)) * size;
    moves_++;
    return timed([&] { return tool_.move(dx, dy, distance); });
  }

  // The button comes up at the last pointer position and the edit ends, as the host ends its
  // run; a later press starts a new drag from the points as they are.
  void release(int32_t dx, int32_t dy) {
    checkOpen();
    if (!pressed_) throw std::logic_error("release: press first");
    pressed_ = false;
    timed([&] { return tool_.up(dx, dy); });
    timed([&] { return tool_.done(); });
  }

  void close() {
    if (!open_) return;
    open_ = false;
    if (pressed_) tool_.done();
    pressed_ = false;
    edit_.reset();
    host::unloadModule(module_);
  }

  py::array_t<double> points() const {
    std::vector<host::Point3> positions;
    for (const host::Point &p : scene_.skin().points)
      positions.push_back({p.pos[0], p.pos[1], p.pos[2]});
    return pointArray(positions);
  }
  int builds() const { return record_.builds; }
  int moves() const { return moves_; }
  bool pressed() const { return pressed_; }

  // The host's quality report of the skin as it stands, as the JSON the host's --report
  // writes, and the summary lines the host prints.
  py::tuple report() {
    if (!checker_) checker_ = std::make_unique<app::QualityChecker>(scene_);
    app::QualityReport quality = checker_->measure(scene_, record_.offset);
    record_.distances = app::measureBodyDistances(scene_, record_.offset);
    record_.measuredDistances = true;
    record_.moveCount = moves_;
    plan_.events.assign(size_t(moves_), host::DragEvent());
    for (host::DragEvent &e : plan_.events) e.command = host::DragCommand::Move;
    std::string json = app::reportJson(plan_, scene_, record_, quality, app::SettleOutcome());
    CapturedOutput output;
    app::printSummary(plan_, scene_, record_, app::qualityLines(quality));
    return py::make_tuple(json, output.outLines());
  }

 private:
  void checkOpen() const {
    if (!open_) throw std::logic_error("the session is closed");
  }
  static double positivePixelSize(py::handle value) {
    double size = finiteNumber(value, "pixel_size");
    if (size <= 0) badValue("pixel_size: expects a positive number");
    return size;
  }
  // Runs one event with its loop and counts the build, as the host's summary counts them.
  template <typename Event>
  bool timed(Event event) {
    auto start = std::chrono::steady_clock::now();
    host::LoopResult loop = event();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record_.runSeconds += seconds;
    if (loop.built) {
      record_.buildSeconds += seconds;
      record_.slowestBuild = std::max(record_.slowestBuild, seconds);
    }
    return account(loop);
  }
  bool account(const host::LoopResult &loop) {
    if (!loop.built) return false;
    record_.builds++;
    if (loop.buildError)
      throw ModuleFailure(std::string("the tool's build failed: ") + loop.buildError);
    return true;
  }
  void setPanelType(const std::string &name, int32_t number) {
    if (!panel_.type)
      throw ModuleFailure(plan_.modulePath +
                          ": the tool's panel has no choice control for the shrink type");
    std::string error;
    if (!name.empty() && !app::shrinkTypeChoice(panel_, name, true, number, error))
      throw ModuleFailure(plan_.modulePath + ": " + error);
    if (!tool_.setValue(panel_.type->id, &number)) badValue("type: the tool's panel refused it");
    account(tool_.afterPanelChange());
  }
  void setPanelOffset(double offset) {
    if (!panel_.offset)
      throw ModuleFailure(plan_.modulePath +
                          ": the tool's panel has no distance control for the offset");
    if (!tool_.setValue(panel_.offset->id, &offset))
      badValue("offset: the tool's panel refused it");
    account(tool_.afterPanelChange());
  }
  // The panel's values as the report names them, read once: the panel's record is the
  // process's and another session may replace it.
  void readPanel() {
    auto *type = static_cast<const int32_t *>(panel_.type ? tool_.value(panel_.type->id) : nullptr);
    auto *offset =
        static_cast<const double *>(panel_.offset ? tool_.value(panel_.offset->id) : nullptr);
    record_.type = type ? *type : -1;
    record_.offset = offset ? *offset : -1.0;
    const std::vector<std::string> &choices = panel_.typeChoices;
    record_.typeText = record_.type >= 0 && size_t(record_.type) < choices.size()
                           ? choices[size_t(record_.type)]
                           : std::to_string(record_.type);
    record_.typeLabel = panel_.type ? panel_.type->label : "?";
    record_.offsetLabel = panel_.offset ? panel_.offset->label : "?";
    auto *version =
        static_cast<const char *>(panel_.version ? tool_.value(panel_.version->id) : nullptr);
    host::readModuleText(version, record_.moduleVersion);
  }

  app::RunPlan plan_;
  host::LoadedModule module_;
  host::ToolSession tool_;
  app::ToolPanel panel_;
  app::RunScene scene_;
  std::unique_ptr<host::MeshEditSession> edit_;
  std::unique_ptr<app::QualityChecker> checker_;
  app::RunRecord record_;
  bool open_ = true;
  bool pressed_ = false;
  int moves_ = 0;
};

py::tuple meshTuple(const host::MeshLayer &layer) {
  py::list polygons;
  for (const host::MeshPolygon &polygon : layer.polygons)
    polygons.append(py::tuple(py::cast(polygon.points)));
  return py::make_tuple(pointArray(layer.points), polygons);
}

// The built-in demo's meshes and drag, as tautskin-host runs them without arguments.
py::dict demo() {
  app::RunPlan plan = app::makeDemoPlan("");
  py::dict result;
  result["skin"] = meshTuple(plan.inputs.skinLayer());
  result["body"] = meshTuple(plan.inputs.layer(plan.inputs.bodies.at(0)));
  int steps = 0;
  for (const host::DragEvent &e : plan.events) {
    if (e.command == host::DragCommand::Type) result["type"] = e.typeName;
    if (e.command == host::DragCommand::Offset) result["offset"] = e.value;
    if (e.command == host::DragCommand::Pixel) result["pixel_size"] = e.value;
    if (e.command == host::DragCommand::Move && ++steps == 1) result["step_pixels"] = e.x;
  }
  result["steps"] = steps;
  return result;
}

// A mesh file's layer as the host reads it: (points, polygons). `layer` is the
// command line's ":LAYER" (empty: the first layer with polygons).
py::tuple readMesh(const std::string &path, const std::string &layerName) {
  host::MeshFile file;
  std::string error;
  if (!host::readMeshFile(path, file, error)) throw py::value_error(error);
  int index = host::findLayer(file, layerName, error);
  if (index < 0) throw py::value_error(error);
  return meshTuple(file.layers[size_t(index)]);
}

}  // namespace

PYBIND11_MODULE(_tautskin, m) {
  m.doc() =
      "The Tautskin tool through the stand-in host's plug-in layer (see the tautskin package)";
  py::register_exception<ModuleFailure>(m, "ModuleError", PyExc_RuntimeError);
  m.def("shrink", &shrink);
  m.def("read_mesh", &readMesh);
  m.def("demo", &demo);
  py::class_<Session>(m, "Session")
      .def(py::init<py::handle, py::handle, const py::list &, const std::string &, py::handle,
                    py::handle>())
      .def("press", &Session::press)
      .def("drag", &Session::drag)
      .def("release", &Session::release)
      .def("close", &Session::close)
      .def("report", &Session::report)
      .def_property_readonly("points", &Session::points)
      .def_property_readonly("builds", &Session::builds)
      .def_property_readonly("moves", &Session::moves)
      .def_property_readonly("pressed", &Session::pressed);
}
