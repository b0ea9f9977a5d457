// record output — the file the recorder writes to, only put in place once
// complete. No switches. Depends on the C library and POSIX.
#pragma once

#include <cstdio>  // FILE
#include <string>

// The file a GIF is written to. An output that exists and is not a regular
// file (a pipe, a device, /dev/stdout on a terminal) is written directly;
// otherwise the bytes go to a temporary file in the same folder, renamed
// over the output once complete, so an existing file is never left
// half-written.
struct RECOutput {
  FILE* file;             // the stream to write, null when not open
  std::string path;       // the output as given, for messages
  std::string target;     // the regular file the temporary file replaces
                          // (links followed); empty when direct
  std::string temporary;  // the temporary file's path; empty when direct
};

// Opens the output. False with message filled in (file untouched) when it
// cannot be opened.
bool RECOutputOpen(RECOutput* output, const char* path, std::string* message);

// Flushes and closes the stream and, for a temporary file, moves it into
// place. False with message filled in, and the temporary file removed, when
// any step fails.
bool RECOutputCommit(RECOutput* output, std::string* message);

// Closes the stream and removes the temporary file, if any.
void RECOutputAbandon(RECOutput* output);

// The temporary file being written, for removal from a signal handler;
// empty (a zero first byte) when there is none.
const char* RECOutputPending();
