// Controlling a run of the program: Ctrl-C ends the drag and keeps its result, stdout reaches
// a pipe line by line, the progress line says how far the run is, the usage text's defaults
// are those a run takes, and drag scripts name the shrink types as the command line does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/app/options.h"
#include "host/app/shapes.h"
#include "host/files/meshfile.h"
#include "host/temp_dir.h"
#include "support/program_run.h"

namespace {

using host_test::readAll;
using host_test::TempDir;
using programtest::ProgramRun;
using programtest::runProgram;

const std::string kData = TAUTSKIN_TEST_DATA;

// Waits up to `seconds` for the file to hold `text`.
bool waitForText(const std::string &path, const std::string &text, double seconds) {
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
         seconds) {
    if (readAll(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits up to `seconds` for the process to end; kills it after that. Answers the raw status.
int waitOrKill(pid_t pid, double seconds, bool &killed) {
  auto start = std::chrono::steady_clock::now();
  int raw = 0;
  killed = false;
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return raw;
}

// A long drag of a dense skin, stopped by SIGINT once the first progress line is out: the
// program ends the drag after the build under way, writes the skin as the drag left it and the
// pictures, says so in the summary, and then ends as SIGINT ends a program, so that a calling
// shell stops too. By then stdout already held the line printed before the drag: it reaches a
// file line by line, not when the program ends.
TEST(HostRunControl, CtrlCEndsTheDragAndKeepsTheResultSoFar) {
  TempDir dir;
  const std::string skin =
      dir.write("dense.obj", host::objTextOfShape(host::makeUvSphere({0, 0, 0}, 1.0, 90, 120)));
  const int steps = 200;
  programtest::StartedProgram program =
      programtest::startProgram(dir, {"--skin", skin, "--body", kData + "/body_box.obj", "--type",
                                      "wrap", "--offset", "0.02", "--steps", std::to_string(steps),
                                      "-o", "out.obj", "--png", "run.png", "--apng", "drag.apng"});
  ASSERT_GT(program.pid, 0);
  bool progressed = waitForText(program.errFile, "step ", 120);
  std::string outBefore = readAll(program.outFile);
  if (progressed) kill(program.pid, SIGINT);
  bool killed = false;
  int raw = waitOrKill(program.pid, 120, killed);
  ASSERT_TRUE(progressed) << "no progress line\n" << readAll(program.errFile);
  ASSERT_FALSE(killed) << "the program did not end after SIGINT";
  std::string out = readAll(program.outFile), err = readAll(program.errFile);
  EXPECT_NE(outBefore.find("pixel size "), std::string::npos)
      << "stdout held back the line before the drag: " << outBefore;
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT) << "status " << raw << "\n" << err;

  const std::string stopped = "stopped by Ctrl-C after move ";
  size_t at = out.find(stopped);
  ASSERT_NE(at, std::string::npos) << out;
  int move = std::atoi(out.c_str() + at + stopped.size());
  EXPECT_GE(move, steps / 10) << out;
  EXPECT_LT(move, steps) << out;
  EXPECT_NE(out.find(" of " + std::to_string(steps) + ": the results are the drag so far\n", at),
            std::string::npos)
      << out;
  for (const char *written : {"wrote  out.obj\n", "wrote  run.png\n", "wrote  drag.apng ("})
    EXPECT_NE(out.find(written), std::string::npos) << written << "\n" << out;

  host::MeshFile before, after;
  std::string error;
  ASSERT_TRUE(host::readMeshFile(skin, before, error)) << error;
  ASSERT_TRUE(host::readMeshFile(dir.file("out.obj"), after, error)) << error;
  ASSERT_EQ(after.layers[0].points.size(), before.layers[0].points.size());
  size_t moved = 0;
  for (size_t i = 0; i < before.layers[0].points.size(); ++i)
    moved += after.layers[0].points[i] != before.layers[0].points[i];
  EXPECT_GT(moved, before.layers[0].points.size() / 2);

  // The progress line: the step, the points moved and the largest move, the build's time, the
  // time so far and an estimate of the time left.
  size_t line = err.find("step " + std::to_string(steps / 10) + "/" + std::to_string(steps) + ": ");
  ASSERT_NE(line, std::string::npos) << err;
  std::string progress = err.substr(line, err.find('\n', line) - line);
  for (const char *part :
       {" points moved (largest ", " ms a build, ", " s elapsed, about ", " left"})
    EXPECT_NE(progress.find(part), std::string::npos) << part << "\n" << progress;
}

// The processes whose parent is `pid` (from /proc; Linux).
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) +
                                                              "/task")) {
    std::istringstream list(readAll(task.path().string() + "/children"));
    for (pid_t child; list >> child;) children.push_back(child);
  }
  return children;
}

bool processAlive(pid_t pid) {
  std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// A stop signal at any time of a run: during the drag (SIGTERM as Ctrl-C), after it while the
// picture is drawn, or while a file is read in the reader's child process. The run ends as the
// signal ends a program; what the drag made so far is written and summarised, and no process
// of the run is left behind.
TEST(HostRunControl, StopSignalsKeepTheOutputsAndLeaveNoProcess) {
  enum class When { DuringDrag, AfterDrag, DuringRead };
  struct Row {
    const char *name;
    int signal;
    When when;
  };
  const Row rows[] = {
      {"SIGTERM during the drag", SIGTERM, When::DuringDrag},
      {"Ctrl-C after the drag, while the picture is drawn", SIGINT, When::AfterDrag},
      {"SIGTERM while the reader child reads", SIGTERM, When::DuringRead},
  };
  for (const Row &row : rows) {
    TempDir dir;
    const int steps = 40;
    std::vector<std::string> args = {"--body", kData + "/body_box.obj", "--type", "wrap",
                                     "--offset", "0.02", "--steps", std::to_string(steps),
                                     "-o", "out.obj", "--report", "report.json", "--png",
                                     "run.png"};
    if (row.when == When::DuringRead) {
      // An ASCII PLY of some megabytes, which assimp's reader takes seconds over.
      std::string ply = "ply\nformat ascii 1.0\nelement vertex 1500000\nproperty float x\n"
                        "property float y\nproperty float z\nelement face 1\n"
                        "property list uchar int vertex_indices\nend_header\n";
      for (int i = 0; i < 1500000; ++i) ply += std::to_string(i % 977) + " 0.25 0.125\n";
      ply += "3 0 1 2\n";
      args.insert(args.begin(), {"--skin", dir.write("slow.ply", ply)});
    } else if (row.when == When::DuringDrag) {
      args.insert(args.begin(), {"--skin", dir.write("dense.obj", host::objTextOfShape(host::makeUvSphere({0, 0, 0}, 1.0, 90, 120)))});
    } else {
      // A small skin and a large picture: the drag ends at once, the picture takes a while.
      args.insert(args.begin(), {"--skin", kData + "/skin_sphere.obj"});
      args.insert(args.end(), {"--size", "4096x4096", "--colour-by", "distance"});
    }
    programtest::StartedProgram program = programtest::startProgram(dir, args);
    ASSERT_GT(program.pid, 0);
    std::vector<pid_t> readers;
    bool ready = false;
    if (row.when == When::DuringRead) {
      auto start = std::chrono::steady_clock::now();
      while (!ready && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        readers = childrenOf(program.pid);
        ready = !readers.empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else {
      std::string step = row.when == When::DuringDrag
                             ? "step " + std::to_string(steps / 10) + "/"
                             : "step " + std::to_string(steps) + "/" + std::to_string(steps);
      ready = waitForText(program.errFile, step, 120);
      if (row.when == When::AfterDrag) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ready) kill(program.pid, row.signal);
    bool killed = false;
    int raw = waitOrKill(program.pid, 120, killed);
    ASSERT_TRUE(ready) << row.name << ": the run never reached the moment\n"
                       << readAll(program.errFile);
    ASSERT_FALSE(killed) << row.name << ": the program did not end after the signal";
    std::string out = readAll(program.outFile), err = readAll(program.errFile);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == row.signal)
        << row.name << ": status " << raw << "\n" << err;
    // The reader's child ends with the run, at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (pid_t reader : readers) {
      EXPECT_FALSE(processAlive(reader)) << row.name << ": reader " << reader << " left running";
      if (processAlive(reader)) kill(reader, SIGKILL);
    }
    if (row.when == When::DuringRead) {
      EXPECT_EQ(out, "") << row.name;
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.obj"))) << row.name;
      continue;
    }
    for (const char *written : {"wrote  out.obj\n", "wrote  report.json\n", "wrote  run.png\n"}) {
      EXPECT_NE(out.find(written), std::string::npos) << row.name << ": " << written << "\n"
                                                      << out;
      std::string name = std::string(written).substr(7);
      name.pop_back();
      EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << row.name << ": " << name;
    }
    if (row.when == When::DuringDrag) {
      EXPECT_NE(out.find("stopped by SIGTERM after move "), std::string::npos) << row.name << "\n"
                                                                             << out;
    }
  }
}

// Closed streams end the lines, not the run: stdout and stderr into a pipe whose reader goes
// away after the first bytes (`| head -c 40`), and the run still writes its result.
TEST(HostRunControl, AClosedPipeEndsTheLinesNotTheRun) {
  TempDir dir;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::vector<std::string> words = {TAUTSKIN_HOST_PROGRAM, "--skin", kData + "/skin_sphere.obj",
                                    "--body", kData + "/body_box.obj", "--type", "wrap",
                                    "--steps", "400", "-o", dir.file("out.obj")};
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[1], 1);
    dup2(ends[1], 2);
    close(ends[0]);
    close(ends[1]);
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  char head[40];
  ASSERT_GT(read(ends[0], head, sizeof head), 0);
  close(ends[0]);
  bool killed = false;
  int raw = waitOrKill(pid, 120, killed);
  ASSERT_FALSE(killed);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0)
      << "status " << raw << (WIFSIGNALED(raw) ? std::string(" signal ") + strsignal(WTERMSIG(raw)) : "");
  EXPECT_EQ(readAll(dir.file("out.obj")).substr(0, 9), "# A unit ");
}

// What the usage text says a run takes when not told otherwise is what a run of the freshly
// loaded module takes: its shrink type and offset, 10 moves (and the final build), and the
// pixel size from the body.
TEST(HostRunControl, DefaultsAreThoseTheUsageTextStates) {
  TempDir dir;
  ProgramRun help = runProgram(dir, {"--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_EQ(help.out, host::usageText());
  ProgramRun run =
      runProgram(dir, {"--skin", kData + "/skin_sphere.obj", "--body", kData + "/body_box.obj"});
  ASSERT_EQ(run.status, 0) << run.err;
  const struct {
    const char *usage, *summary;
  } rows[] = {
      {"a freshly loaded Tautskin starts with stick", "Type: Stick, "},
      {"a freshly loaded Tautskin starts with 0.0001", "Offset: 0.0001\n"},
      {"moves in the plain drag (default 10)", "builds 11 in "},
      {"(default: 1/500 of the diagonal", "(1/500 of the body's diagonal"},
  };
  for (const auto &row : rows) {
    EXPECT_NE(help.out.find(row.usage), std::string::npos) << row.usage;
    EXPECT_NE(run.out.find(row.summary), std::string::npos) << row.summary << "\n" << run.out;
  }
}

// A drag script may name the shrink type as --type does; the run then gives the same bytes as
// the script with the type's number, in either panel language.
TEST(HostRunControl, ScriptTypeNamesActAsTheirNumbers) {
  const struct {
    const char *lang, *name, *number, *shown;
  } rows[] = {
      {"en", "wrap", "1", "Type: Wrap"},
      {"en", "stick", "3", "Type: Stick"},
      {"ja", "belt", "2", "\xe5\xb7\xbb\xe3\x81\x8f"},  // 巻く
  };
  const std::string drag =
      "offset 0.02\npixel 0.01\ndown 0 0\nmove 5 0 0.05\nmove 10 0 0.1\nmove 15 0 0.15\nup 15 0\n";
  for (const auto &row : rows) {
    TempDir dir;
    std::string outputs[2];
    for (int i = 0; i < 2; ++i) {
      std::string script =
          dir.write("drag" + std::to_string(i) + ".txt",
                    std::string("type ") + (i ? row.number : row.name) + "\n" + drag);
      std::string out = "out" + std::to_string(i) + ".obj";
      ProgramRun run =
          runProgram(dir, {"--skin", kData + "/skin_sphere.obj", "--body", kData + "/body_box.obj",
                           "--script", script, "--lang", row.lang, "-o", out});
      ASSERT_EQ(run.status, 0) << row.name << "\n" << run.err;
      EXPECT_NE(run.out.find(row.shown), std::string::npos) << row.name << "\n" << run.out;
      outputs[i] = readAll(dir.file(out));
    }
    EXPECT_FALSE(outputs[0].empty()) << row.name;
    EXPECT_TRUE(outputs[0] == outputs[1]) << row.name;
    EXPECT_NE(outputs[0], readAll(kData + "/skin_sphere.obj")) << row.name << ": nothing moved";
  }
}

}  // namespace
