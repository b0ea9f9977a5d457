// record frames — a run's PPM frames, staged and moved into place together.
#include <dirent.h>    // opendir, readdir
#include <sys/stat.h>  // mkdir, lstat
#include <unistd.h>    // rmdir, unlink

#include <cerrno>
#include <csignal>  // sig_atomic_t
#include <cstdio>   // snprintf, rename, ftello
#include <cstdlib>  // mkdtemp
#include <cstring>  // strerror, memcpy, strlen, strncmp, strcmp
#include <string>
#include <vector>

#include "frontends/record/record_frames.h"
#include "frontends/record/record_output.h"

namespace {

constexpr const char* kFramePrefix = "frame-";
constexpr const char* kFrameSuffix = ".ppm";
constexpr const char* kFrameName = "%s/frame-%05d.ppm";  // folder, index
constexpr int kFrameDigits = 5;     // at least, with leading zeros
constexpr int kMaxFrameDigits = 9;  // below INT32_MAX
constexpr const char* kStagingName = "/.asciidemo-record-XXXXXX";
constexpr const char* kAsideName = "/earlier";  // the earlier frames, aside
constexpr mode_t kNewFolderMode = 0777;         // before the umask
constexpr mode_t kAsideMode = 0700;
constexpr size_t kPathBytes = 4096;  // longest path a handler removes
constexpr int kDecimal = 10;

// Renames to make, each pair's first path to its second.
using Moves = std::vector<std::pair<std::string, std::string>>;

// What a signal handler removes: the private folder, its frames 0 ..
// gStagedCount-1, and the frame folder when gMadeFolder. Empty paths when
// nothing is pending.
char gStaging[kPathBytes];
char gFolder[kPathBytes];
volatile sig_atomic_t gStagedCount = 0;
volatile sig_atomic_t gMadeFolder = 0;

// Copies text into a fixed buffer; an empty buffer when it does not fit.
void keepPath(char* buffer, const std::string& text) {
  const size_t length = text.size() < kPathBytes ? text.size() : 0;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// Makes the handler's copy of the frames' state agree with *frames.
void keepPending(const RECFrames& frames) {
  gStagedCount = 0;
  keepPath(gStaging, frames.staging);
  keepPath(gFolder, frames.folder);
  gMadeFolder = frames.madeFolder ? 1 : 0;
  gStagedCount = frames.count;
}

// "what 'path': reason" from errno.
std::string failure(const char* what, const std::string& path) {
  return std::string(what) + " '" + path + "': " + std::strerror(errno);
}

// Writes folder/frame-NNNNN.ppm into buffer with signal-safe calls only;
// false when it does not fit.
bool pendingFrameName(const char* folder, int32_t index, char* buffer) {
  char digits[kMaxFrameDigits + 1];
  int count = 0;
  for (int32_t rest = index; count < kFrameDigits || rest > 0;
       rest /= kDecimal) {
    digits[count++] = char('0' + rest % kDecimal);
  }
  const size_t folderLength = std::strlen(folder);
  const size_t prefixLength = std::strlen(kFramePrefix);
  const size_t suffixLength = std::strlen(kFrameSuffix);
  if (folderLength + 1 + prefixLength + size_t(count) + suffixLength >=
      kPathBytes) {
    return false;
  }
  char* at = buffer;
  std::memcpy(at, folder, folderLength);
  at += folderLength;
  *at++ = '/';
  std::memcpy(at, kFramePrefix, prefixLength);
  at += prefixLength;
  while (count > 0) *at++ = digits[--count];
  std::memcpy(at, kFrameSuffix, suffixLength + 1);
  return true;
}

// The names in the folder that stand for frames; false with errno set
// when it cannot be read.
bool framesIn(const std::string& folder, std::vector<std::string>* names) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (RECFrameIndex(entry->d_name) >= 0) names->push_back(entry->d_name);
  }
  const int error = errno;
  closedir(dir);
  errno = error;
  return error == 0;
}

// Renames each pair's first path to its second, in order; on a failure
// the ones done are renamed back and *message says why.
bool moveAll(const Moves& moves, const char* what, std::string* message) {
  for (size_t i = 0; i < moves.size(); ++i) {
    if (std::rename(moves[i].first.c_str(), moves[i].second.c_str()) == 0) {
      continue;
    }
    *message = failure(what, moves[i].second);
    while (i > 0) {
      --i;
      std::rename(moves[i].second.c_str(), moves[i].first.c_str());
    }
    return false;
  }
  return true;
}

// The pairs reversed, for undoing moveAll.
Moves reversed(const Moves& moves) {
  Moves back;
  for (const auto& move : moves) back.emplace_back(move.second, move.first);
  return back;
}

// Nothing of the run left to remove, for the handler too.
void forgetRun(RECFrames* frames) {
  frames->staging.clear();
  frames->madeFolder = false;
  frames->count = 0;
  keepPending(*frames);
}

// The names of the frames in the folder, each a file or a link that can
// be moved aside; false with *message saying why not.
bool earlierFrames(const std::string& folder, std::vector<std::string>* names,
                   std::string* message) {
  if (!framesIn(folder, names)) {
    *message = failure("cannot read the folder", folder);
    return false;
  }
  for (const std::string& name : *names) {
    const std::string path = folder + "/" + name;
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0) {
      *message = failure("cannot put the frames in place of", path);
      return false;
    }
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
      *message = "cannot put the frames in place: '" + path + "' is not a file";
      return false;
    }
  }
  return true;
}

// The earlier frames into the aside folder, then the run's frames into the
// frame folder, then the earlier ones removed; on a failure every frame
// goes back where it was and *message says why.
bool swapFrames(const RECFrames& frames, const std::vector<std::string>& earlier,
                const std::string& aside, std::string* message) {
  Moves toAside;
  for (const std::string& name : earlier) {
    toAside.emplace_back(frames.folder + "/" + name, aside + "/" + name);
  }
  Moves toPlace;
  for (int32_t i = 0; i < frames.count; ++i) {
    toPlace.emplace_back(RECFrameName(frames.staging, i),
                         RECFrameName(frames.folder, i));
  }
  if (!moveAll(toAside, "cannot move aside", message)) return false;
  if (!moveAll(toPlace, "cannot put the frame in place as", message)) {
    moveAll(reversed(toAside), "cannot move back", message);
    return false;
  }
  for (const auto& move : toAside) unlink(move.second.c_str());
  return true;
}

// swapFrames through an aside folder in the private folder, removed after.
bool replaceFrames(const RECFrames& frames,
                   const std::vector<std::string>& earlier,
                   std::string* message) {
  const std::string aside = frames.staging + kAsideName;
  if (mkdir(aside.c_str(), kAsideMode) != 0) {
    *message = failure("cannot write in the folder", frames.folder);
    return false;
  }
  const bool swapped = swapFrames(frames, earlier, aside, message);
  rmdir(aside.c_str());
  return swapped;
}

}  // namespace

// ---- Names -------------------------------------------------------------------

std::string RECFrameName(const std::string& folder, int32_t index) {
  const int length =
      std::snprintf(nullptr, 0, kFrameName, folder.c_str(), index);
  std::string name(size_t(length) + 1, '\0');
  std::snprintf(&name[0], name.size(), kFrameName, folder.c_str(), index);
  name.resize(size_t(length));
  return name;
}

// "frame-", at least five digits (no leading zero beyond five), ".ppm".
int32_t RECFrameIndex(const char* name) {
  const size_t prefixLength = std::strlen(kFramePrefix);
  if (std::strncmp(name, kFramePrefix, prefixLength) != 0) return -1;
  const char* digits = name + prefixLength;
  size_t count = 0;
  int32_t index = 0;
  while (digits[count] >= '0' && digits[count] <= '9') {
    if (count == size_t(kMaxFrameDigits)) return -1;
    index = index * kDecimal + (digits[count] - '0');
    ++count;
  }
  if (count < size_t(kFrameDigits)) return -1;
  if (count > size_t(kFrameDigits) && digits[0] == '0') return -1;
  if (std::strcmp(digits + count, kFrameSuffix) != 0) return -1;
  return index;
}

// ---- A run's frames ----------------------------------------------------------

// Each folder is made and recorded for the signal handler in one step.
bool RECFramesOpen(RECFrames* frames, const char* folder,
                   std::string* message) {
  frames->folder = folder;
  frames->staging.clear();
  frames->madeFolder = false;
  frames->count = 0;
  sigset_t old;
  RECHoldSignals(&old);
  struct stat info = {};
  bool done = true;
  if (stat(folder, &info) != 0) {
    done = mkdir(folder, kNewFolderMode) == 0;
    if (!done) *message = failure("cannot make the folder", frames->folder);
    frames->madeFolder = done;
  } else if (!S_ISDIR(info.st_mode)) {
    *message = "'" + frames->folder + "' is not a folder";
    done = false;
  }
  std::string pattern = frames->folder + kStagingName;
  if (done && mkdtemp(&pattern[0]) == nullptr) {
    *message = failure("cannot write in the folder", frames->folder);
    done = false;
  }
  if (done) frames->staging = pattern;
  keepPending(*frames);
  RECReleaseSignals(&old);
  if (!done) RECFramesAbandon(frames);
  return done;
}

bool RECFramesPut(RECFrames* frames, const IMG* image, int64_t* bytes,
                  std::string* message) {
  const std::string staged = RECFrameName(frames->staging, frames->count);
  const std::string shown = RECFrameName(frames->folder, frames->count);
  RECOutput output = {};
  if (!RECOutputOpenFresh(&output, staged.c_str(), shown.c_str(), message)) {
    return false;
  }
  if (!IMGWritePNM(image, output.file)) {
    *message = failure("cannot write", shown);
    RECOutputAbandon(&output);
    return false;
  }
  const off_t size = ftello(output.file);
  // Held back so a handler never misses a frame already in place.
  sigset_t old;
  RECHoldSignals(&old);
  const bool committed = RECOutputCommit(&output, message);
  if (committed) {
    *bytes += size;
    ++frames->count;
    gStagedCount = frames->count;
  }
  RECReleaseSignals(&old);
  return committed;
}

// All with signals held: a signal that comes meanwhile finds either every
// frame in place or the folder as it was, never a mixture.
bool RECFramesCommit(RECFrames* frames, std::string* message) {
  sigset_t old;
  RECHoldSignals(&old);
  std::vector<std::string> earlier;
  const bool done = earlierFrames(frames->folder, &earlier, message) &&
                    replaceFrames(*frames, earlier, message);
  if (!done) {
    RECFramesAbandon(frames);
    RECReleaseSignals(&old);
    return false;
  }
  rmdir(frames->staging.c_str());
  forgetRun(frames);
  // The frames are in place: a signal that came meanwhile stays held.
  return true;
}

void RECFramesAbandon(RECFrames* frames) {
  if (!frames->staging.empty()) {
    for (int32_t i = 0; i < frames->count; ++i) {
      unlink(RECFrameName(frames->staging, i).c_str());
    }
    rmdir(frames->staging.c_str());
  }
  if (frames->madeFolder) rmdir(frames->folder.c_str());
  forgetRun(frames);
}

// From the fixed buffers, which keepPending fills in.
void RECFramesRemovePending() {
  if (gStaging[0] != '\0') {
    char name[kPathBytes];
    for (int32_t i = 0; i < gStagedCount; ++i) {
      if (pendingFrameName(gStaging, i, name)) unlink(name);
    }
    rmdir(gStaging);
  }
  if (gMadeFolder != 0) rmdir(gFolder);
}
