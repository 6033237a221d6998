// End-to-end runs of the program's quality report, warnings and --until-settled: the figures
// in the summary and in the JSON file (read back by Python's json module), the warning lines
// on stderr before the drag, and drags that stop once settled and say where and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/app/shapes.h"
#include "host/temp_dir.h"
#include "support/png_read.h"
#include "support/program_run.h"

namespace {

using host_test::readAll;
using host_test::TempDir;
using programtest::ProgramRun;
using programtest::runProgram;

const std::string kData = TAUTSKIN_TEST_DATA;

// What Python prints for `expression` over the JSON file read as `d`; the run fails the test
// when the file is no valid JSON.
std::string fromJson(const std::string &path, const std::string &expression) {
  std::string command = "python3 -c " +
                        programtest::shellQuoted(
                            "import json, math, sys\n"
                            "d = json.load(open(sys.argv[1]))\n"
                            "print(" +
                            expression + ")") +
                        " " + programtest::shellQuoted(path) + " 2>&1";
  std::string output;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// A skin that does not move (type normal, offset 0, no moves) around the body box
// [-0.5, 0.5] x [-0.3, 0.3] x [-0.3, 0.3]: a triangle from the box's centre (a point inside,
// the triangle cutting the body), a triangle above it at height 1, and a third standing
// through that one (a crossing pair). Its distances to the body are known exactly.
TEST(HostReport, FiguresInTheSummaryAndTheJson) {
  TempDir dir;
  std::string skin = kData + "/skin_triangles_at_box.obj";
  ProgramRun run =
      runProgram(dir, {"--skin", skin, "--body", kData + "/body_box.obj", "--type", "normal",
                       "--offset", "0", "--steps", "0", "--report", "report.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Distances: 0.3 inside, then sqrt(0.08), 0.7, sqrt(1.48), sqrt(1.85), 1.5, sqrt(2.74), 1.7,
  // sqrt(3.38): the median is the 5th of 9, the 95th percentile the 9th.
  const char *expectedOut[] = {
      "inside 1 of 9 skin points inside the body (closed; 0 within",
      "dist   skin points to the body: min 0.282843, median 1.36015, 95% 1.83848, max 1.83848 "
      "(offset 0)\n",
      "flips  0 of 3 skin polygons turned more than 90 degrees from their scanned normals\n",
      "edges  length over scanned length: min 1, median 1, max 1 (9 edges)\n",
      "cross  1 pairs of skin polygons cross each other; 1 skin polygons cut the body\n",
      "wrote  report.json\n",
  };
  for (const char *text : expectedOut)
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  EXPECT_EQ(run.err, "tautskin-host: warning: 1 skin point starts inside the body (of 9)\n");

  std::string json = dir.file("report.json");
  EXPECT_EQ(fromJson(json,
                     "d['quality']['inside']['points'], d['quality']['inside']['of'], "
                     "d['quality']['inside']['meaningful'], d['quality']['crossingPairs'], "
                     "d['quality']['cuttingPolygons'], d['quality']['flipped']['polygons'], "
                     "d['quality']['flipped']['of'], d['quality']['edgeRatio']['edges'], "
                     "d['quality']['distance']['points'], d['moves'], d['settle']"),
            "1 9 True 1 1 0 3 9 9 {'planned': 0, 'run': 0} None");
  EXPECT_EQ(fromJson(json,
                     "[abs(d['quality']['distance'][k] - v) < 1e-12 for k, v in "
                     "(('min', math.sqrt(0.08)), ('median', math.sqrt(1.85)), "
                     "('p95', math.sqrt(3.38)), ('max', math.sqrt(3.38)))], "
                     "[float(d['quality']['edgeRatio'][k]) for k in ('min', 'median', 'max')]"),
            "[True, True, True, True] [1.0, 1.0, 1.0]");
}

// --until-settled on the demo's scene (its sphere and dumbbell, with its drag) and on the
// sphere around the box: the drag stops before its last move, the summary says after which
// move and why, the JSON holds the same, and the skin written is the one a drag of exactly
// that many moves writes.
TEST(HostReport, UntilSettledStopsAndSaysWhy) {
  struct Row {
    const char *name;
    std::string skin, body;  // file names in the test's folder or paths
    std::vector<std::string> drag;
    int moves;
  };
  const Row rows[] = {
      {"the demo's scene",
       "demo_skin.obj",
       "demo_body.obj",
       {"--type", "wrap", "--offset", "0.02", "--steps", "250", "--step-pixels", "4",
        "--pixel-size", "0.005"},
       250},
      {"a sphere around a box",
       kData + "/skin_sphere.obj",
       kData + "/body_box.obj",
       {"--type", "wrap", "--offset", "0.02", "--steps", "300"},
       300},
  };
  for (const Row &row : rows) {
    TempDir dir;
    dir.write("demo_skin.obj", host::objTextOfShape(host::makeQuadSphere({0, 0, 0}, 1.45, 7)));
    dir.write("demo_body.obj", host::objTextOfShape(host::makeDumbbell()));
    std::vector<std::string> args = {"--skin", row.skin, "--body", row.body};
    args.insert(args.end(), row.drag.begin(), row.drag.end());
    std::vector<std::string> settled = args;
    settled.insert(settled.end(), {"--until-settled", "-o", "settled.obj", "--report", "r.json"});
    ProgramRun run = runProgram(dir, settled);
    ASSERT_EQ(run.status, 0) << row.name << "\n" << run.err;
    size_t at = run.out.find("settle stopped after move ");
    ASSERT_NE(at, std::string::npos) << row.name << "\n" << run.out;
    int stoppedAt = 0, moves = 0;
    ASSERT_EQ(
        std::sscanf(run.out.c_str() + at, "settle stopped after move %d of %d", &stoppedAt, &moves),
        2);
    EXPECT_EQ(moves, row.moves) << row.name;
    EXPECT_GT(stoppedAt, 1) << row.name;
    EXPECT_LT(stoppedAt, row.moves) << row.name;
    EXPECT_NE(run.out.find(": no point moved more than 0.0002 in it (largest ", at),
              std::string::npos)
        << row.name << "\n"
        << run.out;
    EXPECT_EQ(fromJson(dir.file("r.json"),
                       "d['moves']['run'], d['settle']['stoppedAt'], d['settle']['stoppedBy'], "
                       "d['settle']['lastLargestMove'] <= d['settle']['epsilon'] == 0.0002"),
              std::to_string(stoppedAt) + " " + std::to_string(stoppedAt) + " settled True")
        << row.name;

    // The same drag cut to that many moves by --steps writes the same skin.
    std::vector<std::string> cut = args;
    for (size_t i = 0; i + 1 < cut.size(); ++i)
      if (cut[i] == "--steps") cut[i + 1] = std::to_string(stoppedAt);
    cut.insert(cut.end(), {"-o", "cut.obj"});
    ProgramRun plain = runProgram(dir, cut);
    ASSERT_EQ(plain.status, 0) << row.name << "\n" << plain.err;
    EXPECT_EQ(readAll(dir.file("settled.obj")), readAll(dir.file("cut.obj"))) << row.name;
  }
}

// The frames in a folder, in their order.
std::vector<pngtest::ReadPng> readFrames(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  std::vector<pngtest::ReadPng> frames;
  for (const std::string &name : names) frames.push_back(pngtest::readPng(name));
  return frames;
}

// A dense sphere (2402 points) wrapped onto the box comes clean to the box and then folds: its
// crossing pairs and flipped polygons rise from some move on and stay up. --until-settled
// keeps the last clean move (or the last move when asked), says so in the summary and the
// JSON, and writes exactly what a plain drag of that many moves writes; its frames end on the
// kept move, as the plain drag's frames do.
TEST(HostReport, UntilSettledKeepsTheBestMove) {
  struct Row {
    const char *name;
    std::vector<std::string> rule;
    const char *stoppedBy;
    bool keepsTheBest;
  };
  const Row rows[] = {
      {"the default: stops after three worse checks, keeps the best", {}, "worse", true},
      {"patience off: runs every move, keeps the best", {"--settle-patience", "off"}, "moves",
       true},
      {"the last move asked for", {"--settle-keep", "last"}, "worse", false},
  };
  TempDir dir;
  dir.write("dense.obj", host::objTextOfShape(host::makeQuadSphere({0, 0, 0}, 2, 20)));
  const std::vector<std::string> drag = {"--skin",   "dense.obj", "--body", kData + "/body_box.obj",
                                         "--type",   "wrap",      "--offset", "0.01",
                                         "--steps",  "130"};
  const std::vector<std::string> frames = {"--size", "200x150", "--frame-every", "40"};
  for (const Row &row : rows) {
    std::vector<std::string> args = drag;
    args.insert(args.end(), {"--until-settled", "0", "-o", "kept.obj", "--report", "r.json"});
    args.insert(args.end(), row.rule.begin(), row.rule.end());
    args.insert(args.end(), {"--frames", "kept-frames"});
    args.insert(args.end(), frames.begin(), frames.end());
    ProgramRun run = runProgram(dir, args);
    ASSERT_EQ(run.status, 0) << row.name << "\n" << run.err;
    std::string figures = fromJson(
        dir.file("r.json"),
        "d['settle']['stoppedBy'], d['settle']['bestMove'], d['settle']['keptMove'], "
        "d['moves']['run'], d['settle']['best']['crossingPairs'] + "
        "d['settle']['best']['flippedPolygons'], d['settle']['worse']['crossingPairs'] > 0, "
        "d['quality']['crossingPairs']");
    char stoppedBy[16] = "";
    int best = 0, kept = 0, moves = 0, bestFaults = -1, crossings = -1;
    char worseCrossed[8] = "";
    ASSERT_EQ(std::sscanf(figures.c_str(), "%15s %d %d %d %d %7s %d", stoppedBy, &best, &kept,
                          &moves, &bestFaults, worseCrossed, &crossings),
              7)
        << row.name << ": " << figures;
    EXPECT_STREQ(stoppedBy, row.stoppedBy) << row.name;
    EXPECT_STREQ(worseCrossed, "True") << row.name << ": the skin never folded";
    EXPECT_EQ(bestFaults, 0) << row.name;
    EXPECT_GT(best, 0) << row.name;
    EXPECT_LT(best, moves) << row.name;
    EXPECT_EQ(kept, row.keepsTheBest ? best : moves) << row.name;
    // The result's own figures: clean when the best is kept.
    EXPECT_EQ(crossings == 0, row.keepsTheBest) << row.name << ": " << figures;
    std::string says = "; kept move " + std::to_string(kept) +
                       (row.keepsTheBest ? ", the best (0 inside, 0 crossing pairs, 0 flipped)"
                                         : ", the last (the best was move " + std::to_string(best) +
                                               ")");
    EXPECT_NE(run.out.find(says), std::string::npos) << row.name << "\n" << run.out;

    std::vector<std::string> plain = drag;
    plain[plain.size() - 1] = std::to_string(kept);
    plain.insert(plain.end(), {"-o", "plain.obj", "--frames", "plain-frames"});
    plain.insert(plain.end(), frames.begin(), frames.end());
    ProgramRun cut = runProgram(dir, plain);
    ASSERT_EQ(cut.status, 0) << row.name << "\n" << cut.err;
    EXPECT_EQ(readAll(dir.file("kept.obj")), readAll(dir.file("plain.obj"))) << row.name;
    // The last frames are alike below their titles ("kept: move N" and "build N").
    std::vector<pngtest::ReadPng> keptFrames = readFrames(dir.file("kept-frames"));
    std::vector<pngtest::ReadPng> plainFrames = readFrames(dir.file("plain-frames"));
    ASSERT_GE(keptFrames.size(), 2u) << row.name;
    ASSERT_FALSE(plainFrames.empty()) << row.name;
    const size_t titleBytes = size_t(200) * 3 * 20;
    auto belowTitle = [&](const pngtest::ReadPng &frame) {
      return std::vector<uint8_t>(frame.rgb.begin() + long(titleBytes), frame.rgb.end());
    };
    EXPECT_TRUE(belowTitle(keptFrames.back()) == belowTitle(plainFrames.back()))
        << row.name << ": the frames do not end on the kept move";
    // Where an earlier move is kept, the frame before the last shows where the drag stopped.
    if (row.keepsTheBest) {
      EXPECT_FALSE(belowTitle(keptFrames[keptFrames.size() - 2]) == belowTitle(keptFrames.back()))
          << row.name << ": no frame of the move the drag stopped at";
    }
  }
}

// A body wound inward draws its warning before the drag, the run goes on as asked, and the
// report shows what became of it: Wrap pulls every skin point into the box.
TEST(HostReport, WarningBeforeARunOntoAnInwardBody) {
  TempDir dir;
  std::string box = readAll(kData + "/body_box.obj"), inward;
  for (size_t at = 0; at < box.size();) {
    size_t end = box.find('\n', at);
    std::string line = box.substr(at, end - at);
    at = end + 1;
    if (line.rfind("f ", 0) == 0) {
      std::vector<std::string> corners;
      for (size_t p = 2; p < line.size();) {
        size_t space = line.find(' ', p);
        if (space == std::string::npos) space = line.size();
        corners.insert(corners.begin(), line.substr(p, space - p));
        p = space + 1;
      }
      line = "f";
      for (const std::string &c : corners) line += " " + c;
    }
    inward += line + "\n";
  }
  dir.write("inward.obj", inward);
  ProgramRun run = runProgram(
      dir, {"--skin", kData + "/skin_sphere.obj", "--body", "inward.obj", "--type", "wrap",
            "--offset", "0.02", "--steps", "30", "--step-pixels", "3", "--pixel-size", "0.004"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The warning first; then only the progress lines of the 30 moves.
  const std::string warning =
      "tautskin-host: warning: the body is wound inward (a closed surface whose polygons face "
      "into it): the skin would pass straight through; flip its polygons\n";
  ASSERT_EQ(run.err.rfind(warning, 0), 0u) << run.err;
  for (size_t at = warning.size(); at < run.err.size(); at = run.err.find('\n', at) + 1)
    EXPECT_EQ(run.err.compare(at, 5, "step "), 0) << run.err;
  EXPECT_NE(run.out.find("inside 56 of 56 skin points inside the body (closed;"), std::string::npos)
      << run.out;
}

}  // namespace
