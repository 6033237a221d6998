// Ctrl-C during the drag: the first SIGINT only asks the run to stop after the build under
// way, so that the result so far is still written and summarised; a second one ends the
// program at once (the default action is back in place). Uses <csignal> alone, so that the
// Windows build has it too.
#pragma once

namespace app {

// Catches SIGINT while it lives; restores the previous handler when it goes. One at a time.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher &) = delete;
  InterruptCatcher &operator=(const InterruptCatcher &) = delete;

  // A SIGINT arrived since the catcher was made.
  static bool requested();

 private:
  void (*previous_)(int);
};

// Ends the program as a SIGINT would, after flushing stdout and stderr, so that a shell
// running it sees the interruption and stops its script as well. Where the signal cannot end
// the program that way (Windows), answers the exit status 130 to return instead.
int endAsInterrupted();

}  // namespace app
