// Operating-system calls of the stand-in host, for Linux and Windows.
#include "platform.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host {
namespace {

#if defined(_WIN32)
// Wraps the system calls that differ between Windows and the other platforms. Writing a file goes
// through three steps: make a temporary beside the target, fill and close it, then rename it over
// the target, with the temporary removed if writing or renaming fails. The remaining functions
// answer questions about a folder, the running program and a stream.
bool createTempBeside(const std::string &path, std::string &temp, std::FILE *&file) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp = path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
    // CREATE_NEW refuses a name that exists, so another file is never overwritten; the next
    // attempt tries the next number.
    HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    // The handle was opened without sharing, so fopen would fail while it is open.
    CloseHandle(h);
    file = std::fopen(temp.c_str(), "wb");
    return file != nullptr;
  }
  return false;
}

bool replaceFile(const std::string &temp, const std::string &path) {
  return MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
bool createTempBeside(const std::string &path, std::string &temp, std::FILE *&file) {
  temp = path + ".tmp-XXXXXX";
  // mkstemp writes the chosen name into temp, which the later rename and removal use.
  int fd = mkstemp(&temp[0]);
  if (fd < 0) return false;
  // mkstemp makes the file private; an output file gets the usual permissions.
  fchmod(fd, 0644);
  file = fdopen(fd, "wb");
  // Once fdopen succeeds the stream owns the descriptor and fclose closes it; only on failure must
  // it be closed here.
  if (!file) ::close(fd);
  return file != nullptr;
}

bool replaceFile(const std::string &temp, const std::string &path) {
  return std::rename(temp.c_str(), path.c_str()) == 0;
}
#endif

}  // namespace

bool writeFileAtomically(const std::string &path, const std::string &content, std::string &error) {
  std::string temp;
  std::FILE *file = nullptr;
  if (!createTempBeside(path, temp, file)) {
    error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  // fclose stands first so that it runs even after a short write. It also flushes the buffer, so a
  // full disk may show only here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok || !replaceFile(temp, path)) {
    error = path + ": cannot write: " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool folderIsWritable(const std::string &folder) {
#if defined(_WIN32)
  DWORD attributes = GetFileAttributesA(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
  return access(folder.c_str(), W_OK) == 0;
#endif
}

std::string programPath(const char *argv0) {
  char self[4096];
#if defined(_WIN32)
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  // A result that fills the whole buffer means the path was cut, so argv0 is used instead.
  if (n > 0 && n < sizeof self) return std::string(self, n);
#else
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink adds no terminating NUL, hence the explicit length.
  if (n > 0) return std::string(self, size_t(n));
#endif
  return argv0 ? argv0 : "";
}

bool isTerminal(std::FILE *stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace host
