// End-to-end runs of the tautskin-host program: the built module loaded from its file, mesh
// files in and out, drags from options and scripts, the demo, and every kind of error.
//
// Where a run's result can be had another way, the program's output is compared bit for bit
// with the same drag applied in-process through the module's static library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/app/dragscript.h"
#include "host/files/meshfile.h"
#include "host/temp_dir.h"
#include "support/program_run.h"
#include "support/tool_run.h"

namespace {

using host::MeshFile;
using host_test::readAll;
using host_test::TempDir;
using programtest::ProgramRun;
using programtest::runProgram;

// The build must define the macro as a string literal. It has no trailing slash assumed, so every
// use adds "/" before the file name.
const std::string kData = TAUTSKIN_TEST_DATA;
// Ends in a slash, so model names are appended directly. The folder belongs to a system package,
// and the tests that walk it skip themselves when it is absent.
const std::string kModels = "/usr/share/assimp/models/";

// A read failure is recorded with EXPECT, not ASSERT, because a fatal assertion cannot be used in
// a function that returns a value. The caller therefore goes on with whatever the reader left in
// the result.
MeshFile readMesh(const std::string &path) {
  MeshFile file;
  std::string error;
  EXPECT_TRUE(host::readMeshFile(path, file, error)) << error;
  return file;
}

// The drag applied in-process, the way the host's loop runs after every line; ends the edit
// with done unless the events did.
void replayInProcess(tooltest::ToolRun &run, const std::vector<host::DragEvent> &events) {
  // Starts false, so even an empty list of events ends with done.
  bool ended = false;
  for (const host::DragEvent &e : events) {
    switch (e.command) {
      case host::DragCommand::Type:
        // A panel value is set first and then announced with afterPanelChange. The type, offset
        // and pixel cases keep this order, so the tool is told about each change before the next
        // event arrives.
        run.setType(e.type);
        run.tool.afterPanelChange();
        break;
      case host::DragCommand::Offset:
        run.setOffset(e.value);
        run.tool.afterPanelChange();
        break;
      case host::DragCommand::Pixel:
        run.tool.setPixelSize(e.value);
        run.tool.afterPanelChange();
        break;
      case host::DragCommand::Down: run.tool.down(e.x, e.y); break;
      case host::DragCommand::Move: run.tool.move(e.x, e.y, e.value); break;
      case host::DragCommand::Up: run.tool.up(e.x, e.y); break;
      case host::DragCommand::Drop: run.tool.drop(); break;
      case host::DragCommand::Done: run.tool.done(); break;
      case host::DragCommand::End: run.tool.end(); break;
    }
    // A press or a move after done or end counts as a new edit, so it needs its own ending. For
    // example, down, done, move leaves the flag false and done is called once more below. The
    // remaining commands leave the flag as it was.
    if (e.command == host::DragCommand::Move || e.command == host::DragCommand::Down) ended = false;
    if (e.command == host::DragCommand::Done || e.command == host::DragCommand::End) ended = true;
  }
  if (!ended) run.tool.done();
}

// The skin's positions after the drag, computed in-process from the same files.
std::vector<host::Point3> inProcessResult(const std::string &skinPath, const std::string &bodyPath,
                                          const std::vector<uint32_t> *selection,
                                          const std::vector<host::DragEvent> &events) {
  // Only the first layer of each file takes part, so the files compared this way must hold their
  // whole mesh in layer 0.
  MeshFile skin = readMesh(skinPath), body = readMesh(bodyPath);
  tooltest::ToolRun run;
  // Points go in file order into a layer that is still empty, so the polygons' point indices can
  // be used as they are, and point i of the result is point i of the file.
  auto fill = [](host::Layer &layer, const host::MeshLayer &source, uint32_t flags) {
    for (const host::Point3 &p : source.points) layer.addPoint(p[0], p[1], p[2], flags);
    for (const host::MeshPolygon &polygon : source.polygons)
      layer.addPolygon(std::vector<int>(polygon.points.begin(), polygon.points.end()),
                       polygon.type);
  };
  // Without a selection every skin point is flagged as selected. With one, all points start
  // unflagged and only the listed indices are marked afterwards. A null pointer therefore means
  // "all", while an empty list would mean "none".
  fill(*run.skin, skin.layers[0], selection ? 0 : EDDF_SELECT);
  if (selection)
    for (uint32_t index : *selection) run.skin->points[index].flags = EDDF_SELECT;
  fill(*run.body, body.layers[0], 0);
  replayInProcess(run, events);
  std::vector<host::Point3> result;
  for (const host::Point &p : run.skin->points) result.push_back({p.pos[0], p.pos[1], p.pos[2]});
  return result;
}

// Compares representations, not values: 0.0 and -0.0 differ here although == calls them equal, and
// a NaN matches a NaN with the same bits.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every run of the program over the sphere skin and the box body: its output file holds
// exactly the positions of the same drag in-process, the points moved, none went into the
// box, and the rest of the OBJ text is the input's.
TEST(HostProgram, EachTypeMatchesTheInProcessRun) {
  const std::string skinPath = kData + "/skin_sphere.obj", bodyPath = kData + "/body_box.obj";
  // Strictly above y = 0, so points on the equator stay unselected. The check on unselected points
  // further down uses the exact opposite, y <= 0, and the two must be changed together.
  const std::vector<uint32_t> upperHalf = [&] {
    std::vector<uint32_t> indices;
    MeshFile skin = readMesh(skinPath);
    for (uint32_t i = 0; i < skin.layers[0].points.size(); ++i)
      if (skin.layers[0].points[i][1] > 0) indices.push_back(i);
    return indices;
  }();
  // The number drives the in-process run and the text drives the program, so within a row both
  // must name the same shrink type. Otherwise the comparison would set two different drags against
  // each other.
  struct Row {
    const char *name;
    int32_t type;            // -1: the script sets it
    const char *typeOption;  // as the command line gives it
    bool select;
    const char *script;  // null: a plain drag of 30 moves
  };
  const Row rows[] = {
      {"normal", 0, "normal", false, nullptr},
      {"wrap", 1, "wrap", false, nullptr},
      {"belt", 2, "belt", false, nullptr},
      {"stick", 3, "stick", false, nullptr},
      {"type given as a number", 2, "2", false, nullptr},
      {"normal on the upper half only", 0, "normal", true, nullptr},
      {"wrap on the upper half only", 1, "wrap", true, nullptr},
      {"wrap drag script", -1, nullptr, false, "wrap_drag.txt"},
  };
  for (const Row &row : rows) {
    TempDir dir;
    // The output name is relative and is looked up in the temporary folder afterwards, so each row
    // writes to a folder of its own and cannot pick up the result of an earlier row.
    std::vector<std::string> args = {"--skin", skinPath, "--body", bodyPath, "-o", "out.obj"};
    std::vector<host::DragEvent> events;
    if (row.script) {
      std::string error, script = kData + "/" + row.script;
      // The script goes through the host's own reader to get the events for the in-process run,
      // while the program is given the same file by path.
      ASSERT_TRUE(host::readDragScript(script, events, error)) << error;
      args.insert(args.end(), {"--script", script});
    } else {
      // These values repeat the command line options below and have to stay equal to them, or the
      // bits will differ. Each move is 3 pixels of size 0.004, that is 0.012 model units, so 30
      // moves travel 0.36 in all.
      host::PlainDrag drag;
      drag.setType = drag.setOffset = true;
      drag.type = row.type;
      drag.offset = 0.02;
      drag.steps = 30;
      drag.stepPixels = 3;
      drag.pixelSize = 0.004;
      events = host::makePlainDrag(drag);
      args.insert(args.end(), {"--type", row.typeOption, "--offset", "0.02", "--steps", "30",
                               "--step-pixels", "3", "--pixel-size", "0.004"});
    }
    if (row.select) {
      // One index per line, counted from 0 as in the file's point list.
      std::string text;
      for (uint32_t i : upperHalf) text += std::to_string(i) + "\n";
      args.insert(args.end(), {"--select", dir.write("select.txt", text)});
    }
    ProgramRun run = runProgram(dir, args);
    ASSERT_EQ(run.status, 0) << row.name << "\n" << run.err;

    std::vector<host::Point3> expected =
        inProcessResult(skinPath, bodyPath, row.select ? &upperHalf : nullptr, events);
    // The input is read again here to have the untouched positions, which tell moved points from
    // unmoved ones and show which points lay outside the selection.
    MeshFile before = readMesh(skinPath), after = readMesh(dir.file("out.obj"));
    ASSERT_EQ(after.layers[0].points.size(), expected.size()) << row.name;
    size_t moved = 0, mismatches = 0;
    std::string firstMismatch;
    for (size_t i = 0; i < expected.size(); ++i) {
      const host::Point3 &p = after.layers[0].points[i];
      // The counter is raised only when the bits differ, since && stops early on a match. Its old
      // value is 0 just once, so the text keeps the first mismatch while the count covers all of
      // them.
      for (int k = 0; k < 3; ++k)
        if (!sameBits(p[k], expected[i][k]) && mismatches++ == 0)
          firstMismatch = "point " + std::to_string(i) + " axis " + std::to_string(k);
      moved += p != before.layers[0].points[i];
      // The half extents of the box body, written out by hand, so they must follow the body file.
      // The comparisons are strict: a point lying exactly on a face is not counted as inside.
      bool insideBox = std::fabs(p[0]) < 0.5 && std::fabs(p[1]) < 0.3 && std::fabs(p[2]) < 0.3;
      EXPECT_FALSE(insideBox) << row.name << ": point " << i << " went into the body";
      // Only the normal type is held to leaving unselected points exactly where they were. The
      // wrap row with a selection is checked against the in-process result alone.
      if (row.select && row.type == 0 && before.layers[0].points[i][1] <= 0) {
        EXPECT_EQ(p, before.layers[0].points[i]) << row.name << ": unselected point " << i;
      }
    }
    EXPECT_EQ(mismatches, 0u) << row.name << ": first at " << firstMismatch;
    // Guards against a run that does nothing in both places and so matches itself. The division is
    // whole: with 56 points the bound is 14, so at least 15 must have moved.
    EXPECT_GT(moved, expected.size() / 4) << row.name;

    std::string in = readAll(skinPath), out = readAll(dir.file("out.obj"));
    // Drops the lines that begin with "v " and keeps the rest in order. The space is part of the
    // match, so lines such as "vn" or "vt" stay and are compared too.
    auto nonPointLines = [](const std::string &text) {
      std::string kept;
      for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // The end lies past the newline, so a kept line carries its line break with it. A last
        // line without one runs to the end of the text, which also ends the loop.
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 2, "v ") != 0) kept += text.substr(at, end - at);
        at = end;
      }
      return kept;
    };
    EXPECT_EQ(nonPointLines(out), nonPointLines(in)) << row.name;
  }
}

// The summary names what was read and what the run did; a long run shows its progress on
// stderr, a line about every tenth of the run when stderr is not a terminal.
TEST(HostProgram, SummaryAndProgress) {
  TempDir dir;
  // No pixel size is given, so the program picks one from the body. The summary's 0.0032 at 1/500
  // of the diagonal corresponds to a diagonal of about 1.6.
  ProgramRun run =
      runProgram(dir, {"--skin", kData + "/skin_sphere.obj", "--body", kData + "/body_prism.obj",
                       "--type", "wrap", "--offset", "0.02", "--steps", "40", "--png", "run.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Fragments instead of whole lines, which leaves out times and measured distances that may vary.
  // A leading line break ties a fragment to the start of its line. The 41 builds are one more than
  // the 40 moves.
  const char *expectedOut[] = {
      "pixel size 0.0032 model units (1/500 of the body's diagonal",
      "Tautskin 1.04: Type: Wrap, Offset: 0.02\n",
      "skin_sphere.obj: 56 points (56 selected), 54 polygons, 0 n-gons",
      "body_prism.obj: 12 points, 8 polygons, 2 n-gons",
      "builds 41 in",
      "moved  56 of 56 skin points; largest move",
      "skin points within the offset (0.02) of the body",
      "\ninside 0 of 56 skin points inside the body (closed; ",
      "\ndist   skin points to the body: min ",
      "\nflips  0 of 54 skin polygons turned more than 90 degrees",
      "\nedges  length over scanned length: min ",
      "\ncross  0 pairs of skin polygons cross each other; ",
      "wrote  run.png",
  };
  for (const char *text : expectedOut)
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  // Counts each "step " on stderr. With 40 steps, a line for every tenth of the run means one line
  // per 4 steps, hence 10 lines, the last of them being 40/40.
  size_t progressLines = 0;
  for (size_t at = run.err.find("step "); at != std::string::npos;
       at = run.err.find("step ", at + 1))
    progressLines++;
  EXPECT_EQ(progressLines, 10u) << run.err;
  EXPECT_NE(run.err.find("step 40/40: "), std::string::npos) << run.err;
  // Skips the first byte of a PNG file, which is not a letter, and compares the three letters
  // after it.
  EXPECT_EQ(readAll(dir.file("run.png")).substr(1, 3), "PNG");
}

// The panel's texts in the language asked for, as the summary shows them.
TEST(HostProgram, PanelLanguage) {
  // The Japanese text is spelled as UTF-8 bytes, so the match does not depend on how the compiler
  // reads this source. The offset value is written the same way in both languages.
  struct Row {
    const char *lang;
    const char *expected;
  } rows[] = {
      {"en", "Type: Belt, Offset: 0.05"},
      {"ja",
       "\xe5\x8f\x8e\xe7\xb8\xae\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\x97: \xe5\xb7\xbb\xe3\x81\x8f, "
       "\xe3\x82\xaa\xe3\x83\x95\xe3\x82\xbb\xe3\x83\x83\xe3\x83\x88\xe5\x80\xa4: 0.05"},  // 収縮タイプ:
                                                                                           // 巻く,
                                                                                           // オフセット値
  };
  for (const Row &row : rows) {
    TempDir dir;
    ProgramRun run =
        runProgram(dir, {"--skin", kData + "/skin_sphere.obj", "--body", kData + "/body_box.obj",
                         "--type", "belt", "--offset", "0.05", "--steps", "2", "--lang", row.lang});
    ASSERT_EQ(run.status, 0) << row.lang << "\n" << run.err;
    EXPECT_NE(run.out.find(row.expected), std::string::npos) << row.lang << "\n" << run.out;
  }
}

// Without arguments: the demo writes its mesh and picture into the working folder and says
// where; the skin ends up around the dumbbell, outside both balls.
TEST(HostProgram, DemoWritesMeshAndPicture) {
  TempDir dir;
  ProgramRun run = runProgram(dir, {});
  ASSERT_EQ(run.status, 0) << run.err;
  // The demo's drag fits its scene: nothing to warn about.
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  std::string obj = std::filesystem::canonical(dir.file("tautskin-demo.obj")).string();
  std::string png = std::filesystem::canonical(dir.file("tautskin-demo.png")).string();
  EXPECT_NE(run.out.find("wrote  " + obj), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("wrote  " + png), std::string::npos) << run.out;
  EXPECT_EQ(readAll(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  MeshFile result = readMesh(obj);
  ASSERT_EQ(result.layers.size(), 1u);  // OBJ objects share one layer as read back
  // The skin's points come first, then the body's; the skin had 296 points on radius 1.45.
  ASSERT_GT(result.layers[0].points.size(), 296u);
  for (size_t i = 0; i < 296; ++i) {
    const host::Point3 &p = result.layers[0].points[i];
    double fromCentre = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    EXPECT_LT(fromCentre, 1.35) << "skin point " << i << " stayed out";
    for (double ballX : {-0.75, 0.75}) {
      double fromBall = std::sqrt((p[0] - ballX) * (p[0] - ballX) + p[1] * p[1] + p[2] * p[2]);
      EXPECT_GT(fromBall, 0.47) << "skin point " << i << " went into a ball";
    }
  }
}

// Values the user gave or left out: a type name in any case, an offset the tool clamps (one
// warning naming the value it runs with), no moves (the skin stays as it was: no press
// either), no type or offset (the run says what it used and why it may show little change).
TEST(HostProgram, ValuesGivenOrLeftOut) {
  const std::string skin = kData + "/skin_sphere.obj", body = kData + "/body_box.obj";
  struct Row {
    const char *name;
    std::vector<std::string> args;  // after --skin, --body and -o out.obj
    std::vector<std::string> out;   // stdout holds each
    std::string err;                // stderr exactly
    bool unmoved;                   // out.obj is the skin's file byte for byte
  };
  const Row rows[] = {
      {"type name with a capital, as the summary prints it",
       {"--type", "Wrap", "--offset", "0.02", "--steps", "3"},
       {"Tautskin 1.04: Type: Wrap, Offset: 0.02\n"},
       "",
       false},
      {"negative offset",
       {"--type", "wrap", "--offset", "-1", "--steps", "3"},
       {"Type: Wrap, Offset: 0\n"},
       "tautskin-host: warning: the offset -1 is below 0, the least the tool takes: it runs "
       "with 0\n",
       false},
      {"offset above what the tool takes, once",
       {"--type", "wrap", "--offset", "1e9", "--steps", "3"},
       {"Type: Wrap, Offset: 1e+06\n"},
       "tautskin-host: warning: the offset 1e+09 is above 1e+06, the most the tool takes: it "
       "runs with 1e+06, which is larger than the body (its diagonal is 1.31149)\n",
       false},
      {"no moves: no press and no build",
       {"--type", "wrap", "--offset", "0.02", "--steps", "0"},
       {"\nbuilds 0 in ", "\nmoved  0 of 56 skin points"},
       "",
       true},
      {"neither type nor offset",
       {},
       {"\ntype Stick, offset 0.0001: the tool's own (--type and --offset set them); the "
        "drag's 10 moves reach 0.104919 and the skin starts up to 0.604536 from the body: the "
        "result may stop short of it (--steps lengthens the drag)\n",
        "\nbody   0 of 56 skin points within the offset (0.0001) of the body"},
       "",
       false},
      {"no offset",
       {"--type", "wrap", "--steps", "60"},
       {"\noffset 0.0001: the tool's own (--offset sets it)\n"},
       "",
       false},
  };
  for (const Row &row : rows) {
    TempDir dir;
    std::vector<std::string> args = {"--skin", skin, "--body", body, "-o", "out.obj"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    ProgramRun run = runProgram(dir, args);
    EXPECT_EQ(run.status, 0) << row.name << "\n" << run.err;
    for (const std::string &text : row.out)
      EXPECT_NE(run.out.find(text), std::string::npos) << row.name << ": " << text << "\n"
                                                       << run.out;
    std::string err;  // without the progress lines
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("step ", 0) != 0) err += line + "\n";
    EXPECT_EQ(err, row.err) << row.name;
    EXPECT_EQ(readAll(dir.file("out.obj")) == readAll(skin), row.unmoved) << row.name;
  }
}

// Every LightWave object among assimp's test models runs as a skin (onto a small box), and
// its result, written back as a LightWave object, reads again with the same layers.
TEST(HostProgram, EveryLightWaveTestModelRuns) {
  if (!std::filesystem::exists(kModels)) GTEST_SKIP() << "assimp-testmodels not installed";
  int count = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(kModels)) {
    std::string path = entry.path().string();
    // Some models carry no extension and are all called "formatDetection", so these are recognised
    // by a folder in their path whose name starts with LWO. The extension test is case-sensitive.
    bool lightWave =
        entry.path().extension() == ".lwo" ||
        (entry.path().filename() == "formatDetection" && path.find("/LWO") != std::string::npos);
    // Models under an "invalid" folder are left out, as every model that gets past this line must
    // run with status 0.
    if (!entry.is_regular_file() || !lightWave || path.find("/invalid/") != std::string::npos)
      continue;
    TempDir dir;
    ProgramRun run = runProgram(dir, {"--skin", path, "--body", kData + "/body_tiny_box.obj",
                                      "--type", "wrap", "--steps", "3", "-o", "out.lwo"});
    // A fatal check, so the first model that fails ends the walk. The path in the message tells
    // which one it was.
    ASSERT_EQ(run.status, 0) << path << "\n" << run.err;
    MeshFile in = readMesh(path), out = readMesh(dir.file("out.lwo"));
    ASSERT_EQ(out.layers.size(), in.layers.size()) << path;
    // Only the counts of points and polygons are compared, since the skin's positions are expected
    // to change.
    for (size_t l = 0; l < in.layers.size(); ++l) {
      EXPECT_EQ(out.layers[l].points.size(), in.layers[l].points.size()) << path;
      EXPECT_EQ(out.layers[l].polygons.size(), in.layers[l].polygons.size()) << path;
    }
    ++count;
  }
  // Without this floor, a walk that found no models at all would pass without having checked
  // anything.
  EXPECT_GE(count, 30);
}

// The multi-layer objects run skin-on-body inside one file: each layer in turn is the skin
// and every other layer a body, through every type. Layers other than the skin come back
// unchanged.
TEST(HostProgram, MultiLayerModelsRunSkinOnBody) {
  if (!std::filesystem::exists(kModels)) GTEST_SKIP() << "assimp-testmodels not installed";
  const char *types[] = {"normal", "wrap", "belt", "stick"};
  for (const char *model : {"LWO/LWO2/hierarchy.lwo", "LWO/LWO2/hierarchy_smoothed.lwo"}) {
    std::string path = kModels + model;
    MeshFile in = readMesh(path);
    // One layer is the skin and the others are bodies, so with a single layer there would be
    // nothing to shrink onto.
    ASSERT_GE(in.layers.size(), 2u) << model;
    for (size_t skin = 0; skin < in.layers.size(); ++skin) {
      TempDir dir;
      // Layers are named from 1 on the command line but numbered from 0 in the file data, so
      // number 0 becomes ":1".
      std::string shown = std::to_string(in.layers[skin].number + 1);
      // The type follows the layer's index: layer 0 runs normal, layer 1 wrap, layer 2 belt, layer
      // 3 stick, and layer 4 would be normal again.
      std::vector<std::string> args = {
          "--skin", path + ":" + shown, "--type", types[skin % 4], "--steps", "12",
          "-o",     "out.lwo"};
      for (size_t body = 0; body < in.layers.size(); ++body)
        if (body != skin)
          args.insert(args.end(),
                      {"--body", path + ":" + std::to_string(in.layers[body].number + 1)});
      ProgramRun run = runProgram(dir, args);
      ASSERT_EQ(run.status, 0) << model << " skin layer " << shown << "\n" << run.err;
      MeshFile out = readMesh(dir.file("out.lwo"));
      ASSERT_EQ(out.layers.size(), in.layers.size());
      // The skin has to move, or the check that the other layers are unchanged would also pass for
      // a run that did nothing.
      bool skinMoved = false;
      for (size_t l = 0; l < in.layers.size(); ++l) {
        if (l == skin) {
          skinMoved = out.layers[l].points != in.layers[l].points;
        } else {
          EXPECT_EQ(out.layers[l].points, in.layers[l].points) << model << " layer " << l;
        }
      }
      EXPECT_TRUE(skinMoved) << model << " skin layer " << shown;
    }
  }
}

// The path of a loaded shared library that is not a plug-in module.
std::string plainLibraryPath() {
  // With RTLD_NOLOAD the call only succeeds if the library is already in the process. If it is
  // not, the next line loads it. Either way one reference is taken, and it is given back below.
  void *handle = dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!handle) handle = dlopen("libm.so.6", RTLD_NOW);
  link_map *map = nullptr;
  // The path is copied into a string before dlclose, because the link map belongs to the loader
  // and may vanish with the handle. Any failure gives an empty string, which the caller asserts
  // against.
  std::string path = handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map ? map->l_name : "";
  if (handle) dlclose(handle);
  return path;
}

// Each kind of error: one line on stderr naming the fault, its exit status, and no output
// file (nor a temporary one) left behind.
TEST(HostProgram, ErrorsGiveOneLineAndTheirExitStatus) {
  const std::string skin = kData + "/skin_sphere.obj", body = kData + "/body_box.obj";
  const std::string library = plainLibraryPath();
  ASSERT_FALSE(library.empty());
  struct Row {
    const char *name;
    std::vector<std::string> args;  // "-o out.obj" is added
    int status;
    std::string message;
  };
  const Row rows[] = {
      {"unknown option",
       {"--skin", skin, "--body", body, "--bogus", "1"},
       2,
       "unknown option --bogus"},
      {"script with a plain drag option",
       {"--skin", skin, "--body", body, "--script", "drag.txt", "--steps", "3"},
       2,
       "--script and --steps exclude each other"},
      {"body layer that is the skin", {"--skin", skin, "--body", skin}, 2, "is the skin"},
      {"output format",
       {"--skin", skin, "--body", body, "-o", "out.stl"},
       2,
       "-o out.stl: write .obj"},
      {"picture named as another format",
       {"--skin", skin, "--body", body, "--png", "x.jpg"},
       2,
       "--png x.jpg: a picture's name ends in .png"},
      {"animation named as another format",
       {"--skin", skin, "--body", body, "--apng", "drag.gif"},
       2,
       "--apng drag.gif: an animation's name ends in .png or .apng"},
      {"missing skin file",
       {"--skin", "missing.obj", "--body", body},
       3,
       "missing.obj: cannot open"},
      {"missing body file", {"--skin", skin, "--body", "gone.lwo"}, 3, "gone.lwo: cannot open"},
      {"malformed OBJ line", {"--skin", "bad.obj", "--body", body}, 3, "bad.obj:3: "},
      {"malformed drag script line",
       {"--skin", skin, "--body", body, "--script", "drag.txt"},
       3,
       "drag.txt:3: move needs 3 values"},
      {"selection index out of range",
       {"--skin", skin, "--body", body, "--select", "select.txt"},
       3,
       "select.txt:2: point index 56 out of range"},
      {"unknown layer", {"--skin", skin + ":7", "--body", body}, 3, "no layer \"7\" (layers: 1)"},
      {"skin without polygons",
       {"--skin", "points.obj", "--body", body},
       3,
       "the skin has no polygons"},
      {"body without polygons",
       {"--skin", skin, "--body", "points.obj"},
       3,
       "the body has no polygons"},
      {"output folder missing",
       {"--skin", skin, "--body", body, "-o", "no/such/out.obj"},
       3,
       "no/such/out.obj: cannot write there"},
      {"report folder missing",
       {"--skin", skin, "--body", body, "--report", "no/such/report.json"},
       3,
       "no/such/report.json: cannot write there"},
      {"script with until-settled",
       {"--skin", skin, "--body", body, "--script", "drag.txt", "--until-settled"},
       2,
       "--script and --until-settled exclude each other"},
      {"module that is a text file",
       {"--skin", skin, "--body", body, "--module", "drag.txt"},
       4,
       "drag.txt: not a loadable module"},
      {"module that is missing",
       {"--skin", skin, "--body", body, "--module", "none.so"},
       4,
       "none.so: not a loadable module"},
      {"library that is not a module",
       {"--skin", skin, "--body", body, "--module", library},
       4,
       "not a plug-in module (no _mod_descrip)"},
      {"macOS bundle cut short",
       {"--skin", skin, "--body", body, "--module", "cut.p"},
       4,
       "cut.p: Mach-O bundle refused: the file is cut short (8 bytes"},
      {"module that calls a slot the host does not serve",
       {"--skin", skin, "--body", body, "--module", TAUTSKIN_WRONG_SLOT_MODULE},
       4,
       "the module called MeshEditOp.polyInfo"},
      {"module whose panel lists no shrink types",
       {"--skin", skin, "--body", body, "--module", TAUTSKIN_WRONG_SLOT_MODULE, "--type", "wrap"},
       4,
       "the tool's panel lists no shrink types to find \"wrap\" in"},
  };
  for (const Row &row : rows) {
    TempDir dir;
    dir.write("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 zero\nf 1 2 3\n");
    dir.write("points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    dir.write("drag.txt", "down 0 0\nmove 1 0 0.01\nmove 2 0\n");
    dir.write("select.txt", "0 1 2\n55 56\n");
    dir.write("cut.p", std::string("\xCF\xFA\xED\xFE\x07\0\0\x01", 8));  // x86_64 Mach-O
    size_t inputs = dir.entryCount();
    std::vector<std::string> args = row.args;
    bool ownOutput = false;
    for (const std::string &a : args) ownOutput = ownOutput || a == "-o";
    if (!ownOutput) args.insert(args.end(), {"-o", "out.obj"});
    ProgramRun run = runProgram(dir, args);
    EXPECT_EQ(run.status, row.status) << row.name << "\n" << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << row.name << ": " << run.err;
    EXPECT_EQ(run.err.rfind("tautskin-host: ", 0), 0u) << row.name << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << row.name << ": " << run.err;
    EXPECT_EQ(dir.entryCount(), inputs) << row.name << ": the run left a file behind";
  }
}

}  // namespace
