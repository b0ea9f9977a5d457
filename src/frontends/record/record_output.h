// record output — the files the recorder writes, only put in place once
// complete, and what its signal handler must remove.
#pragma once

#include <csignal>  // sigset_t
#include <cstdio>   // FILE
#include <string>

// A file the recorder writes. A name for one of the process's open
// descriptors ("-" and the file standard output stands in for standard
// output; /dev/stdout, /dev/fd/N, /proc/self/fd/N and links to them for
// theirs) is written through that descriptor at its position, honouring
// its O_APPEND, never truncated or replaced. An output that exists and is
// not a regular file (a pipe, a device) is written directly, a terminal
// refused; otherwise the bytes go to a temporary file in the same folder,
// renamed over the output once complete, so an existing file is never left
// half-written. A link to an existing file keeps pointing to it and the
// file is replaced; a link to nothing gets the file it names made.
struct RECOutput {
  FILE* file;             // the stream to write, null when not open
  std::string path;       // the output as given, for messages
  std::string target;     // what the temporary file is renamed to (links
                          // followed, except by RECOutputOpenFresh);
                          // empty when direct
  std::string temporary;  // the temporary file's path; empty when direct
};

// Opens the output. False with message filled in (file untouched) when it
// cannot be opened or is a terminal.
bool RECOutputOpen(RECOutput* output, const char* path, std::string* message);

// Opens a new temporary file beside path whatever path is now; the commit
// renames it over path, replacing a file or a link there (never writing
// through a link). Messages name the file shown. False with message filled
// in when it cannot be made.
bool RECOutputOpenFresh(RECOutput* output, const char* path, const char* shown,
                        std::string* message);

// Flushes and closes the stream and, for a temporary file, moves it into
// place. False with message filled in, the temporary file removed and the
// signals as before, when any step fails. True with every signal held back
// (RECHoldSignals) from before the close on: the output is in place, so a
// signal must not end the process as if it were not; the caller ends the
// process with success, or lets the signals through with RECReleaseSignals
// and a mask it kept before the call.
bool RECOutputCommit(RECOutput* output, std::string* message);

// Closes the stream and removes the temporary file, if any.
void RECOutputAbandon(RECOutput* output);

// The temporary file being written, for removal from a signal handler;
// empty (a zero first byte) when there is none.
const char* RECOutputPending();

// Holds back every signal while a file is made and recorded for the signal
// handler in one step; the mask before is kept in *old.
void RECHoldSignals(sigset_t* old);

// Lets the signals held back by RECHoldSignals through again.
void RECReleaseSignals(const sigset_t* old);
