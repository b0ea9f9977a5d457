// demo cli — what the command-line front ends (the terminal program and the
// recorder) share: whole-number options and the one-line messages and exit
// statuses of the usual conventions. The SDL programs read no command line.
// No switches; depends on nothing but the standard library.
#pragma once

#include <cstdint>  // int32_t

// Exit statuses of the front ends.
constexpr int kDEMOExitOk = 0;       // finished, or --help / --version
constexpr int kDEMOExitFailure = 1;  // could not do what was asked
constexpr int kDEMOExitUsage = 2;    // the command line is wrong

// The project's version, as the front ends print it with --version.
extern const char kDEMOVersion[];

// Reads text as a whole decimal number from low to high (an optional '+' or
// '-', then digits only); true and *value set when it is one, false with
// *value untouched for anything else (empty, other characters, out of range,
// null text).
bool DEMOParseNumber(const char* text, int32_t low, int32_t high,
                     int32_t* value);

// Prints the one line "<program>: <message>; see '<program> --help'" on
// standard error and returns kDEMOExitUsage. The message is a printf format.
int DEMOUsageError(const char* program, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints "<program>: <message>" on standard error and returns
// kDEMOExitFailure. The message is a printf format.
int DEMOFailure(const char* program, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
