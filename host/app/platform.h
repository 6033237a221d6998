// What the program asks of the operating system about itself, for the host's Linux and its
// Windows build (the Windows build runs the Windows module under Wine). Writing files:
// host/files/outputfile.h.
#pragma once

#include <cstdio>
#include <string>

namespace host {

// The running program's own file, or argv0 when the system cannot tell.
std::string programPath(const char *argv0);

// The stream is an interactive terminal.
bool isTerminal(std::FILE *stream);

// Makes stdout write each line as it ends, also into a pipe or a file, so that a program
// reading the summary sees each line as soon as it is printed. (Windows's C runtime has no
// line buffering; there stdout writes at once.)
void flushOutputByLine();

}  // namespace host
