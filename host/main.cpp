// tautskin-host: loads the Tautskin module file and runs its tool on mesh files, as the
// modeller would, or on the built-in demo when started without arguments.
#include <climits>
#include <cstdio>
#include <new>
#include <string>

#include "host/app/app.h"
#include "host/app/interrupt.h"
#include "host/app/options.h"
#include "host/app/platform.h"
#include "host/files/message.h"
#include "host/plugin/module_loader.h"

namespace {

// One line on stderr, whatever bytes the message quotes.
void printError(const std::string &message) {
  std::fprintf(stderr, "tautskin-host: %s\n", host::printable(message).c_str());
}

// The module beside the program file itself, wherever it was started from.
std::string moduleBesideProgram(const char *argv0) {
  return host::defaultModulePath(host::programPath(argv0).c_str());
}

int run(int argc, char **argv) {
  host::HostOptions options;
  std::string error;
  if (!host::parseHostOptions(argc, argv, options, error)) {
    printError(error + " (--help shows the usage)");
    return host::kExitUsage;
  }
  if (options.help) {
    std::fputs(host::usageText().c_str(), stdout);
    return host::kExitDone;
  }
  app::RunPlan plan;
  app::Failure failure;
  if (options.demo) {
    plan =
        app::makeDemoPlan(options.module.empty() ? moduleBesideProgram(argv[0]) : options.module);
    std::printf(
        "tautskin-host demo: a quad sphere shrinks onto a dumbbell "
        "(tautskin-host --help shows how to run your own files)\n");
  } else if (!app::planFromOptions(options, moduleBesideProgram(argv[0]), plan, failure)) {
    // A stop signal while the inputs were read ends the run there, as that signal.
    if (app::stopSignal() != 0) return app::endAsSignalled(app::stopSignal());
    printError(failure.message);
    return failure.exitCode;
  }
  if (app::stopSignal() != 0) return app::endAsSignalled(app::stopSignal());
  int status = app::executeRun(plan, failure);
  if (app::stopSignal() != 0) return app::endAsSignalled(app::stopSignal());
  // Outputs that failed have printed their own lines.
  if (status != host::kExitDone && !failure.message.empty()) printError(failure.message);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  host::flushOutputByLine();
  app::catchStopSignals();
  // A file too large for memory is bad input, not a crash.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc &) {
    printError("out of memory");
    return host::kExitBadInput;
  }
}
