// Output files written in one step, for the mesh writers and the picture: a reader never sees
// a half-written file, and a failed run leaves the target as it was.
#pragma once

#include <string>

namespace host {

// Writes content to path in one step (outputfile.cpp): the content goes to a temporary file
// beside the target, which takes the target's name only when complete, so path is never
// half-written. A run killed while it writes leaves nothing on Linux (the temporary has no
// name until the rename); elsewhere it may leave "<name>.tmp-XXXXXX" (the name cut to 200
// bytes), which the next write of the same target removes. The new file takes the permission
// bits of the file it replaces, else those the umask leaves (Linux). A target that is a
// symbolic link is written through: the link stays and the file it names gets the content.
// On failure answers false with a message naming path.
bool writeFileAtomically(const std::string &path, const std::string &content, std::string &error);

// Checks, before a run, what writeFileAtomically needs: a valid name, a target that is not a
// folder (nor a device), and a folder that takes a temporary file (one is made and removed).
// On failure answers false with "<path>: cannot write there: <reason>".
bool checkOutputPath(const std::string &path, std::string &error);

}  // namespace host
