// record output — the recorder's output files and their temporary names.
#include <fcntl.h>     // open, fcntl
#include <signal.h>    // sigprocmask
#include <sys/stat.h>  // stat, fstat, fchmod, umask
#include <unistd.h>    // fsync, unlink, readlink, isatty, getpid

#include <cerrno>
#include <cstdio>   // fopen, fdopen, rename
#include <cstdlib>  // mkstemp, realpath, free
#include <cstring>  // strerror, memcpy
#include <string>
#include <vector>

#include "frontends/record/record_output.h"

namespace {

constexpr const char* kTemporarySuffix = ".XXXXXX";  // mkstemp's pattern
constexpr mode_t kNewFileMode = 0666;  // before the umask, as fopen does
constexpr mode_t kPermissionBits = 07777;
constexpr size_t kPendingBytes = 4096;  // longest temporary path kept
constexpr int kMaxLinkHops = 40;        // links followed, as the kernel does
constexpr size_t kLinkBytes = 4096;     // longest link text read
constexpr const char* kStandardOutputName = "-";  // the operand for stdout
constexpr size_t kMaxDescriptorDigits = 9;        // below INT_MAX
constexpr int kDecimal = 10;

// The temporary file being written, for the signal handler; "" when none.
char gPending[kPendingBytes];

// Records (or, with an empty path, forgets) the temporary file.
void setPending(const std::string& path) {
  const size_t length = path.size() < kPendingBytes ? path.size() : 0;
  std::memcpy(gPending, path.data(), length);
  gPending[length] = '\0';
}

// "what 'path': reason" from errno.
std::string failure(const char* what, const std::string& path) {
  return std::string(what) + " '" + path + "': " + std::strerror(errno);
}

// The permissions a new file gets from this process: 0666 less the umask.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return kNewFileMode & ~mask;
}

// Makes the stream on the descriptor, which the output then owns; a
// terminal is refused before anything is written to it.
bool openStream(RECOutput* output, int fd, std::string* message) {
  if (isatty(fd) == 1) {
    close(fd);
    *message = "refusing to write a recording to the terminal '" +
               output->path + "'; give a file or a pipe";
    return false;
  }
  // "w" neither truncates nor moves the descriptor, nor changes its
  // O_APPEND.
  output->file = fdopen(fd, "wb");
  if (output->file == nullptr) {
    *message = failure("cannot write", output->path);
    close(fd);
    return false;
  }
  return true;
}

// Opens the existing non-regular file as it is.
bool openDirect(RECOutput* output, std::string* message) {
  const int fd = open(output->path.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) {
    *message = failure("cannot write", output->path);
    return false;
  }
  return openStream(output, fd, message);
}

// Writes through a copy of the open descriptor, which shares its position
// and its O_APPEND; one not open for writing is refused.
bool openDescriptor(RECOutput* output, int descriptor, std::string* message) {
  const int flags = fcntl(descriptor, F_GETFL);
  int fd = -1;
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;  // open for reading only, as /dev/stdin often is
  } else if (flags >= 0) {
    fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  }
  if (fd < 0) {
    *message = failure("cannot write", output->path);
    return false;
  }
  return openStream(output, fd, message);
}

// Reads the link at path into *next, a relative target taken from path's
// folder; false with errno set when path is no link (EINVAL) or cannot be
// read.
bool followLink(const std::string& path, std::string* next) {
  char text[kLinkBytes];
  const ssize_t length = readlink(path.c_str(), text, sizeof text);
  if (length < 0) return false;
  if (size_t(length) >= sizeof text) {
    errno = ENAMETOOLONG;
    return false;
  }
  *next = std::string(text, size_t(length));
  const size_t slash = path.rfind('/');
  if ((*next)[0] != '/' && slash != std::string::npos) {
    *next = path.substr(0, slash + 1) + *next;
  }
  return true;
}

// The descriptor whose number ends path when the folder before it is this
// process's descriptor folder (/proc/self/fd, /dev/fd, /proc/thread-self/fd
// as the kernel names them); -1 otherwise.
int descriptorIn(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string digits =
      slash == std::string::npos ? path : path.substr(slash + 1);
  if (digits.empty() || digits.size() > kMaxDescriptorDigits ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) return -1;
  const std::string resolved = real;
  std::free(real);
  // One thread: its id is the process's.
  const std::string pid = std::to_string(getpid());
  const std::string self = "/proc/" + pid;
  if (resolved != self + "/fd" && resolved != self + "/task/" + pid + "/fd") {
    return -1;
  }
  int descriptor = 0;
  for (const char digit : digits) {
    descriptor = descriptor * kDecimal + (digit - '0');
  }
  return descriptor;
}

// The open descriptor that path names: standard output for "-" and for the
// file standard output stands in, the numbered one for a name in the
// descriptor folder or a chain of links ending there (/dev/stdout); -1 for
// any other path.
int namedDescriptor(const std::string& path) {
  if (path == kStandardOutputName) return STDOUT_FILENO;
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const int descriptor = descriptorIn(current);
    if (descriptor >= 0) return descriptor;
    std::string next;
    if (!followLink(current, &next)) break;
    current = next;
  }
  struct stat named = {};
  struct stat standardOutput = {};
  if (stat(path.c_str(), &named) == 0 &&
      fstat(STDOUT_FILENO, &standardOutput) == 0 &&
      named.st_dev == standardOutput.st_dev &&
      named.st_ino == standardOutput.st_ino) {
    return STDOUT_FILENO;
  }
  return -1;
}

// The path that a chain of links starting at path ends in, when that end
// does not exist; false with errno set (ELOOP for too many links).
bool danglingEnd(const std::string& path, std::string* end) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::string next;
    if (!followLink(current, &next)) {
      if (errno != EINVAL && errno != ENOENT) return false;
      *end = current;  // not a link: the missing file itself
      return true;
    }
    current = next;
  }
  errno = ELOOP;
  return false;
}

// Makes the temporary file beside output->target with the mode and opens
// it; the temporary path is recorded for the signal handler.
bool openTemporary(RECOutput* output, mode_t mode, std::string* message) {
  const std::string pattern = output->target + kTemporarySuffix;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Made and recorded for the signal handler in one step.
  sigset_t old;
  RECHoldSignals(&old);
  const int fd = mkstemp(name.data());
  if (fd >= 0) setPending(name.data());
  RECReleaseSignals(&old);
  if (fd < 0) {
    *message = failure("cannot create a file beside", output->path);
    return false;
  }
  output->temporary = name.data();
  if (fchmod(fd, mode) != 0 || (output->file = fdopen(fd, "wb")) == nullptr) {
    *message = failure("cannot write", output->temporary);
    close(fd);
    RECOutputAbandon(output);
    return false;
  }
  return true;
}

// Forgets every path of the output.
void resetOutput(RECOutput* output, const char* path) {
  output->file = nullptr;
  output->path = path;
  output->target.clear();
  output->temporary.clear();
}

}  // namespace

bool RECOutputOpen(RECOutput* output, const char* path, std::string* message) {
  resetOutput(output, path);
  const int descriptor = namedDescriptor(output->path);
  if (descriptor >= 0) return openDescriptor(output, descriptor, message);
  struct stat info = {};
  mode_t mode = newFileMode();
  if (stat(path, &info) == 0) {
    if (!S_ISREG(info.st_mode)) return openDirect(output, message);
    char* real = realpath(path, nullptr);
    if (real == nullptr) {
      *message = failure("cannot resolve", output->path);
      return false;
    }
    output->target = real;
    std::free(real);
    mode = info.st_mode & kPermissionBits;
  } else if (errno != ENOENT) {
    *message = failure("cannot write", output->path);
    return false;
  } else if (!danglingEnd(path, &output->target)) {
    // A link to nothing: the file it names is made, as a new file.
    *message = failure("cannot follow the link", output->path);
    return false;
  }
  return openTemporary(output, mode, message);
}

bool RECOutputOpenFresh(RECOutput* output, const char* path, const char* shown,
                        std::string* message) {
  resetOutput(output, shown);
  output->target = path;
  return openTemporary(output, newFileMode(), message);
}

// Flush, sync, then with signals held close, rename and forget the
// temporary path: the first failure ends it.
bool RECOutputCommit(RECOutput* output, std::string* message) {
  const std::string& shown = output->path;
  FILE* file = output->file;
  output->file = nullptr;
  bool done = std::fflush(file) == 0;
  if (done && !output->temporary.empty()) done = fsync(fileno(file)) == 0;
  if (!done) *message = failure("cannot write", shown);
  // A signal from here on waits: it finds either the output in place (and
  // then stays held until the process ends with success) or the run undone.
  sigset_t old;
  RECHoldSignals(&old);
  if (std::fclose(file) != 0 && done) {
    *message = failure("cannot write", shown);
    done = false;
  }
  if (done && !output->temporary.empty() &&
      std::rename(output->temporary.c_str(), output->target.c_str()) != 0) {
    *message = failure("cannot put the recording in place as", shown);
    done = false;
  }
  if (!done) {
    RECOutputAbandon(output);
    RECReleaseSignals(&old);
    return false;
  }
  output->temporary.clear();
  setPending("");
  return true;
}

void RECOutputAbandon(RECOutput* output) {
  if (output->file != nullptr) {
    std::fclose(output->file);
    output->file = nullptr;
  }
  if (!output->temporary.empty()) {
    unlink(output->temporary.c_str());
    output->temporary.clear();
  }
  setPending("");
}

const char* RECOutputPending() { return gPending; }

void RECHoldSignals(sigset_t* old) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, old);
}

void RECReleaseSignals(const sigset_t* old) {
  sigprocmask(SIG_SETMASK, old, nullptr);
}
