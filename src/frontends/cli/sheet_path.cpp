// sheet path — the font sheet's lookup (see sheet_path.h). No switches.
// Depends on the C library and Linux's /proc.
#include "frontends/cli/sheet_path.h"

#include <unistd.h>  // access, readlink

#include <string>

namespace {

constexpr const char* kSelfExecutable = "/proc/self/exe";
constexpr size_t kPathBytes = 4096;  // longest executable path read

}  // namespace

// Requested, else the working folder's, else the installed one.
std::string CLIFontSheetPath(const char* requested, const char* name,
                             const std::string& executable) {
  if (requested != nullptr) return requested;
  if (access(name, F_OK) == 0 || executable.empty()) return name;
  const size_t slash = executable.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : executable.substr(0, slash);
  return folder + kCLIInstalledSheetFolder + name;
}

// The link target of /proc/self/exe.
std::string CLIExecutablePath() {
  char path[kPathBytes];
  const ssize_t length = readlink(kSelfExecutable, path, sizeof path);
  if (length <= 0 || size_t(length) >= sizeof path) return "";
  return std::string(path, size_t(length));
}
