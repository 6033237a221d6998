// What the program asks of the operating system about itself (its own file, whether a stream
// is a terminal), for Linux and Windows.
#include "platform.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace host {

std::string programPath(const char *argv0) {
  char self[4096];
#if defined(_WIN32)
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  if (n > 0 && n < sizeof self) return std::string(self, n);
#else
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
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

void flushOutputByLine() {
#if defined(_WIN32)
  std::setvbuf(stdout, nullptr, _IONBF, 0);
#else
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
#endif
}

}  // namespace host
