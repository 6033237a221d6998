// Output files written in one step, for the mesh writers and the picture: a reader never sees
// a half-written file, and a failed run leaves the target as it was.
#pragma once

#include <cstdint>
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

// An output written piece by piece, in one step all the same: the pieces go to a temporary
// file "<name>.tmp-XXXXXX" beside the target, which takes the target's name only at commit();
// one that is not committed is removed, and one that a killed run leaves is removed by the
// next write of the same target, so the target is never half-written. For outputs too large
// to hold in memory until the end (an animation of many frames).
class StreamedFile {
 public:
  StreamedFile();
  ~StreamedFile();  // discards an uncommitted file
  StreamedFile(const StreamedFile &) = delete;
  StreamedFile &operator=(const StreamedFile &) = delete;

  // Each answers false with a message naming the path, and the file is then discarded.
  bool open(const std::string &path, std::string &error);
  bool append(const std::string &bytes, std::string &error);
  // Writes over bytes already appended, from `offset` on.
  bool writeAt(uint64_t offset, const std::string &bytes, std::string &error);
  bool commit(std::string &error);

 private:
  struct State;
  State *state_;
};

// Checks, before a run, what writeFileAtomically needs: a valid name, a target that is not a
// folder (nor a device), and a folder that takes a temporary file (one is made and removed).
// On failure answers false with "<path>: cannot write there: <reason>".
bool checkOutputPath(const std::string &path, std::string &error);

// Which file a path names, symbolic links followed: every spelling of one file (another
// relative path, an absolute one, a link, a hard link) has the same identity. A file that is
// not there yet is named by its folder's identity and its name in it. (Windows: the full
// path, letter case ignored.)
struct FileIdentity {
  bool known = false;  // false: the path could not be examined; equal to nothing
  uint64_t device = 0, inode = 0;
  std::string name;  // a file not there yet: its name in the folder (device, inode)
  bool operator==(const FileIdentity &other) const {
    return known && other.known && device == other.device && inode == other.inode &&
           name == other.name;
  }
};

// An input's identity, checked before anything opens it: false with "<path>: not a regular
// file (a FIFO)" for a FIFO, a folder, a device or a socket, whose reading may block for ever
// or never end. A path that cannot be examined (a missing file, say) answers true with an
// unknown identity, and its reader says what is wrong.
bool inputFileIdentity(const std::string &path, FileIdentity &identity, std::string &error);

// The identity of the file an output will replace or make (links followed, as
// writeFileAtomically follows them); unknown when the path cannot be examined.
FileIdentity outputFileIdentity(const std::string &path);

}  // namespace host
