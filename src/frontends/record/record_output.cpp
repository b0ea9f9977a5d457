// record output — the file the recorder writes its GIF to. A regular file
// (or none yet) is written under a temporary name in its folder and renamed
// into place when complete; anything else that exists (a pipe, a terminal,
// a device such as /dev/full) is written directly and never replaced, moved
// or removed. No switches; depends on the C library and POSIX.
#include <sys/stat.h>  // stat, lstat, fchmod, umask
#include <unistd.h>    // fsync, unlink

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

// Opens the existing non-regular file as it is.
bool openDirect(RECOutput* output, std::string* message) {
  output->file = std::fopen(output->path.c_str(), "wb");
  if (output->file == nullptr) {
    *message = failure("cannot write", output->path);
    return false;
  }
  return true;
}

}  // namespace

// Direct for existing non-regular files; a temporary file otherwise.
bool RECOutputOpen(RECOutput* output, const char* path, std::string* message) {
  output->file = nullptr;
  output->path = path;
  output->target.clear();
  output->temporary.clear();

  struct stat info = {};
  mode_t mode = 0;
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
  } else if (errno == ENOENT) {
    // A link to nothing yet is written through, never replaced.
    if (lstat(path, &info) == 0) return openDirect(output, message);
    output->target = path;
    mode = newFileMode();
  } else {
    *message = failure("cannot write", output->path);
    return false;
  }

  const std::string pattern = output->target + kTemporarySuffix;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *message = failure("cannot create a file beside", output->path);
    return false;
  }
  output->temporary = name.data();
  setPending(output->temporary);
  if (fchmod(fd, mode) != 0 || (output->file = fdopen(fd, "wb")) == nullptr) {
    *message = failure("cannot write", output->temporary);
    close(fd);
    RECOutputAbandon(output);
    return false;
  }
  return true;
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
