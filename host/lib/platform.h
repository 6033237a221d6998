// The few things the stand-in host asks of the operating system, for its Linux and its
// Windows build (the Windows build runs the Windows module under Wine).
#pragma once

#include <cstdio>
#include <string>

namespace host {

// Writes content to a new file beside path and renames it over path, so that path is never
// half-written. On failure answers false with a message naming path.
bool writeFileAtomically(const std::string &path, const std::string &content, std::string &error);

// The folder takes new files.
bool folderIsWritable(const std::string &folder);

// The running program's own file, or argv0 when the system cannot tell.
std::string programPath(const char *argv0);

// The stream is an interactive terminal.
bool isTerminal(std::FILE *stream);

}  // namespace host
