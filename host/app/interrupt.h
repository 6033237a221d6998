// Stop signals, from the program's start to its end: the first SIGINT (Ctrl-C) or SIGTERM
// only asks the run to stop. During the drag it stops after the build under way; after the
// drag the run goes on; either way the outputs are still written and summarised, and then
// the program ends as that signal ends a program (so a calling shell sees it). While the
// inputs are read it ends the run before the module is loaded (nothing is written yet). A
// second stop signal ends the program at once (the default actions are back in place).
//
// SIGPIPE is ignored, so that a closed stdout or stderr (a pipe into `head`) fails the
// writes to it instead of killing the run, and so is SIGXFSZ, so that a file size limit fails
// the one output that passes it. Uses <csignal> alone, so that the Windows build has it too.
#pragma once

namespace app {

// Installs the handlers; once, at the program's start. A program started with SIGINT or
// SIGTERM ignored (a background job of a script) keeps ignoring it.
void catchStopSignals();

// The stop signal that arrived (SIGINT or SIGTERM), or 0.
int stopSignal();

// "Ctrl-C" for SIGINT, "SIGTERM" for SIGTERM: how the summary names what stopped the drag.
const char *stopSignalName(int signal);

// Ends the program as the signal would, after flushing stdout and stderr, so that a shell
// running it sees the signal and stops its script as well. Where the signal cannot end the
// program that way (Windows), answers 128 + the signal, the status to return instead.
int endAsSignalled(int signal);

}  // namespace app
