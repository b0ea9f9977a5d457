// font sheet — the font sheet of every program that takes --font (the
// player and the recorder): where it is looked up when not named (the
// working folder, else the sheet installed beside the program, so that an
// installed program works from any folder), and loading it so that no
// hostile file can hang or swamp the program.
//
// A sheet is loaded only from a regular file: a pipe or a device would be
// read for ever (or block the open itself). The file is opened so that
// neither blocks, and the kind is judged on the open descriptor, so the
// name cannot be swapped between the check and the reading. Its PNM header
// must not promise more pixels than the rest of the file can hold: a short
// file would otherwise cost its header's whole picture in memory and time.
// The image is then read from the same open stream, with the modules'
// error reports silenced (the program says what went wrong in its own
// words, and standard output may carry a recording). Every refusal is one
// line naming the file, for the program's "name: line" on standard error.
//
// One switch, ASCIIDEMO_SHEET_FROM_BIN, the installed sheet's folder seen
// from the program's, which the build always defines.
#pragma once

#include <string>

#include "img/img.h"

// The installed sheet's folder, relative to the program's own folder:
// ../share/asciidemo, or ../share/games/asciidemo from /usr/games in the
// Debian package (chosen by the build from the installation's folders).
constexpr const char* kSHEETInstalledFolder = "/" ASCIIDEMO_SHEET_FROM_BIN "/";

// Where a program's font sheet comes from.
struct SHEETSource {
  std::string path;  // the file to read, as the user or the lookup gave it
  const char* name;  // the sheet's file name looked for (static text)
  bool installed;    // the installed sheet, taken because the working
                     // folder has none
};

// The font sheet to read: requested when not null; else name when it exists
// in the working folder (or the executable is unknown); else the sheet
// installed beside the program, <executable's folder>kSHEETInstalledFolder
// <name>.
SHEETSource SHEETFind(const char* requested, const char* name,
                      const std::string& executable);

// This process's executable (/proc/self/exe); empty when unknown.
std::string SHEETExecutablePath();

// Reads the sheet: a new image owned by the caller, or null with *message
// set to one line naming the file, when it cannot be opened (with the
// system's reason; for the installed sheet, also that the working folder
// has none), is not a regular file, is not a PNM image, has a header that
// promises more pixels than the file holds, or cannot be read into an
// image (no pixels, more than kIMGMaxReadPixels, out of memory). Nothing
// reaches standard output: the image module's reports are dropped while it
// reads, and the sink found before is put back.
IMG* SHEETLoad(const SHEETSource& source, std::string* message);
