// The page that --html writes: the template with three.js and the run's data filled in.
#include "page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "exports.h"
#include "host/files/exportfile.h"
#include "host/files/outputfile.h"
#include "point_figures.h"
#include "quality_report.h"

// The embedded files (web_assets.cpp, made by the build): each from its first byte to its
// end symbol. three.js and its orbit controls are empty when the build could not fetch them.
extern "C" {
extern const char tautskin_three_js[], tautskin_three_js_end[];
extern const char tautskin_orbit_controls_js[], tautskin_orbit_controls_js_end[];
extern const char tautskin_page_html[], tautskin_page_html_end[];
}

namespace app {
namespace {

// The arrays are declared without a size, so the length is the distance between the two symbols.
// An asset left empty gives an empty string.
std::string embedded(const char *begin, const char *end) {
  return std::string(begin, size_t(end - begin));
}

// Three bytes form a 24-bit word, written as four digits of 6 bits. Missing bytes at the end count
// as zero and show as "=": the single byte 0x4D gives 0x4D0000, digits 19 and 16, so "TQ==". With
// size 0 the data is not read, so the null pointer of an empty vector is fine.
std::string base64(const void *data, size_t size) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  std::string text;
  text.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    uint32_t word = uint32_t(bytes[i]) << 16;
    if (i + 1 < size) word |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < size) word |= bytes[i + 2];
    text += kDigits[(word >> 18) & 63];
    text += kDigits[(word >> 12) & 63];
    text += i + 1 < size ? kDigits[(word >> 6) & 63] : '=';
    text += i + 2 < size ? kDigits[word & 63] : '=';
  }
  return text;
}

// Encodes the elements' bytes as they lie in memory. The text holds neither type nor byte order,
// so its reader has to know both. T must be a plain type; std::vector<bool> does not fit, as it
// has no data().
template <typename T>
std::string base64Of(const std::vector<T> &values) {
  return base64(values.data(), values.size() * sizeof(T));
}

std::vector<float> floatsOf(const std::vector<host::Point3> &points) {
  std::vector<float> values;
  values.reserve(points.size() * 3);
  for (const host::Point3 &p : points)
    for (double c : p) values.push_back(float(c));
  return values;
}

// Gives the same layout and rounding as the overload for Point3, three floats per point, so that
// pageHtml can compare positions element by element.
std::vector<float> floatsOf(const host::Layer &layer) {
  std::vector<float> values;
  values.reserve(layer.points.size() * 3);
  for (const host::Point &p : layer.points)
    for (double c : p.pos) values.push_back(float(c));
  return values;
}

// Every edge of the polygons once, as index pairs.
std::vector<uint32_t> polygonEdges(const std::vector<std::vector<uint32_t>> &polygons) {
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  for (const std::vector<uint32_t> &p : polygons)
    for (size_t i = 0; i < p.size(); ++i) {
      // The modulo closes the polygon from its last point to its first. Putting the smaller index
      // first makes an edge shared by two neighbours the same pair: triangles 0 1 2 and 2 1 3 give
      // six pairs, of which 1-2 occurs twice, so five edges remain.
      uint32_t a = p[i], b = p[(i + 1) % p.size()];
      edges.push_back({std::min(a, b), std::max(a, b)});
    }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<uint32_t> flat;
  for (const auto &e : edges) flat.insert(flat.end(), {e.first, e.second});
  return flat;
}

// A "<" in the data could end the page's script early ("</script>") or open a comment
// ("<!--"); JSON has "<" only inside strings, where "\u003c" reads as "<".
std::string scriptSafe(const std::string &json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  return out;
}

// One pass over the original text, so the "&" of an inserted "&lt;" is not escaped again. Quotes
// stay as they are: the result is for text between tags.
std::string escapedHtml(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

void replaceOnce(std::string &text, const std::string &mark, const std::string &with) {
  size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), with);
}

// The search goes on behind the inserted text, so a replacement that contains the mark itself does
// not loop for ever.
void replaceAll(std::string &text, const std::string &mark, const std::string &with) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
    text.replace(at, mark.size(), with);
}

std::string shortOffset(double offset) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", offset);
  return text;
}

}  // namespace

// Both scripts are needed, and why is set only on false. pageHtml does not ask again, so this has
// to be asked before it.
bool pageAvailable(std::string &why) {
  if (embedded(tautskin_three_js, tautskin_three_js_end).size() > 0 &&
      embedded(tautskin_orbit_controls_js, tautskin_orbit_controls_js_end).size() > 0)
    return true;
  why =
      "this build has no three.js for the page: the npm registry could not be reached when "
      "the host was built (scripts/fetch-three.sh); build it again with the registry in reach";
  return false;
}

std::string pageHtml(const PageInputs &in) {
  using Json = nlohmann::ordered_json;
  const host::Layer &skin = in.scene.skin();
  Json data;
  data["colourBy"] = in.colourBy.empty() ? "distance" : in.colourBy;

  std::vector<std::vector<uint32_t>> polygons;
  std::vector<size_t> polygonIndex;
  takenSkinPolygons(skin, polygons, polygonIndex);
  std::vector<uint32_t> trianglePolygon;
  // A polygon of n points fans into n - 2 triangles, so its index is stored n - 2 times, twice for
  // a quad. Writing i + 1 < size() keeps an empty polygon from wrapping the unsigned size.
  for (size_t p = 0; p < polygons.size(); ++p)
    for (size_t i = 1; i + 1 < polygons[p].size(); ++i)
      trianglePolygon.push_back(uint32_t(polygonIndex[p]));
  // The count covers all of the layer's polygons, while the triangles and edges come from the
  // taken ones. trianglePolygon links each triangle back to its polygon.
  data["skin"] = Json{{"points", skin.points.size()},
                      {"polygons", skin.polygons.size()},
                      {"triangles", base64Of(host::fanTriangles(polygons))},
                      {"trianglePolygon", base64Of(trianglePolygon)},
                      {"edges", base64Of(polygonEdges(polygons))}};

  std::vector<host::Point3> bodyPoints;
  std::vector<std::vector<uint32_t>> bodyPolygons;
  bodyOfScene(in.scene, bodyPoints, bodyPolygons);
  data["body"] = Json{{"positions", base64Of(floatsOf(bodyPoints))},
                      {"triangles", base64Of(host::fanTriangles(bodyPolygons))}};

  // The slider's frames: those kept, else the skin before; the result last.
  std::vector<SkinFrame> frames = in.frames;
  if (frames.empty()) frames.push_back({"before the drag", floatsOf(in.scene.skinBefore)});
  std::vector<float> result = floatsOf(skin);
  // With fewer than two frames the result is added even if it equals the first, so there is a
  // before and an after to show. Otherwise a last frame equal to the result is only retitled,
  // which avoids showing it twice.
  if (frames.size() < 2 || frames.back().positions != result)
    frames.push_back({"after the drag (the result)", result});
  else
    frames.back().title += " (the result)";
  Json frameList = Json::array();
  for (const SkinFrame &f : frames)
    frameList.push_back(Json{{"title", f.title}, {"positions", base64Of(f.positions)}});
  data["frames"] = frameList;

  Json figureList = Json::array();
  const FigureInputs figureInputs{in.scene, in.offset, &in.quality};
  // Each name has to be one that findPointFigure knows, since its answer is dereferenced directly.
  for (const char *name : {"move", "distance", "stretch"}) {
    const PointFigure *figure = findPointFigure(name);
    host::PointValues values = computePointFigure(*figure, figureInputs);
    figureList.push_back(Json{{"name", figure->name},
                              {"label", figure->label},
                              {"values", base64Of(values.valuePerPoint)}});
  }
  data["figures"] = figureList;
  // The report's problem points and crossing polygons, as the picture's figure panel marks
  // them (every figure carries the same marks).
  host::PointValues problems = computePointFigure(*findPointFigure("move"), figureInputs);
  // One byte for each polygon of the layer, starting at 0. The loop stops at the shorter list, so
  // polygons without an entry stay unmarked.
  std::vector<uint8_t> crossing(skin.polygons.size(), 0);
  for (size_t p = 0; p < crossing.size() && p < problems.crossing.size(); ++p)
    crossing[p] = problems.crossing[p] ? 1 : 0;
  problems.marked.resize(skin.points.size(), 0);
  data["problems"] =
      Json{{"points", base64Of(problems.marked)}, {"crossingPolygons", base64Of(crossing)}};
  // With false as the last argument a malformed report does not throw but comes back discarded,
  // and the page then gets null.
  Json report = Json::parse(in.reportJson, nullptr, false);
  data["report"] = report.is_discarded() ? Json(nullptr) : report;

  // The map resolves the names that the scripts import to data: URLs, so the browser fetches
  // nothing. Base64 has no "<", so this text needs no scriptSafe.
  std::string importMap =
      Json{{"imports", Json{{"three", "data:text/javascript;base64," +
                                          base64Of(std::vector<char>(tautskin_three_js,
                                                                     tautskin_three_js_end))},
                            {"three/addons/controls/OrbitControls.js",
                             "data:text/javascript;base64," +
                                 base64Of(std::vector<char>(tautskin_orbit_controls_js,
                                                            tautskin_orbit_controls_js_end))}}}}
          .dump();
  std::string page = embedded(tautskin_page_html, tautskin_page_html_end);
  replaceAll(page, "@TITLE@", escapedHtml(in.title));
  replaceOnce(page, "@IMPORTMAP@", importMap);
  // The data goes in last, so text in it that looks like a mark is not searched. The replace
  // handler turns invalid UTF-8, say in a name, into U+FFFD where dump would otherwise throw.
  replaceOnce(page, "@DATA@",
              scriptSafe(data.dump(-1, ' ', false, Json::error_handler_t::replace)));
  return page;
}

bool writePage(const RunPlan &plan, const RunScene &scene, const RunRecord &record,
               const QualityReport &quality, const SettleOutcome &settle,
               const FrameRecorder &frames, std::string &error) {
  // The values are matched to the fields by position, so their order must follow PageInputs.
  PageInputs inputs{scene,
                    quality,
                    record.offset,
                    reportJson(plan, scene, record, quality, settle),
                    frames.skinFrames(),
                    plan.pictures.colourBy,
                    "Tautskin: " + plan.inputs.describe(plan.inputs.skin) + ", " + record.typeText +
                        " at offset " + shortOffset(record.offset)};
  return host::writeFileAtomically(plan.html, pageHtml(inputs), error);
}

}  // namespace app
