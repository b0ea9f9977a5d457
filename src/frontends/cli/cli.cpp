// cli — the command-line parser, usage printer and message lines.
#include "frontends/cli/cli.h"

#include <cerrno>   // errno of strtoll and of writes
#include <cstdarg>  // va_list
#include <cstdio>   // fprintf
#include <cstdlib>  // strtoll
#include <cstring>  // strcmp, strncmp, strchr, strlen, strerror
#include <string>

#include "util/util.h"

#ifndef ASCIIDEMO_VERSION
#error "ASCIIDEMO_VERSION comes from the build (project version)"
#endif

const char kCLIVersion[] = ASCIIDEMO_VERSION;

namespace {

constexpr int kDecimal = 10;                // base of option numbers
constexpr const char* kOptionPrefix = "--";
constexpr size_t kOptionPrefixLength = 2;
constexpr const char* kEndOfOptions = "--";
constexpr size_t kHelpIndent = 2;           // spaces before each option
constexpr size_t kHelpGap = 2;              // spaces between option and help
constexpr const char* kSynopsisIndent = "       ";  // under "Usage: "

// What findOption gives besides a program's own options' indices.
constexpr int32_t kHelpIndex = -1;     // --help
constexpr int32_t kVersionIndex = -2;  // --version
constexpr int32_t kNoOption = -3;      // not an option of the program

// The options every program has besides its own.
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

// The index of the program's option called name (length bytes of it);
// kHelpIndex, kVersionIndex or kNoOption for the others.
int32_t findOption(const CLIProgram* program, const char* name,
                   size_t length) {
  auto is = [&](const char* candidate) {
    return std::strlen(candidate) == length &&
           std::strncmp(candidate, name, length) == 0;
  };
  for (int32_t i = 0; i < program->optionCount; ++i) {
    if (is(program->options[i].name)) return i;
  }
  if (is(kHelpOption.name)) return kHelpIndex;
  if (is(kVersionOption.name)) return kVersionIndex;
  return kNoOption;
}

// "a, b or c" of a choice's words.
std::string choiceList(const char* const* choices) {
  std::string list;
  for (int32_t i = 0; choices[i] != nullptr; ++i) {
    if (i > 0) list += choices[i + 1] == nullptr ? " or " : ", ";
    list += choices[i];
  }
  return list;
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

// The width of "--name VALUE" in the usage.
size_t optionWidth(const CLIOption& option) {
  size_t width = kOptionPrefixLength + std::strlen(option.name);
  if (option.valueName != nullptr) width += 1 + std::strlen(option.valueName);
  return width;
}

// The length of the first line of text, without its line feed; *next is
// where the next line starts, null after the last.
size_t firstLine(const char* text, const char** next) {
  const char* end = std::strchr(text, kSTRLineFeed);
  *next = end == nullptr ? nullptr : end + 1;
  return end == nullptr ? std::strlen(text) : size_t(end - text);
}

// One option's lines in the usage: its name and value, then its help, each
// further help line under the first.
void printOption(const CLIOption& option, size_t column, FILE* stream) {
  std::string name = kOptionPrefix;
  name += option.name;
  if (option.valueName != nullptr) name = name + " " + option.valueName;
  std::fprintf(stream, "%*s%-*s", int(kHelpIndent), "", int(column),
               name.c_str());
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
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    const bool isOption = !optionsEnded && word[0] == '-' && word[1] != '\0';
    if (!isOption) {
      if (args->operandCount >= program->maxOperands) {
        return CLIUsageError(program->name, "unexpected argument '%s'", word);
      }
      args->operands[args->operandCount++] = word;
      continue;
    }
    if (std::strcmp(word, kEndOfOptions) == 0) {
      optionsEnded = true;
      continue;
    }
    const char* name = word + kOptionPrefixLength;
    const char* equals = std::strchr(name, '=');
    const size_t length =
        equals == nullptr ? std::strlen(name) : size_t(equals - name);
    const int32_t index =
        std::strncmp(word, kOptionPrefix, kOptionPrefixLength) == 0
            ? findOption(program, name, length)
            : kNoOption;
    if (index == kNoOption) {
      const size_t shown = equals == nullptr ? std::strlen(word)
                                             : size_t(equals - word);
      return CLIUsageError(program->name, "unknown option '%.*s'", int(shown),
                           word);
    }
    const CLIOption& option = index == kHelpIndex      ? kHelpOption
                              : index == kVersionIndex ? kVersionOption
                                                       : program->options[index];
    if (option.argument == CLIArgument::kNone && equals != nullptr) {
      return CLIUsageError(program->name, "option '--%s' takes no value",
                           option.name);
    }
    if (index == kHelpIndex || index == kVersionIndex) {
      args->action = index == kHelpIndex ? CLIAction::kHelp : CLIAction::kVersion;
      return kCLIExitOk;
    }
    const char* value = nullptr;
    if (option.argument == CLIArgument::kNone) {
      value = "";
    } else if (equals != nullptr) {
      value = equals + 1;
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return CLIUsageError(program->name, "option '--%s' needs a value",
                           option.name);
    }
    const int status =
        storeValue(program, option, value, &args->values[index]);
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
  size_t column = optionWidth(kVersionOption);
  for (int32_t i = 0; i < program->optionCount; ++i) {
    const size_t width = optionWidth(program->options[i]);
    if (width > column) column = width;
  }
  column += kHelpGap;
  for (int32_t i = 0; i < program->optionCount; ++i) {
    printOption(program->options[i], column, stream);
  }
  printOption(kHelpOption, column, stream);
  printOption(kVersionOption, column, stream);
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
