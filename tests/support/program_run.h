// The tautskin-host program run as a user runs it: in a folder of its own, with stdout and
// stderr captured.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/temp_dir.h"

namespace programtest {

struct ProgramRun {
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  std::string out, err;
};

inline std::string shellQuoted(const std::string &word) {
  std::string text = "'";
  for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// The exit status and the captured output of a run; the capture files are removed.
inline void finishRun(int raw, const std::string &outFile, const std::string &errFile,
                      ProgramRun &run) {
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  run.out = host_test::readAll(outFile);
  run.err = host_test::readAll(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
}

// Runs the program in `folder` with the arguments; stdout and stderr are captured to files
// there (removed again so that tests can count what the run left). `shellPrefix` runs
// before the program in the same shell (limits, say).
inline ProgramRun runProgram(const host_test::TempDir &folder, const std::vector<std::string> &args,
                             const std::string &shellPrefix = "") {
  std::string command = "cd " + shellQuoted(folder.path.string()) + " && " + shellPrefix +
                        shellQuoted(TAUTSKIN_HOST_PROGRAM);
  for (const std::string &a : args) command += " " + shellQuoted(a);
  std::string outFile = folder.file(".stdout"), errFile = folder.file(".stderr");
  command += " >" + shellQuoted(outFile) + " 2>" + shellQuoted(errFile);
  ProgramRun run;
  finishRun(std::system(("(" + command + ")").c_str()), outFile, errFile, run);
  return run;
}

// A run with what it cost: its wall time and the most memory it held at once.
struct MeasuredRun : ProgramRun {
  double seconds = 0;
  long peakMemoryKb = 0;  // the program's largest resident set, as last seen
  long processPeakKb = 0;  // the largest resident set of the program or of a child it waited for
  bool stopped = false;   // killed for running past the time limit
};

// The high-water mark of a running process's resident set (VmHWM), or 0 once it is gone.
// Read while the process runs: the rusage of a child that a test forks counts the test's
// own pages as well.
inline long residentPeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The program started without a shell in `folder`, its stdout and stderr going to files there
// as it runs (runProgram's capture files), so that a test can read them and signal it.
struct StartedProgram {
  pid_t pid = -1;
  std::string outFile, errFile;
};

inline StartedProgram startProgram(const host_test::TempDir &folder,
                                   const std::vector<std::string> &args) {
  StartedProgram started;
  started.outFile = folder.file(".stdout");
  started.errFile = folder.file(".stderr");
  std::vector<std::string> words = {TAUTSKIN_HOST_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  started.pid = fork();
  if (started.pid == 0) {
    int out = open(started.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(started.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(folder.path.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return started;
}

// Runs the program as runProgram does (without a shell), killing it after `limitSeconds`. Its
// memory is sampled every millisecond or so; the high-water mark only grows, so a run that
// grows for longer than that is seen at its peak.
inline MeasuredRun runProgramMeasured(const host_test::TempDir &folder,
                                      const std::vector<std::string> &args, double limitSeconds) {
  auto start = std::chrono::steady_clock::now();
  StartedProgram started = startProgram(folder, args);
  const pid_t child = started.pid;
  const std::string &outFile = started.outFile, &errFile = started.errFile;
  MeasuredRun run;
  int raw = 0;
  rusage usage{};
  while (wait4(child, &raw, WNOHANG, &usage) == 0) {
    run.peakMemoryKb = std::max(run.peakMemoryKb, residentPeakKb(child));
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
        limitSeconds) {
      kill(child, SIGKILL);
      wait4(child, &raw, 0, &usage);
      run.stopped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.processPeakKb = usage.ru_maxrss;  // the kernel folds in the waited-for children's
  finishRun(raw, outFile, errFile, run);
  return run;
}

}  // namespace programtest
