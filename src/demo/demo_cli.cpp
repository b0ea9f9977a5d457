// demo cli — whole-number options and the front ends' error lines.
// No switches; depends on the standard library only.
#include "demo/demo_cli.h"

#include <cerrno>   // errno of strtoll
#include <cstdarg>  // va_list
#include <cstdio>   // fprintf
#include <cstdlib>  // strtoll

#ifndef ASCIIDEMO_VERSION
#error "ASCIIDEMO_VERSION comes from the build (project version)"
#endif

const char kDEMOVersion[] = ASCIIDEMO_VERSION;

namespace {

constexpr int kDecimal = 10;  // base of option numbers

// Prints "<program>: " and the formatted message, without a line feed.
void printMessage(const char* program, const char* format, va_list args) {
  std::fprintf(stderr, "%s: ", program);
  std::vfprintf(stderr, format, args);
}

}  // namespace

// Digits only after an optional sign, the whole text, within the range.
bool DEMOParseNumber(const char* text, int32_t low, int32_t high,
                     int32_t* value) {
  if (text == nullptr || value == nullptr) return false;
  const char* digits = text;
  if (*digits == '+' || *digits == '-') ++digits;
  if (*digits < '0' || *digits > '9') return false;  // empty, space, letter
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(text, &end, kDecimal);
  if (errno != 0 || *end != '\0') return false;
  if (number < low || number > high) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

// The message, then where to look for the usage.
int DEMOUsageError(const char* program, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printMessage(program, format, args);
  va_end(args);
  std::fprintf(stderr, "; see '%s --help'\n", program);
  return kDEMOExitUsage;
}

// The message alone.
int DEMOFailure(const char* program, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printMessage(program, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  return kDEMOExitFailure;
}
