// Fuzz target: the recorder's command line. The input is split into argv
// words at line feeds and zero bytes. Checks that an accepted command line
// has every field in its range, exactly one destination (a GIF, a cast, a
// PPM folder or the PPM stream, "-") and texts taken from the words; that a refused one has the
// usage status (its one line goes to standard error: run with
// -close_fd_mask=2); and that the accepted fields, written out again as a
// plain command line, read back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/cli/cli.h"
#include "frontends/record/record_program.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kMaxWords = 64;  // longer command lines only cost time

// Whether text is one of the words or lies inside one of them (a value
// after '=').
bool FromWords(const char* text, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (text >= word.data() && text <= word.data() + word.size()) return true;
  }
  return false;
}

// The accepted options as a command line of separate words, the output
// after "--" so that a dash-led name stays an operand.
std::vector<std::string> Canonical(const RECOptions& options) {
  std::vector<std::string> words = {"asciidemo-record", "--frames",
                                    std::to_string(options.frames), "--start",
                                    std::to_string(options.start)};
  if (options.message != nullptr) {
    words.insert(words.end(), {"--message", options.message});
  } else {
    words.insert(words.end(),
                 {"--text", options.scrollText == kDEMOScrollTextWindowed
                                ? "windowed"
                                : "fullscreen"});
  }
  if (options.format == RECFormat::kCast) {
    words.insert(words.end(), {"--cast", "--fps", std::to_string(options.fps),
                               "--cols", std::to_string(options.columns),
                               "--rows", std::to_string(options.rows)});
  } else {
    words.insert(words.end(), {"--delay", std::to_string(options.delay)});
  }
  if (options.format == RECFormat::kGif) words.push_back("--gif");
  if (options.fontSheet != nullptr) {
    words.insert(words.end(), {"--font", options.fontSheet});
  }
  if (options.format == RECFormat::kPpmStream) {
    words.insert(words.end(), {"--ppm", "-"});
  } else if (options.ppmDirectory != nullptr) {
    words.insert(words.end(), {"--ppm", options.ppmDirectory});
  } else if (options.output != nullptr) {
    words.insert(words.end(), {"--", options.output});
  }
  return words;
}

// Parses the words as argv.
int Parse(const std::vector<std::string>& words, RECOptions* options) {
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  return RECParseOptions(int(argv.size()), argv.data(), options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = {"asciidemo-record"};
  std::string word;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == '\n' || data[i] == '\0') {
      words.push_back(word);
      word.clear();
      if (words.size() > kMaxWords) return 0;
    } else {
      word += char(data[i]);
    }
  }

  RECOptions options = {};
  const int status = Parse(words, &options);
  if (status != kCLIExitOk) {
    fuzz::Require(status == kCLIExitUsage, "a refusal is a usage error");
    return 0;
  }
  if (options.action != CLIAction::kRun) return 0;
  fuzz::Require(options.frames >= 1 && options.frames <= kRECMaxFrames,
                "frames in range");
  fuzz::Require(options.start >= 0 && options.start <= kRECMaxStart,
                "start in range");
  fuzz::Require(options.delay >= kRECMinDelay && options.delay <= kRECMaxDelay,
                "delay in range");
  fuzz::Require(options.fps >= 1 && options.fps <= kRECMaxFps &&
                    options.columns >= 1 &&
                    options.columns <= kRECMaxTerminalSide &&
                    options.rows >= 1 && options.rows <= kRECMaxTerminalSide,
                "cast rate and size in range");
  fuzz::Require(options.scrollText == kDEMOScrollTextWindowed ||
                    options.scrollText == kDEMOScrollTextFullScreen,
                "one of the two scroll texts");
  fuzz::Require(
      (options.output == nullptr) != (options.ppmDirectory == nullptr),
      "exactly one destination");
  fuzz::Require((options.ppmDirectory != nullptr) ==
                    (options.format == RECFormat::kPpmFiles),
                "a PPM folder for PPM files alone");
  const bool stream = options.format == RECFormat::kPpmStream;
  fuzz::Require(!stream || std::strcmp(options.output, "-") == 0,
                "the PPM stream goes to standard output");
  fuzz::Require(options.message == nullptr ||
                    DEMOMessageValid(options.message),
                "a message the scene shows");
  for (const char* text : {stream ? nullptr : options.output,
                           options.ppmDirectory, options.fontSheet,
                           options.message}) {
    if (text == nullptr) continue;
    fuzz::Require(*text != '\0', "texts are not empty");
    fuzz::Require(FromWords(text, words), "texts come from the words");
  }

  const std::vector<std::string> canonical = Canonical(options);
  RECOptions again = {};
  fuzz::Require(Parse(canonical, &again) == kCLIExitOk,
                "canonical form accepted");
  fuzz::Require(again.frames == options.frames &&
                    again.start == options.start &&
                    again.delay == options.delay &&
                    again.scrollText == options.scrollText &&
                    again.format == options.format &&
                    again.fps == options.fps &&
                    again.columns == options.columns &&
                    again.rows == options.rows,
                "canonical form reads back the same numbers and text");
  for (const auto& [a, b] :
       {std::make_pair(options.output, again.output),
        std::make_pair(options.ppmDirectory, again.ppmDirectory),
        std::make_pair(options.fontSheet, again.fontSheet),
        std::make_pair(options.message, again.message)}) {
    fuzz::Require((a == nullptr) == (b == nullptr) &&
                      (a == nullptr || std::strcmp(a, b) == 0),
                  "canonical form reads back the same paths");
  }
  return 0;
}
