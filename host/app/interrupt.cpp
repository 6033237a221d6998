// The stop signals' handler: a flag that the run reads between builds and before each step.
#include "interrupt.h"

#include <csignal>
#include <cstdio>

#include "host/files/meshfile.h"

namespace app {
namespace {

volatile std::sig_atomic_t stSignal = 0;
// The stop signals the program was started with ignored, which stay ignored.
volatile std::sig_atomic_t stIgnored[2] = {0, 0};
const int kStopSignals[2] = {SIGINT, SIGTERM};

extern "C" void onStopSignal(int signal) {
  if (stSignal == 0) stSignal = signal;
  // A second stop signal ends the program at once, should the build under way take long.
  for (int i = 0; i < 2; ++i)
    if (!stIgnored[i]) std::signal(kStopSignals[i], SIG_DFL);
}

bool stopRequested() {
  return stSignal != 0;
}

}  // namespace

void catchStopSignals() {
  for (int i = 0; i < 2; ++i)
    if (std::signal(kStopSignals[i], onStopSignal) == SIG_IGN) {
      stIgnored[i] = 1;
      std::signal(kStopSignals[i], SIG_IGN);
    }
#if !defined(_WIN32)
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // A reader running in a child process is ended as soon as a stop is asked for.
  host::setReaderStopCheck(stopRequested);
}

int stopSignal() {
  return stSignal;
}

const char *stopSignalName(int signal) {
  return signal == SIGINT ? "Ctrl-C" : "SIGTERM";
}

int endAsSignalled(int signal) {
  std::fflush(stdout);
  std::fflush(stderr);
#if !defined(_WIN32)
  std::signal(signal, SIG_DFL);
  std::raise(signal);
#endif
  return 128 + signal;
}

}  // namespace app
