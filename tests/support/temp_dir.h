// Test support: a temporary directory of one's own and the files in it.
//
// The directory is made fresh with mkdtemp under $TMPDIR (or /tmp when that
// is unset), so no name is fixed and no two running tests meet. When the
// object goes, it removes the files named through File() that are regular
// files and the pipes it made through Fifo() that are still pipes, then the
// folders it made through Folder() and the directory itself, each if that
// left it empty; nothing else is ever removed. A directory made with
// kRemoveAll is instead one a program under test writes into as it likes:
// everything in it is removed, whoever made it, except devices, never
// following a link or crossing into another file system.
#pragma once

#include <dirent.h>    // opendir: the names in a folder
#include <ftw.h>       // nftw: removing everything in the directory
#include <sys/stat.h>  // lstat: only regular files are removed; mkdir, mkfifo
#include <unistd.h>    // rmdir, unlink

#include <algorithm>  // sort
#include <cstdlib>    // getenv, mkdtemp
#include <string>
#include <vector>

class TempDir {
 public:
  // What goes with the directory.
  enum Removal {
    kRemoveNamed,  // what was named or made through this object
    kRemoveAll,    // everything in it but devices
  };

  explicit TempDir(Removal removal = kRemoveNamed) : removal_(removal) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0'
                                          ? base
                                          : "/tmp") +
                          "/asciidemo-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }

  ~TempDir() {
    if (path_.empty()) return;
    if (removal_ == kRemoveAll) {
      nftw(path_.c_str(), RemoveEntry, kOpenFolders,
           FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
      return;
    }
    for (const std::string& file : files_) {
      struct stat status;
      if (lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        unlink(file.c_str());
      }
    }
    for (const std::string& fifo : fifos_) {
      struct stat status;
      if (lstat(fifo.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
        unlink(fifo.c_str());
      }
    }
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
      rmdir(folder->c_str());
    }
    rmdir(path_.c_str());
  }

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's path; empty when it could not be made.
  const std::string& path() const { return path_; }

  // The path of a name in the directory (it may hold subdirectories),
  // without noting it for removal.
  std::string Path(const std::string& name) const {
    return path_ + "/" + name;
  }

  // The names in the directory, or in a folder of it, sorted, without "."
  // and ".."; empty when it cannot be read.
  std::vector<std::string> Entries(const std::string& folder = "") const {
    std::vector<std::string> names;
    const std::string listed = folder.empty() ? path_ : Path(folder);
    if (DIR* dir = opendir(listed.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The path of the named file in the directory (the name may hold
  // subdirectories), removed with the directory when it is a regular file.
  std::string File(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }

  // Makes the named folder in the directory (its parent must exist) and
  // returns its path; removed with the directory once empty.
  std::string Folder(const std::string& name) {
    folders_.push_back(path_ + "/" + name);
    mkdir(folders_.back().c_str(), 0700);
    return folders_.back();
  }

  // Makes a named pipe (FIFO) of that name in the directory and returns
  // its path; removed with the directory while it is still a pipe.
  std::string Fifo(const std::string& name) {
    fifos_.push_back(path_ + "/" + name);
    mkfifo(fifos_.back().c_str(), 0600);
    return fifos_.back();
  }

 private:
  static constexpr int kOpenFolders = 16;  // nftw's open folders at most

  // Removes one entry of a kRemoveAll directory, folders after what they
  // hold; devices stay (and so the folders that hold them).
  static int RemoveEntry(const char* path, const struct stat* status,
                         int kind, FTW*) {
    if (kind == FTW_NS) return 0;  // nothing known of it: left alone
    if (kind == FTW_DP) {
      rmdir(path);
    } else if (S_ISREG(status->st_mode) || S_ISLNK(status->st_mode) ||
               S_ISFIFO(status->st_mode) || S_ISSOCK(status->st_mode)) {
      unlink(path);
    }
    return 0;
  }

  Removal removal_;                   // what goes with the directory
  std::string path_;                  // the directory, made by this object
  std::vector<std::string> files_;    // files named through File()
  std::vector<std::string> folders_;  // folders made through Folder()
  std::vector<std::string> fifos_;    // pipes made through Fifo()
};
