// util — text measures, whole-file reading and writing, checked allocation,
// the integer helpers the drawing modules share, and the report sink every
// module's error report leaves the library through. No switches.
//
// Texts are zero-terminated byte strings whose lines are separated by line
// feeds (byte 10) only. Files are opened untranslated ("rb", "wb"), so every
// byte passes unchanged. No operation here reports errors; failures give the
// neutral results stated below.
//
// Preconditions, the caller's duty: texts are non-null and zero-terminated;
// file names are non-null (an empty name is a file that cannot be opened).
// NUMFloorDiv needs a positive divisor. No operation tests these.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t, int64_t, INT32_MIN, INT32_MAX

// The byte that ends a line of a text (and of every text the programs
// write or read).
constexpr char kSTRLineFeed = '\n';

// Number of bytes before the terminating zero (INT32_MAX for longer texts).
int32_t STRLength(const char* text);

// Number of lines: the number of line feeds plus one.
int32_t STRLineCount(const char* text);

// Length of the longest line in bytes, line feeds not counted.
int32_t STRLongestLine(const char* text);

// Size of the named file in bytes; -1 when it cannot be opened or measured,
// or when it holds 2 GiB or more.
int32_t FILSize(const char* fileName);

// Whole file in a new zero-filled buffer of size + 1 bytes (the last one
// zero), owned by the caller, who releases it with free(). Null when the file
// cannot be opened or measured, or when the buffer cannot be allocated.
char* FILRead(const char* fileName);

// Makes the named file hold exactly the bytes of the text (its terminating
// zero is not written). Writes nothing when the file cannot be opened.
void FILWrite(const char* text, const char* fileName);

// Zero-filled array of count elements of size bytes each, released with
// free(). Null when count is negative, when count × size does not fit in
// size_t, or when memory runs out. An array of zero elements is a valid,
// non-null pointer to no usable bytes.
void* MEMAlloc(int64_t count, size_t size);

// Test hook: lets the next `successes` calls of MEMAlloc succeed and makes
// every later call fail as if memory had run out; a negative value turns
// the injected failures off again (the default).
void MEMFailAfter(int32_t successes);

// ---- Error reports ------------------------------------------------------
//
// The image, font and display modules each have one fixed report line behind
// a compile-time switch of their own ("IMG error\n" on, "FONT Error.\n" and
// "SDLDPY error\n" off). The switch decides whether a report is made; the
// sink decides only where it goes: standard output by default, a function of
// the program's, or nowhere (kERRDropSink). The keyboard's trace is not a
// report and does not go through the sink. The sink is module state of a
// single-threaded library: set it from the thread that calls the modules.

// Where the modules' error reports go.
struct ERRSink {
  void (*receive)(void* context, const char* line);  // gets each report's
                                                     // line, line feed
                                                     // included; null: the
                                                     // default print
  void* context;  // handed to receive unchanged (borrowed, never owned)
};

// The default: every report printed on standard output with printf.
constexpr ERRSink kERRPrintSink = {nullptr, nullptr};

// A receiver that drops every report.
void ERRDrop(void* context, const char* line);

// The ready-made sink that silences every module's reports.
constexpr ERRSink kERRDropSink = {ERRDrop, nullptr};

// Sends every later report to the sink (kERRPrintSink, or any sink whose
// receive is null, restores the default) and returns the sink it replaces,
// so a caller can put that one back.
ERRSink ERRSetSink(ERRSink sink);

// One error report: the line (one fixed line ending in a line feed) to the
// installed sink, or printed on standard output when none is installed.
void ERRReport(const char* line);

// ---- Integer helpers (inline: they sit in per-pixel and per-cell loops) --

// The value brought into low .. high (low <= high).
constexpr int64_t NUMClamp(int64_t value, int64_t low, int64_t high) {
  return value < low ? low : value > high ? high : value;
}

// The value clamped to the signed 32-bit range. Used for positions: one
// beyond the range lies outside every canvas and image, and so does the
// clamped one, so drawing there changes nothing either way.
constexpr int32_t NUMClamp32(int64_t value) {
  return static_cast<int32_t>(NUMClamp(value, INT32_MIN, INT32_MAX));
}

// value / divisor rounded toward minus infinity, for a divisor above 0; for
// a power of two it is the arithmetic shift right, written without shifting
// a negative value.
constexpr int64_t NUMFloorDiv(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return value % divisor < 0 ? quotient - 1 : quotient;
}
