// The tautskin-host program run as a user runs it: in a folder of its own, with stdout and
// stderr captured.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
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
  int raw = std::system(("(" + command + ")").c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  run.out = host_test::readAll(outFile);
  run.err = host_test::readAll(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return run;
}

}  // namespace programtest
