// serve log — asciidemo-serve's log: whole lines on standard error,
// written without ever waiting, so that a log nobody reads (a full pipe, a
// stopped terminal, a lagging journal) cannot hold up the event loop.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t, uint64_t
#include <string>

constexpr size_t kSERVELogLineBytes = 512;  // longest line written, its
                                            // new line included; longer
                                            // ones are cut

// How the log writes.
enum class SERVELogWay : uint8_t {
  kWrite,  // write(): a regular file, or a description of its own
  kSend,   // send() that does not wait: a socket
  kPoll,   // write() when poll says there is room
};

// A line the log cannot take at once is dropped and counted; once it takes
// lines again, one line says how many were dropped, before the next.
// Standard error is shared with whoever started the program, so its
// O_NONBLOCK flag is never changed: a pipe, a terminal or another device is
// written through a second open file description of it (opened through
// /proc/self/fd) that does not wait; a socket (the journal's) with sends
// that do not wait; a regular file as it is (it takes what it is given, or
// fails); and where no second description can be had, only when poll says
// there is room. A line taken in part (a terminal's output buffer, a full
// disk) is finished before any other line, so lines never mix.
//
// The log.
struct SERVELog {
  int fd;            // where lines go; -1: nowhere
  bool owned;        // fd is the log's own description, closed with it
  SERVELogWay way;
  const char* name;  // the program's, before the log's own line (borrowed)
  std::string rest;  // the end of a line taken in part, written first
  uint64_t dropped;  // lines dropped since the last one written whole
  uint64_t droppedTotal;  // lines dropped since it opened
};

// Opens the log on the descriptor (standard error), which it leaves as it
// is; name begins the line that counts dropped lines.
void SERVELogOpen(SERVELog* log, int fd, const char* name);

// Writes the text and a new line, at once or not at all (then counted as
// dropped); what the log takes in part is finished by later calls. Cut to
// kSERVELogLineBytes.
void SERVELogLine(SERVELog* log, const char* text);

// Writes what waits: the end of a line taken in part, then the count of
// dropped lines, as far as the log takes them now.
void SERVELogFlush(SERVELog* log);

// Closes the log's own description, if any. Safe on a log closed already.
void SERVELogClose(SERVELog* log);
