// A reader run in a child process, for readers we did not write. assimp stops on some
// malformed files with a memory fault inside its importers (a PLY header spoiled in a way its
// parser does not expect makes it read a wild address) and loops for ever on others; the host
// must do neither. The child reads the file and hands the layer back through a pipe: a child
// that dies, or runs past its time, is a refused file here.
//
// The time allowed is 10 s and 1 s more per MB of the file: far more than a reader that makes
// progress needs (assimp reads an ASCII PLY at several MB/s), and a bound on one that does not.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "meshfile.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

namespace host {
namespace {

bool (*stStopRequested)() = nullptr;

#if !defined(_WIN32)

constexpr double kBaseSeconds = 10;
constexpr double kSecondsPerMegabyte = 1;
// The child's address space may grow this much beyond the host's when it forks: far more
// than a reader needs for the files a user reads (assimp holds a scene a few times the
// file's size), and a bound on one that believes a count no file backs.
constexpr double kBaseAddressBytes = 2.0 * (1ull << 30);
constexpr double kAddressBytesPerFileByte = 64;
// CPU seconds beyond the wall-clock allowance, after which the system ends the child itself.
constexpr double kCpuSlackSeconds = 2;

bool stopRequested() {
  return stStopRequested && stStopRequested();
}

// The process's mapped bytes now (a sanitizer build maps terabytes of shadow it never uses,
// so the cap counts from here), or 0 when unknown.
double mappedBytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0;
  if (!(statm >> pages)) return 0;
  return pages * double(sysconf(_SC_PAGESIZE));
}

// The child's limits: its address space and its CPU time. The child dies with the host.
void limitChild(pid_t host, double fileBytes, double seconds, double hostMapped) {
#if defined(__linux__)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != host) _exit(1);  // the host died before the line above
#else
  (void)host;
#endif
  if (hostMapped > 0) {
    double cap = hostMapped + kBaseAddressBytes + kAddressBytesPerFileByte * fileBytes;
    rlimit space = {rlim_t(cap), rlim_t(cap)};
    setrlimit(RLIMIT_AS, &space);
  }
  rlimit cpu = {rlim_t(seconds + kCpuSlackSeconds), rlim_t(seconds + kCpuSlackSeconds + 1)};
  setrlimit(RLIMIT_CPU, &cpu);
}

// The layer as bytes: a status byte, then the message (failure) or the points and polygons.
void put(std::string &out, const void *data, size_t size) {
  out.append(static_cast<const char *>(data), size);
}

std::string encodeResult(bool ok, const MeshLayer &layer, const std::string &error) {
  std::string out(1, ok ? 1 : 0);
  if (!ok) return out + error;
  uint64_t count = layer.points.size();
  put(out, &count, sizeof count);
  for (const Point3 &p : layer.points) put(out, p.data(), sizeof p);
  count = layer.polygons.size();
  put(out, &count, sizeof count);
  for (const MeshPolygon &polygon : layer.polygons) {
    uint32_t head[2] = {polygon.type, uint32_t(polygon.points.size())};
    put(out, head, sizeof head);
    put(out, polygon.points.data(), polygon.points.size() * sizeof(uint32_t));
  }
  return out;
}

struct Decoder {
  const std::string &bytes;
  size_t at = 1;
  bool take(void *data, size_t size) {
    if (bytes.size() - at < size) return false;
    std::memcpy(data, bytes.data() + at, size);
    at += size;
    return true;
  }
};

// Every count is checked against the bytes left before anything is sized by it.
bool decodeLayer(const std::string &bytes, MeshLayer &layer) {
  Decoder in{bytes};
  uint64_t count = 0;
  if (!in.take(&count, sizeof count) || count > (bytes.size() - in.at) / sizeof(Point3))
    return false;
  layer.points.resize(size_t(count));
  for (Point3 &p : layer.points) in.take(p.data(), sizeof p);
  if (!in.take(&count, sizeof count) || count > (bytes.size() - in.at) / 8) return false;
  layer.polygons.resize(size_t(count));
  for (MeshPolygon &polygon : layer.polygons) {
    uint32_t head[2];
    if (!in.take(head, sizeof head) || head[1] > (bytes.size() - in.at) / sizeof(uint32_t))
      return false;
    polygon.type = head[0];
    polygon.points.resize(head[1]);
    in.take(polygon.points.data(), head[1] * sizeof(uint32_t));
    for (uint32_t index : polygon.points)
      if (index >= layer.points.size()) return false;
  }
  return in.at == bytes.size();
}

void writeAll(int fd, const std::string &bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

// In the child: quiet, and a memory fault ends it with its own signal (no sanitizer report
// on the host's stderr).
[[noreturn]] void runChild(int out, const std::string &path, LayerReader reader) {
  int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) {
    dup2(quiet, 1);
    dup2(quiet, 2);
  }
  // A Ctrl-C at the terminal ends the child with the rest of the program's process group.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGINT, SIGTERM, SIGXCPU})
    std::signal(sig, SIG_DFL);
  MeshLayer layer;
  std::string error;
  bool ok = reader(path, layer, error);
  writeAll(out, encodeResult(ok, layer, error));
  _exit(0);
}

double fileBytes(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? double(info.st_size) : 0;
}

double allowedSeconds(double bytes) {
  return kBaseSeconds + kSecondsPerMegabyte * bytes / 1e6;
}

enum class Collected { Answer, OutOfTime, Stopped };

// Reads the child's answer until it closes the pipe, the time runs out or a stop is asked for.
Collected collect(int in, double seconds, std::string &bytes) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buffer[1 << 16];
  for (;;) {
    if (stopRequested()) return Collected::Stopped;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Collected::OutOfTime;
    pollfd wait = {in, POLLIN, 0};
    // A signal interrupts the wait (EINTR), so a stop is seen at once; the 100 ms are a
    // second chance for one that came just before the wait began.
    int ready = poll(&wait, 1, int(std::min<long long>(left.count(), 100)));
    if (ready < 0 && errno != EINTR) return Collected::Answer;
    if (ready <= 0) continue;
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Collected::Answer;
    bytes.append(buffer, size_t(n));
  }
}

#endif

}  // namespace

void setReaderStopCheck(bool (*stopRequested)()) {
  stStopRequested = stopRequested;
}

bool readLayerInChild(const std::string &path, LayerReader reader, MeshLayer &layer,
                      std::string &error) {
#if defined(_WIN32)
  return reader(path, layer, error);
#else
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return reader(path, layer, error);
  std::fflush(nullptr);  // nothing buffered is written twice
  double bytesOfFile = fileBytes(path), seconds = allowedSeconds(bytesOfFile);
  double hostMapped = mappedBytes();
  pid_t host = getpid();
  pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return reader(path, layer, error);
  }
  if (child == 0) {
    close(pipeEnds[0]);
    limitChild(host, bytesOfFile, seconds, hostMapped);
    runChild(pipeEnds[1], path, reader);
  }
  close(pipeEnds[1]);
  std::string bytes;
  Collected collected = collect(pipeEnds[0], seconds, bytes);
  close(pipeEnds[0]);
  if (collected != Collected::Answer) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (collected == Collected::Stopped) {
    error = path + ": reading stopped";
    return false;
  }
  if (collected == Collected::OutOfTime) {
    error = path + ": cannot read: the reader did not finish within " +
            std::to_string(int(seconds)) + " s";
    return false;
  }
  // A sanitizer that stops the child ends it with exit status 1 and no answer.
  bool stopped = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
  if (stopped) {
    std::string how = WIFSIGNALED(status) ? strsignal(WTERMSIG(status))
                                          : "exit status " + std::to_string(WEXITSTATUS(status));
    error = path + ": cannot read: the reader stopped on this file (" + how + ")";
    return false;
  }
  if (bytes.empty() || bytes[0] == 0) {
    error = bytes.empty() ? path + ": cannot read: the reader gave no answer" : bytes.substr(1);
    return false;
  }
  if (decodeLayer(bytes, layer)) return true;
  error = path + ": cannot read: the reader's answer is incomplete";
  return false;
#endif
}

}  // namespace host
