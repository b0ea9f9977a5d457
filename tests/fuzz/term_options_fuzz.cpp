// Fuzz target: asciidemo-term's command line. The input is split at line
// feeds into arguments (empty ones included). Checks the parser's contract:
// status 0 or 2 only; an accepted run has its numbers in range and reads
// the same when written back in the "--opt=N" form; reading is repeatable.
// Rejected lines print one line on standard error each: run with
// -close_fd_mask=2 to keep the log short.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/cli/cli.h"
#include "frontends/loop/pacer.h"
#include "frontends/term/term_program.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kMaxInput = 4096;  // longer lines only cost time

// Reads the words after a program name.
int Parse(const std::vector<std::string>& words, TERMOptions* options) {
  std::vector<const char*> argv = {kTERMCommandLine.name};
  for (const std::string& word : words) argv.push_back(word.c_str());
  return TERMParseOptions(static_cast<int>(argv.size()), argv.data(), options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  if (size == 0) words.clear();

  TERMOptions options;
  const int status = Parse(words, &options);
  fuzz::Require(status == kCLIExitOk || status == kCLIExitUsage, "status");
  TERMOptions again;
  fuzz::Require(Parse(words, &again) == status, "repeatable");
  if (status != kCLIExitOk) return 0;
  fuzz::Require(again.action == options.action, "repeatable action");
  if (options.action != CLIAction::kRun) return 0;

  fuzz::Require(options.fps >= kPACEUnpaced && options.fps <= kTERMMaxFps,
                "rate in range");
  fuzz::Require(options.frames >= kTERMNoFrameLimit, "frame limit in range");
  fuzz::Require(again.fps == options.fps && again.frames == options.frames,
                "repeatable numbers");
  const std::vector<std::string> written = {
      "--fps=" + std::to_string(options.fps),
      "--frames=" + std::to_string(options.frames)};
  fuzz::Require(Parse(written, &again) == kCLIExitOk &&
                    again.action == CLIAction::kRun &&
                    again.fps == options.fps && again.frames == options.frames,
                "written back reads the same");
  return 0;
}
