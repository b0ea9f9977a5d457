// cli — the one command line of our programs (asciidemo-term,
// asciidemo-record, asciidemo-play, asciidemo-serve) and the tools: each
// program describes
// its options in one table (name, argument, range, help line); one
// parser reads every command line with one contract and one wording for every
// mistake, and one printer writes every usage text.
//
// The contract, GNU's (read by getopt_long): "--name VALUE" or
// "--name=VALUE", and any unambiguous prefix of a name for the name
// ("--fr" for "--frames"); "--" ends the options, and every word after it
// is an operand, as is a lone "-"; operands may come between options and
// keep their order; -h is --help and -V is --version, and the first of
// them ends the reading; a repeated option takes its last value, a list
// option (kTextList) keeps every value; an option may say which texts it
// accepts (one check, one refusal, wherever the option is used); a
// mistake is one line on standard error, "<program>: <what is wrong>; see
// '<program> --help'", and the exit status 2. --help and --version print on
// standard output and end with 0, or with 1 when standard output cannot take
// them. The SDL programs read no command line.
#pragma once

#include <cstdint>  // int32_t
#include <cstdio>   // FILE

// Exit statuses of our programs.
constexpr int kCLIExitOk = 0;       // finished, or --help / --version
constexpr int kCLIExitFailure = 1;  // could not do what was asked
constexpr int kCLIExitUsage = 2;    // the command line is wrong

// CLIParse's answer when the program is to go on and run.
constexpr int kCLIRun = -1;

constexpr int32_t kCLIMaxOptions = 16;   // options of one program at most
constexpr int32_t kCLIMaxOperands = 4;   // operands kept at most
constexpr int32_t kCLIMaxListItems = 8;  // values of a list option at most

// The project's version, as the programs print it with --version.
extern const char kCLIVersion[];

// What follows an option's name.
enum class CLIArgument {
  kNone,    // nothing: a flag
  kNumber,  // a whole decimal number from low to high
  kText,    // any non-empty text (a path), or what the option accepts
  kChoice,  // one of the words in choices
  kTextList,  // any non-empty text, and the option may come again: every
              // value is kept, up to kCLIMaxListItems
};

// One option of a program.
struct CLIOption {
  const char* name;            // long name without "--", as "fps"
  CLIArgument argument;        // what follows it
  const char* valueName;       // the value in the usage ("N", "PATH");
                               // null for flags
  int32_t low;                 // kNumber: smallest value accepted
  int32_t high;                // kNumber: largest value accepted
  const char* const* choices;  // kChoice: the words, null-terminated
  const char* help;            // its help text; a line feed starts another
                               // line of it
  bool (*accepts)(const char* value) = nullptr;  // kText: the values
                               // allowed; null: any non-empty text
  const char* allowed = nullptr;  // with accepts: what it allows, as the
                               // refusal says it ("option '--name' takes
                               // <allowed>"; the value is not repeated)
};

// One program's command line.
struct CLIProgram {
  const char* name;           // the program's name, in every message
  const char* synopsis;       // usage lines after "Usage: <name> ", joined
                              // by line feeds
  const char* summary;        // what the program does, one paragraph
  const CLIOption* options;   // the program's options, without --help and
                              // --version (every program has those)
  int32_t optionCount;        // entries of options, at most kCLIMaxOptions
  int32_t maxOperands;        // operands accepted, at most kCLIMaxOperands
  const char* epilogue;       // keys, exit statuses: after the options
};

// What a command line asks for.
enum class CLIAction {
  kRun,      // run the program
  kHelp,     // print the usage
  kVersion,  // print the version
};

// The value of one option on a command line.
struct CLIValue {
  bool given;        // the option was there (its last value counts)
  int32_t number;    // kNumber: the number; kChoice: the word's index
  const char* text;  // kText, kChoice and kTextList: the (last) value as
                     // given (into argv)
  int32_t count;     // times the option was given
  const char* items[kCLIMaxListItems];  // kTextList: every value in order
                                        // (into argv), count of them
};

// A command line, read.
struct CLIArgs {
  CLIAction action;                       // what to do
  CLIValue values[kCLIMaxOptions];        // by the index of the option
  const char* operands[kCLIMaxOperands];  // into argv, in order
  int32_t operandCount;                   // operands given
};

// Reads argv[1 .. argc-1] against the program's table into *args, left to
// right. Returns kCLIExitOk, or kCLIExitUsage after one line on standard
// error about the first mistake (unknown option, a prefix of several
// options' names, which the line lists, a value missing, malformed or out
// of range, a text its option does not accept, a value given to a flag, a
// list option given more than kCLIMaxListItems times, too many operands);
// *args is then unspecified. Prints nothing on standard output; argv is
// left as it was. Not for two threads at once (getopt_long's state is the
// process's).
int CLIRead(const CLIProgram* program, int argc, const char* const* argv,
            CLIArgs* args);

// Answers --help (the usage) or --version ("<name> <version>") on standard
// output and returns kCLIExitOk, or kCLIExitFailure with one line on
// standard error when standard output cannot take it. kCLIRun for kRun.
int CLIAnswer(const CLIProgram* program, CLIAction action);

// CLIRead, then CLIAnswer for --help and --version: kCLIRun when the
// program is to run, else the status to end with at once. For a program
// that reads its options straight from *args.
int CLIParse(const CLIProgram* program, int argc, const char* const* argv,
             CLIArgs* args);

// The same first step for a program with its own reader of the command
// line, which fills the program's options (their action among them) with
// CLIRead: that reader, then CLIAnswer. kCLIRun when the program is to
// run, else the status to end with at once.
template <typename Options>
int CLIParse(const CLIProgram* program,
             int (*parse)(int, const char* const*, Options*), int argc,
             const char* const* argv, Options* options) {
  const int status = parse(argc, argv, options);
  if (status != kCLIExitOk) return status;
  return CLIAnswer(program, options->action);
}

// An option's number (kNumber, kChoice) when given, else the fallback.
int32_t CLINumberOr(const CLIValue& value, int32_t fallback);

// An option's text (kText, kChoice) when given, else the fallback.
const char* CLITextOr(const CLIValue& value, const char* fallback);

// Prints the usage text: synopsis, summary, options with their help,
// epilogue.
void CLIPrintUsage(const CLIProgram* program, FILE* stream);

// Reads text as a whole decimal number from low to high (an optional '+' or
// '-', then digits only); true and *value set when it is one, false with
// *value untouched for anything else (empty, other characters, out of range,
// null text).
bool CLIParseNumber(const char* text, int32_t low, int32_t high,
                    int32_t* value);

// Prints the one line "<program>: <message>; see '<program> --help'" on
// standard error and returns kCLIExitUsage. The message is a printf format.
int CLIUsageError(const char* program, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints "<program>: <message>" on standard error and returns
// kCLIExitFailure. The message is a printf format.
int CLIFailure(const char* program, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
