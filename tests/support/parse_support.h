// Test support for the command-line readers: a reader run on a test's
// words, after a program name as argv has it.
#pragma once

#include <vector>

// Runs parse(argc, argv, result) on argv = {program, words...}; returns
// its status.
template <typename Parse, typename Result>
int ParseWords(Parse parse, const char* program,
               const std::vector<const char*>& words, Result* result) {
  std::vector<const char*> argv = {program};
  argv.insert(argv.end(), words.begin(), words.end());
  return parse(static_cast<int>(argv.size()), argv.data(), result);
}
