// The run's SIGINT handler: a flag the drag loop reads between builds.
#include "interrupt.h"

#include <csignal>
#include <cstdio>

namespace app {
namespace {

volatile std::sig_atomic_t stInterrupted = 0;

extern "C" void onInterrupt(int) {
  stInterrupted = 1;
  // A second Ctrl-C ends the program at once, should the build under way take long.
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  stInterrupted = 0;
  previous_ = std::signal(SIGINT, onInterrupt);
  // A program started with SIGINT ignored (a background job of a script) keeps ignoring it.
  if (previous_ == SIG_IGN) std::signal(SIGINT, SIG_IGN);
}

InterruptCatcher::~InterruptCatcher() {
  std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_);
}

bool InterruptCatcher::requested() {
  return stInterrupted != 0;
}

int endAsInterrupted() {
  std::fflush(stdout);
  std::fflush(stderr);
#if !defined(_WIN32)
  std::signal(SIGINT, SIG_DFL);
  std::raise(SIGINT);
#endif
  return 130;
}

}  // namespace app
