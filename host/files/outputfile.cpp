// Output files written in one step, for Linux and Windows.
//
// The content goes to a temporary file beside the target, which takes the target's name only
// when it is complete, so a target is never half-written. On Linux the temporary is created
// without a name (O_TMPFILE) and linked under a temporary name just before the rename: a run
// killed while it writes leaves nothing. Where the folder takes no unnamed files, and on
// Windows, the temporary has a name from the start, "<target>.tmp-XXXXXX"; its writer holds
// it locked (Linux: flock) or open without sharing (Windows), so that the next write of the
// same target removes only those that no living run holds.
#include "outputfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host {
namespace {

// A temporary's name keeps at most this much of the target's name, so that a long target
// name still leaves room for ".tmp-XXXXXX" in a folder entry's 255 bytes.
constexpr size_t kKeptNameSize = 200;
constexpr char kTemporaryTag[] = ".tmp-";
constexpr size_t kSuffixSize = 6;
// As many links as the system itself follows before it gives up (Linux: ELOOP after 40).
constexpr int kMaxLinkHops = 40;

struct Target {
  std::string path;    // the file to replace: the given path, symbolic links followed
  std::string folder;  // its folder
  std::string name;    // its name in the folder
  bool exists = false;
  unsigned mode = 0;  // Linux: permission bits of the existing file
};

bool isSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

void splitPath(const std::string &path, std::string &folder, std::string &name) {
  size_t end = path.size();
  while (end > 0 && !isSeparator(path[end - 1])) --end;
  name = path.substr(end);
  folder = end == 0 ? "." : end == 1 ? path.substr(0, 1) : path.substr(0, end - 1);
}

// The start of every temporary name of the target: "<folder>/<name>.tmp-".
std::string temporaryPrefix(const Target &target) {
  return target.folder + "/" + target.name.substr(0, kKeptNameSize) + kTemporaryTag;
}

// A folder entry that one of our runs may have left for this target.
bool isOurTemporaryName(const std::string &entry, const Target &target) {
  std::string prefix = target.name.substr(0, kKeptNameSize) + kTemporaryTag;
  if (entry.size() != prefix.size() + kSuffixSize || entry.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (size_t i = prefix.size(); i < entry.size(); ++i) {
    char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Six letters and digits, different on every call.
std::string randomSuffix() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t state = 0;
#if defined(_WIN32)
  state += uint64_t(GetCurrentProcessId()) << 32 ^ GetTickCount();
#else
  state += uint64_t(getpid()) << 32 ^ uint64_t(time(nullptr));
#endif
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  std::string suffix;
  for (uint64_t bits = state >> 16; suffix.size() < kSuffixSize; bits /= 62)
    suffix += kChars[bits % 62];
  return suffix;
}

bool failWith(std::string &error, const std::string &path, const std::string &what,
              const std::string &reason) {
  error = path + ": " + what + ": " + reason;
  return false;
}

#if defined(_WIN32)

std::string systemError() {
  char text[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           GetLastError(), 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
  return n > 0 ? std::string(text, n) : "error " + std::to_string(GetLastError());
}

using Handle = HANDLE;
const Handle kNoFile = INVALID_HANDLE_VALUE;

bool resolveTarget(const std::string &path, Target &target, std::string &error) {
  target.path = path;
  splitPath(path, target.folder, target.name);
  DWORD attributes = GetFileAttributesA(path.c_str());
  target.exists = attributes != INVALID_FILE_ATTRIBUTES;
  // A missing file is a new target; a name too long or a missing folder is refused here.
  if (!target.exists && GetLastError() != ERROR_FILE_NOT_FOUND)
    return failWith(error, path, "cannot write there", systemError());
  if (target.exists && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return failWith(error, path, "cannot write there", "a folder");
  return true;
}

// A living writer holds its temporary open without sharing, so deleting it fails.
void removeStaleTemporaries(const Target &target) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((temporaryPrefix(target) + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (isOurTemporaryName(found.cFileName, target))
      DeleteFileA((target.folder + "/" + found.cFileName).c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

Handle createUnnamed(const Target &) {
  return kNoFile;
}

Handle createNamed(const Target &target, std::string &temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporaryPrefix(target) + randomSuffix();
    HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return kNoFile;
}

bool writeBytes(Handle file, const char *data, size_t size) {
  for (size_t done = 0; done < size;) {
    DWORD chunk = DWORD(std::min<size_t>(size - done, 1 << 30)), written = 0;
    if (!WriteFile(file, data + done, chunk, &written, nullptr)) return false;
    done += written;
  }
  return true;
}

// Writes at the offset and goes back to the end, where the next append belongs.
bool writeBytesAt(Handle file, uint64_t offset, const char *data, size_t size) {
  LARGE_INTEGER at, end, zero;
  at.QuadPart = LONGLONG(offset);
  zero.QuadPart = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && writeBytes(file, data, size) &&
         SetFilePointerEx(file, zero, &end, FILE_END);
}

bool setMode(Handle, const Target &) {
  return true;
}

bool fill(Handle file, const std::string &content, const Target &) {
  return writeBytes(file, content.data(), content.size());
}

bool nameUnnamed(Handle, const Target &, std::string &) {
  return false;
}

// Windows renames a closed file only.
bool replaceTarget(Handle &file, const std::string &temp, const Target &target) {
  CloseHandle(file);
  file = kNoFile;
  return MoveFileExA(temp.c_str(), target.path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void discard(Handle file, const std::string &temp) {
  if (file != kNoFile) CloseHandle(file);
  if (!temp.empty()) DeleteFileA(temp.c_str());
}

#else

std::string systemError() {
  return std::strerror(errno);
}

using Handle = int;
const Handle kNoFile = -1;

// Follows symbolic links to the file they name (which need not exist yet), so that the
// link stays and its file gets the content.
bool resolveTarget(const std::string &path, Target &target, std::string &error) {
  std::string current = path;
  for (int hop = 0;; ++hop) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) return failWith(error, path, "cannot write there", systemError());
      target.exists = false;
      break;
    }
    if (!S_ISLNK(info.st_mode)) {
      if (S_ISDIR(info.st_mode)) return failWith(error, path, "cannot write there", "a folder");
      if (!S_ISREG(info.st_mode))
        return failWith(error, path, "cannot write there", "not a regular file");
      target.exists = true;
      target.mode = info.st_mode & 07777;
      break;
    }
    if (hop == kMaxLinkHops)
      return failWith(error, path, "cannot write there", std::strerror(ELOOP));
    std::string link(4096, '\0');
    ssize_t n = readlink(current.c_str(), &link[0], link.size());
    if (n <= 0 || size_t(n) >= link.size())
      return failWith(error, path, "cannot write there", "unreadable symbolic link");
    link.resize(size_t(n));
    std::string folder, name;
    splitPath(current, folder, name);
    current = link[0] == '/' ? link : folder + "/" + link;
  }
  target.path = current;
  splitPath(current, target.folder, target.name);
  return true;
}

// A living writer holds its temporary locked; one that no run holds is left from a killed run.
void removeStaleTemporaries(const Target &target) {
  DIR *folder = opendir(target.folder.c_str());
  if (!folder) return;
  while (dirent *entry = readdir(folder)) {
    if (!isOurTemporaryName(entry->d_name, target)) continue;
    int fd = openat(dirfd(folder), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // Removed only while locked here and still the file under that name.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirfd(folder), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == held.st_ino && named.st_dev == held.st_dev)
      unlinkat(dirfd(folder), entry->d_name, 0);
    close(fd);
  }
  closedir(folder);
}

Handle createUnnamed(const Target &target) {
#if defined(O_TMPFILE)
  return open(target.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  (void)target;
  return kNoFile;
#endif
}

Handle createNamed(const Target &target, std::string &temp) {
  temp = temporaryPrefix(target) + "XXXXXX";
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) {
    temp.clear();
    return kNoFile;
  }
  flock(fd, LOCK_EX);
  return fd;
}

mode_t currentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool writeBytes(Handle fd, const char *data, size_t size) {
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool writeBytesAt(Handle fd, uint64_t offset, const char *data, size_t size) {
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd, data + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The mode of the file it replaces (else the umask's).
bool setMode(Handle fd, const Target &target) {
  return fchmod(fd, target.exists ? mode_t(target.mode) : 0666 & ~currentUmask()) == 0;
}

bool fill(Handle fd, const std::string &content, const Target &target) {
  return writeBytes(fd, content.data(), content.size()) && setMode(fd, target);
}

// Gives the unnamed file a temporary name, locked first so that no cleaner takes it.
bool nameUnnamed(Handle fd, const Target &target, std::string &temp) {
  flock(fd, LOCK_EX);
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporaryPrefix(target) + randomSuffix();
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  temp.clear();
  return false;
}

bool replaceTarget(Handle &, const std::string &temp, const Target &target) {
  return rename(temp.c_str(), target.path.c_str()) == 0;
}

void discard(Handle fd, const std::string &temp) {
  if (!temp.empty()) unlink(temp.c_str());
  if (fd != kNoFile) close(fd);
}

#endif

}  // namespace

bool writeFileAtomically(const std::string &path, const std::string &content, std::string &error) {
  Target target;
  if (!resolveTarget(path, target, error)) return false;
  removeStaleTemporaries(target);
  std::string temp;
  Handle file = createUnnamed(target);
  bool ok = file != kNoFile && fill(file, content, target);
  if (file != kNoFile && ok && !nameUnnamed(file, target, temp)) {
    // The folder takes unnamed files but they cannot be linked (no /proc): write a named one.
    discard(file, temp);
    file = kNoFile;
  }
  if (file == kNoFile) {
    file = createNamed(target, temp);
    if (file == kNoFile)
      return failWith(error, path, "cannot create a temporary file beside it", systemError());
    ok = fill(file, content, target);
  }
  ok = ok && replaceTarget(file, temp, target);
  if (ok) temp.clear();
  std::string reason = systemError();
  discard(file, temp);
  return ok || failWith(error, path, "cannot write", reason);
}

#if defined(_WIN32)

namespace {

FileIdentity pathIdentity(const std::string &path) {
  FileIdentity identity;
  char full[MAX_PATH * 4];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return identity;
  identity.known = true;
  identity.name.assign(full, n);
  for (char &c : identity.name) c = c == '/' ? '\\' : char(std::tolower(uint8_t(c)));
  return identity;
}

}  // namespace

bool inputFileIdentity(const std::string &path, FileIdentity &identity, std::string &error) {
  identity = FileIdentity();
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = path + ": not a regular file (a folder)";
    return false;
  }
  identity = pathIdentity(path);
  return true;
}

FileIdentity outputFileIdentity(const std::string &path) {
  return pathIdentity(path);
}

#else

namespace {

const char *fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

}  // namespace

bool inputFileIdentity(const std::string &path, FileIdentity &identity, std::string &error) {
  identity = FileIdentity();
  struct stat info;
  // stat never opens the file, so a FIFO without a writer cannot block here.
  if (stat(path.c_str(), &info) != 0) return true;
  if (!S_ISREG(info.st_mode)) {
    error = path + ": not a regular file (" + fileKind(info.st_mode) + ")";
    return false;
  }
  identity.known = true;
  identity.device = uint64_t(info.st_dev);
  identity.inode = uint64_t(info.st_ino);
  return true;
}

FileIdentity outputFileIdentity(const std::string &path) {
  FileIdentity identity;
  Target target;
  std::string error;
  if (!resolveTarget(path, target, error)) return identity;
  struct stat info;
  if (target.exists) {
    if (stat(target.path.c_str(), &info) != 0) return identity;
  } else {
    if (stat(target.folder.c_str(), &info) != 0) return identity;
    identity.name = target.name;
  }
  identity.known = true;
  identity.device = uint64_t(info.st_dev);
  identity.inode = uint64_t(info.st_ino);
  return identity;
}

#endif

struct StreamedFile::State {
  std::string path;
  Target target;
  std::string temp;  // the temporary's name
  Handle file = kNoFile;
};

StreamedFile::StreamedFile() : state_(new State) {}

StreamedFile::~StreamedFile() {
  discard(state_->file, state_->temp);
  delete state_;
}

bool StreamedFile::open(const std::string &path, std::string &error) {
  State &s = *state_;
  s.path = path;
  if (!resolveTarget(path, s.target, error)) return false;
  removeStaleTemporaries(s.target);
  // Named (and locked) from the start, as a run may not hold the pieces to write them again
  // where an unnamed file cannot be named; a killed run leaves it for the next write of the
  // target to remove.
  s.file = createNamed(s.target, s.temp);
  if (s.file == kNoFile) return failWith(error, path, "cannot create a temporary file beside it",
                                         systemError());
  return true;
}

bool StreamedFile::append(const std::string &bytes, std::string &error) {
  State &s = *state_;
  if (s.file != kNoFile && writeBytes(s.file, bytes.data(), bytes.size())) return true;
  std::string reason = s.file == kNoFile ? "not open" : systemError();
  discard(s.file, s.temp);
  s.file = kNoFile;
  s.temp.clear();
  return failWith(error, s.path, "cannot write", reason);
}

bool StreamedFile::writeAt(uint64_t offset, const std::string &bytes, std::string &error) {
  State &s = *state_;
  if (s.file != kNoFile && writeBytesAt(s.file, offset, bytes.data(), bytes.size())) return true;
  std::string reason = s.file == kNoFile ? "not open" : systemError();
  discard(s.file, s.temp);
  s.file = kNoFile;
  s.temp.clear();
  return failWith(error, s.path, "cannot write", reason);
}

bool StreamedFile::commit(std::string &error) {
  State &s = *state_;
  bool ok = s.file != kNoFile && setMode(s.file, s.target) &&
            replaceTarget(s.file, s.temp, s.target);
  std::string reason = s.file == kNoFile ? "not open" : systemError();
  if (ok) s.temp.clear();
  discard(s.file, s.temp);
  s.file = kNoFile;
  s.temp.clear();
  return ok || failWith(error, s.path, "cannot write", reason);
}

bool checkOutputPath(const std::string &path, std::string &error) {
  Target target;
  if (!resolveTarget(path, target, error)) return false;
  std::string temp;
  Handle file = createUnnamed(target);
  if (file == kNoFile) file = createNamed(target, temp);
  if (file == kNoFile) return failWith(error, path, "cannot write there", systemError());
  discard(file, temp);
  return true;
}

}  // namespace host
