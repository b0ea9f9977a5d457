// record output — the files the recorder writes: its GIF and its PPM
// frames. A regular file (or none yet, also behind a link to nothing) is
// written under a temporary name in its folder and renamed into place when
// complete; anything else that exists (a pipe, a device such as /dev/full)
// is written directly and never replaced, moved or removed, and a terminal
// is refused. A fresh output is always a new temporary file renamed over
// its name, which replaces a link there instead of writing through it.
// No switches; depends on the C library and POSIX.
#include <fcntl.h>     // open
#include <signal.h>    // sigprocmask
#include <sys/stat.h>  // stat, lstat, fchmod, umask
#include <unistd.h>    // fsync, unlink, readlink, isatty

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

// Opens the existing non-regular file as it is; a terminal is refused
// before anything is written to it.
bool openDirect(RECOutput* output, std::string* message) {
  const int fd = open(output->path.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) {
    *message = failure("cannot write", output->path);
    return false;
  }
  if (isatty(fd) == 1) {
    close(fd);
    *message = "refusing to write a recording to the terminal '" +
               output->path + "'; give a file or a pipe";
    return false;
  }
  output->file = fdopen(fd, "wb");
  if (output->file == nullptr) {
    *message = failure("cannot write", output->path);
    close(fd);
    return false;
  }
  return true;
}

// The path that a chain of links starting at path ends in, when that end
// does not exist; false with errno set (ELOOP for too many links).
bool danglingEnd(const std::string& path, std::string* end) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    char text[kLinkBytes];
    const ssize_t length = readlink(current.c_str(), text, sizeof text);
    if (length < 0) {
      if (errno != EINVAL && errno != ENOENT) return false;
      *end = current;  // not a link: the missing file itself
      return true;
    }
    if (size_t(length) >= sizeof text) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string next(text, size_t(length));
    const size_t slash = current.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) {
      next = current.substr(0, slash + 1) + next;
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

// Direct for existing non-regular files; a temporary file otherwise.
bool RECOutputOpen(RECOutput* output, const char* path, std::string* message) {
  resetOutput(output, path);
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

// Always a new temporary file beside the path, renamed over it.
bool RECOutputOpenFresh(RECOutput* output, const char* path, const char* shown,
                        std::string* message) {
  resetOutput(output, shown);
  output->target = path;
  return openTemporary(output, newFileMode(), message);
}

// Flush, sync, close, rename: the first failure ends it.
bool RECOutputCommit(RECOutput* output, std::string* message) {
  const std::string& shown = output->path;
  FILE* file = output->file;
  output->file = nullptr;
  bool done = std::fflush(file) == 0;
  if (done && !output->temporary.empty()) done = fsync(fileno(file)) == 0;
  if (!done) *message = failure("cannot write", shown);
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
    return false;
  }
  output->temporary.clear();
  setPending("");
  return true;
}

// Close, then remove what this program created.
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

// The recorded temporary path.
const char* RECOutputPending() { return gPending; }

// Every signal blocked, the mask before kept.
void RECHoldSignals(sigset_t* old) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, old);
}

// The mask kept by RECHoldSignals back in force.
void RECReleaseSignals(const sigset_t* old) {
  sigprocmask(SIG_SETMASK, old, nullptr);
}
