// cli — the command-line parser, usage printer and message lines.
#include "frontends/cli/cli.h"

#include <getopt.h>  // getopt_long, opterr, optind, optarg, optopt

#include <algorithm>  // max
#include <cerrno>     // errno of strtoll and of writes
#include <cstdarg>    // va_list
#include <cstdio>     // fprintf
#include <cstdlib>    // strtoll
#include <cstring>    // strcmp, strncmp, strchr, strlen, strerror
#include <string>
#include <vector>

#include "util/util.h"

#ifndef ASCIIDEMO_VERSION
#error "ASCIIDEMO_VERSION comes from the build (project version)"
#endif

const char kCLIVersion[] = ASCIIDEMO_VERSION;

namespace {

constexpr int kDecimal = 10;                // base of option numbers
constexpr const char* kOptionPrefix = "--";
constexpr size_t kOptionPrefixLength = 2;
constexpr size_t kHelpIndent = 2;           // spaces before each option
constexpr size_t kHelpGap = 2;              // spaces between option and help
constexpr const char* kSynopsisIndent = "       ";  // under "Usage: "

// getopt_long's optstring: '-' hands operands back in place (code 1), so
// they keep their order among the options and a mistake after an operand
// is found after it, whatever POSIXLY_CORRECT says; ':' tells a missing
// value from the other mistakes; then the short options.
constexpr const char* kShortOptions = "-:hV";
constexpr char kHelpShort = 'h';
constexpr char kVersionShort = 'V';
constexpr char kNoShort = '\0';     // an option with a long name only
constexpr int kOperandCode = 1;     // an operand, with '-' in the optstring
constexpr int kMissingCode = ':';   // an option's value is missing
constexpr int kMistakeCode = '?';   // any other mistake
constexpr int kEndCode = -1;        // no more options
// getopt_long's code of the long option at index i is kLongCodeBase + i,
// above every byte, so that optopt tells a long option from a short one.
constexpr int kLongCodeBase = 256;

// The long options getopt_long reads: the program's, --help, --version and
// the terminating entry.
constexpr int32_t kBuiltInOptions = 2;
constexpr int32_t kMaxLongOptions = kCLIMaxOptions + kBuiltInOptions + 1;

// The options every program has besides its own, after the program's own
// in getopt_long's table.
const CLIOption kHelpOption = {"help",  CLIArgument::kNone,
                               nullptr, 0,
                               0,       nullptr,
                               "print this help and exit"};
const CLIOption kVersionOption = {"version", CLIArgument::kNone,
                                  nullptr,   0,
                                  0,         nullptr,
                                  "print the version and exit"};

// Prints "<program>: " and the formatted message, without a line feed.
void printMessage(const char* program, const char* format, va_list args) {
  std::fprintf(stderr, "%s: ", program);
  std::vfprintf(stderr, format, args);
}

// The option at index in getopt_long's table: the program's, then --help
// and --version.
const CLIOption& optionAt(const CLIProgram* program, int32_t index) {
  if (index < program->optionCount) return program->options[index];
  return index == program->optionCount ? kHelpOption : kVersionOption;
}

// "a, b or c" of the words.
std::string listOf(const std::vector<std::string>& words) {
  std::string list;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
    list += words[i];
  }
  return list;
}

// "a, b or c" of a choice's words.
std::string choiceList(const char* const* choices) {
  std::vector<std::string> words;
  for (int32_t i = 0; choices[i] != nullptr; ++i) words.push_back(choices[i]);
  return listOf(words);
}

// Stores an option's value (a list option's among the others); kCLIExitUsage
// after the line saying what is wrong with it.
int storeValue(const CLIProgram* program, const CLIOption& option,
               const char* value, CLIValue* stored) {
  switch (option.argument) {
    case CLIArgument::kNumber:
      if (!CLIParseNumber(value, option.low, option.high, &stored->number)) {
        return CLIUsageError(program->name,
                             "option '--%s' takes a whole number from %d to "
                             "%d, not '%s'",
                             option.name, option.low, option.high, value);
      }
      break;
    case CLIArgument::kText:
    case CLIArgument::kTextList:
      if (option.accepts != nullptr) {
        // The value is not repeated: it may be long or unprintable.
        if (!option.accepts(value)) {
          return CLIUsageError(program->name, "option '--%s' takes %s",
                               option.name, option.allowed);
        }
      } else if (*value == '\0') {
        return CLIUsageError(program->name,
                             "option '--%s' takes a non-empty value",
                             option.name);
      }
      break;
    case CLIArgument::kChoice: {
      int32_t i = 0;
      while (option.choices[i] != nullptr &&
             std::strcmp(option.choices[i], value) != 0) {
        ++i;
      }
      if (option.choices[i] == nullptr) {
        return CLIUsageError(program->name, "option '--%s' takes %s, not '%s'",
                             option.name, choiceList(option.choices).c_str(),
                             value);
      }
      stored->number = i;
      break;
    }
    case CLIArgument::kNone:
      break;
  }
  if (option.argument == CLIArgument::kTextList) {
    if (stored->count >= kCLIMaxListItems) {
      return CLIUsageError(program->name,
                           "option '--%s' may be given at most %d times",
                           option.name, kCLIMaxListItems);
    }
    stored->items[stored->count] = value;
  }
  stored->given = true;
  stored->text = value;
  ++stored->count;
  return kCLIExitOk;
}

// The names, as "--name", of the options whose names begin with the
// length bytes of name.
std::vector<std::string> namesBeginning(const CLIProgram* program,
                                        const char* name, size_t length) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < program->optionCount + kBuiltInOptions; ++i) {
    const char* candidate = optionAt(program, i).name;
    if (std::strncmp(candidate, name, length) == 0) {
      names.push_back(kOptionPrefix + std::string(candidate));
    }
  }
  return names;
}

// The line for getopt_long's kMistakeCode, whose optopt is code and which
// was reading word: a value given to a flag (code is the flag's), an
// unknown short option (code is its byte), or a long option that names no
// option or a prefix of several (code 0). Returns kCLIExitUsage.
int refuse(const CLIProgram* program, int code, const char* word) {
  if (code >= kLongCodeBase) {
    return CLIUsageError(program->name, "option '--%s' takes no value",
                         optionAt(program, code - kLongCodeBase).name);
  }
  if (code != 0) {
    return CLIUsageError(program->name, "unknown option '-%c'", char(code));
  }
  const char* equals = std::strchr(word, '=');
  const size_t shown =
      equals == nullptr ? std::strlen(word) : size_t(equals - word);
  if (shown > kOptionPrefixLength &&
      std::strncmp(word, kOptionPrefix, kOptionPrefixLength) == 0) {
    const std::vector<std::string> names =
        namesBeginning(program, word + kOptionPrefixLength,
                       shown - kOptionPrefixLength);
    if (names.size() > 1) {
      return CLIUsageError(program->name, "option '%.*s' is ambiguous: %s",
                           int(shown), word, listOf(names).c_str());
    }
  }
  return CLIUsageError(program->name, "unknown option '%.*s'", int(shown),
                       word);
}

// Keeps word as the next operand; kCLIExitUsage after the line when the
// program takes no more.
int addOperand(const CLIProgram* program, const char* word, CLIArgs* args) {
  if (args->operandCount >= program->maxOperands) {
    return CLIUsageError(program->name, "unexpected argument '%s'", word);
  }
  args->operands[args->operandCount++] = word;
  return kCLIExitOk;
}

// "--name VALUE" in the usage, after "-s, " for an option with a short
// name (not kNoShort).
std::string optionLabel(const CLIOption& option, char shortName) {
  std::string label;
  if (shortName != kNoShort) label = std::string("-") + shortName + ", ";
  label += kOptionPrefix;
  label += option.name;
  if (option.valueName != nullptr) label = label + " " + option.valueName;
  return label;
}

// The length of the first line of text, without its line feed; *next is
// where the next line starts, null after the last.
size_t firstLine(const char* text, const char** next) {
  const char* end = std::strchr(text, kSTRLineFeed);
  *next = end == nullptr ? nullptr : end + 1;
  return end == nullptr ? std::strlen(text) : size_t(end - text);
}

// One option's lines in the usage: its label, then its help, each further
// help line under the first.
void printOption(const CLIOption& option, char shortName, size_t column,
                 FILE* stream) {
  std::fprintf(stream, "%*s%-*s", int(kHelpIndent), "", int(column),
               optionLabel(option, shortName).c_str());
  for (const char* line = option.help; *line != '\0';) {
    const char* next = nullptr;
    const size_t length = firstLine(line, &next);
    std::fprintf(stream, "%.*s\n", int(length), line);
    if (next == nullptr) break;
    line = next;
    std::fprintf(stream, "%*s", int(kHelpIndent + column), "");
  }
}

}  // namespace

// ---- Parsing ----------------------------------------------------------------

int CLIRead(const CLIProgram* program, int argc, const char* const* argv,
            CLIArgs* args) {
  *args = CLIArgs{};
  args->action = CLIAction::kRun;
  option longOptions[kMaxLongOptions] = {};
  for (int32_t i = 0; i < program->optionCount + kBuiltInOptions; ++i) {
    const CLIOption& entry = optionAt(program, i);
    longOptions[i] = {entry.name,
                      entry.argument == CLIArgument::kNone ? no_argument
                                                           : required_argument,
                      nullptr, kLongCodeBase + i};
  }
  // getopt_long's argv is not const (it may reorder it): it gets a copy of
  // the pointers, which hold the caller's own words.
  std::vector<char*> words;
  for (int i = 0; i < argc; ++i) words.push_back(const_cast<char*>(argv[i]));
  words.push_back(nullptr);
  opterr = 0;  // every mistake is worded here
  optind = 0;  // a fresh reading, also after an earlier one in the process
  for (;;) {
    const int code =
        getopt_long(argc, words.data(), kShortOptions, longOptions, nullptr);
    if (code == kEndCode) break;
    int status = kCLIExitOk;
    if (code == kOperandCode) {
      status = addOperand(program, optarg, args);
    } else if (code == kHelpShort || code == kVersionShort) {
      args->action =
          code == kHelpShort ? CLIAction::kHelp : CLIAction::kVersion;
      return kCLIExitOk;
    } else if (code == kMissingCode) {
      status = CLIUsageError(program->name, "option '--%s' needs a value",
                             optionAt(program, optopt - kLongCodeBase).name);
    } else if (code == kMistakeCode) {
      status = refuse(program, optopt, words[optind - 1]);
    } else {
      const int32_t index = code - kLongCodeBase;
      if (index >= program->optionCount) {
        args->action = index == program->optionCount ? CLIAction::kHelp
                                                     : CLIAction::kVersion;
        return kCLIExitOk;
      }
      const CLIOption& entry = program->options[index];
      status = storeValue(program, entry, optarg == nullptr ? "" : optarg,
                          &args->values[index]);
    }
    if (status != kCLIExitOk) return status;
  }
  for (int i = optind; i < argc; ++i) {  // the words after "--"
    const int status = addOperand(program, argv[i], args);
    if (status != kCLIExitOk) return status;
  }
  return kCLIExitOk;
}

int CLIAnswer(const CLIProgram* program, CLIAction action) {
  if (action == CLIAction::kRun) return kCLIRun;
  if (action == CLIAction::kHelp) {
    CLIPrintUsage(program, stdout);
  } else {
    std::printf("%s %s\n", program->name, kCLIVersion);
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    const int error = errno != 0 ? errno : EIO;
    return CLIFailure(program->name, "cannot write to standard output: %s",
                      std::strerror(error));
  }
  return kCLIExitOk;
}

int CLIParse(const CLIProgram* program, int argc, const char* const* argv,
             CLIArgs* args) {
  const int status = CLIRead(program, argc, argv, args);
  if (status != kCLIExitOk) return status;
  return CLIAnswer(program, args->action);
}

int32_t CLINumberOr(const CLIValue& value, int32_t fallback) {
  return value.given ? value.number : fallback;
}

const char* CLITextOr(const CLIValue& value, const char* fallback) {
  return value.given ? value.text : fallback;
}

// ---- Usage ------------------------------------------------------------------

void CLIPrintUsage(const CLIProgram* program, FILE* stream) {
  const char* lead = "Usage: ";
  for (const char* line = program->synopsis; line != nullptr;) {
    const char* next = nullptr;
    const size_t length = firstLine(line, &next);
    std::fprintf(stream, "%s%s %.*s\n", lead, program->name, int(length), line);
    lead = kSynopsisIndent;
    line = next;
  }
  std::fprintf(stream, "%s%s --help | --version\n\n%s\n\nOptions:\n",
               kSynopsisIndent, program->name, program->summary);
  size_t column = std::max(optionLabel(kHelpOption, kHelpShort).size(),
                           optionLabel(kVersionOption, kVersionShort).size());
  for (int32_t i = 0; i < program->optionCount; ++i) {
    column =
        std::max(column, optionLabel(program->options[i], kNoShort).size());
  }
  column += kHelpGap;
  for (int32_t i = 0; i < program->optionCount; ++i) {
    printOption(program->options[i], kNoShort, column, stream);
  }
  printOption(kHelpOption, kHelpShort, column, stream);
  printOption(kVersionOption, kVersionShort, column, stream);
  std::fprintf(stream, "\n%s\n", program->epilogue);
}

// ---- Numbers and messages ---------------------------------------------------

bool CLIParseNumber(const char* text, int32_t low, int32_t high,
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

int CLIUsageError(const char* program, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printMessage(program, format, args);
  va_end(args);
  std::fprintf(stderr, "; see '%s --help'\n", program);
  return kCLIExitUsage;
}

int CLIFailure(const char* program, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printMessage(program, format, args);
  va_end(args);
  std::fputc(kSTRLineFeed, stderr);
  return kCLIExitFailure;
}
