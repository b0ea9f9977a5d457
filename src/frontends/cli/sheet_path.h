// sheet path — where our programs find the font sheet when not told: in the
// working folder, else the one installed beside the program, so that an
// installed program works from any folder. No switches. Depends on the C
// library and Linux's /proc.
#pragma once

#include <string>

// The installed sheet's folder, relative to the program's own folder.
constexpr const char* kCLIInstalledSheetFolder = "/../share/asciidemo/";

// The font sheet to read: requested when not null; else name when it exists
// in the working folder (or the executable is unknown); else the sheet
// installed beside the program,
// <executable's folder>/../share/asciidemo/<name>.
std::string CLIFontSheetPath(const char* requested, const char* name,
                             const std::string& executable);

// This process's executable (/proc/self/exe); empty when unknown.
std::string CLIExecutablePath();
