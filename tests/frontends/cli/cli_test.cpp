// Tests of what our programs share: the command-line parser's contract on a
// table of options, whole-number values, the usage printer, the message
// lines with their statuses, and the shared --message option.
#include "frontends/cli/cli.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>  // setenv, unsetenv
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/cli/cli_message.h"
#include "support/parse_support.h"

namespace {

// ---- The parser's contract, on a program of every kind of option -----------

const char* const kShapes[] = {"square", "round", "star", nullptr};
// Each enumerator is the index of its option in kTestOptions, and Summary pairs args.values[i]
// with kTestOptions[i], so an option added here must take the same place in the table;
// kTestOptionCount stays last because it sizes the table and bounds Summary's loop.
enum TestOption { kCount, kPath, kShape, kLoud, kPlace, kTestOptionCount };
// One option of every argument kind: count's range of -5 to 500 lets the refusals show a negative
// low bound, path's help holds a line break for the usage column, shape's choices end with a null,
// and place is the one list.
const CLIOption kTestOptions[kTestOptionCount] = {
    {"count", CLIArgument::kNumber, "N", -5, 500, nullptr, "how many"},
    {"path", CLIArgument::kText, "PATH", 0, 0, nullptr,
     "where\nand a second line"},
    {"shape", CLIArgument::kChoice, "S", 0, 0, kShapes, "which shape"},
    {"loud", CLIArgument::kNone, nullptr, 0, 0, nullptr, "a flag"},
    {"place", CLIArgument::kTextList, "P", 0, 0, nullptr, "every place"},
};
// The 2 is borne out by the bad lines as the most operands taken: "a b c" is refused at 'c'. The
// last text ends the usage listing.
const CLIProgram kTestProgram = {
    "prog",        "[options] A [B]", "Does things.", kTestOptions,
    kTestOptionCount, 2,           "Exit status: 0.",
};

// Reads the words after the program name.
int Read(const std::vector<const char*>& words, CLIArgs* args) {
  // The lambda captures nothing and reads against kTestProgram. ParseWords is given the program's
  // name and the words, and Read returns the status it hands back: kCLIExitOk or kCLIExitUsage in
  // these tests.
  return ParseWords(
      [](int argc, const char* const* argv, CLIArgs* read) {
        return CLIRead(&kTestProgram, argc, argv, read);
      },
      kTestProgram.name, words, args);
}

// The values and operands read, in one line: given options as name=value
// (numbers and choices as numbers, a list's values joined by '+'), then the
// operands.
std::string Summary(const CLIArgs& args) {
  // Indexed by the action's numeric value, so this assumes the order run, help, version; "--count
  // 3 --help" gives "help count=3".
  const char* actions[] = {"run", "help", "version"};
  std::string line = actions[int(args.action)];
  // Options come out in table order, not in the order given: "--place b --loud --place=a" gives
  // "loud place=b+a".
  for (int32_t i = 0; i < kTestOptionCount; ++i) {
    const CLIValue& value = args.values[i];
    // Options not given leave no trace, so an empty line summarises as just "run".
    if (!value.given) continue;
    line += std::string(" ") + kTestOptions[i].name;
    switch (kTestOptions[i].argument) {
      case CLIArgument::kNone:
        break;
      case CLIArgument::kText:
        line += std::string("=") + value.text;
        break;
      case CLIArgument::kNumber:
      // A choice shows as its index in kShapes, so "--shape star" gives shape=2 and
      // "--shape=square" gives shape=0.
      case CLIArgument::kChoice:
        line += "=" + std::to_string(value.number);
        break;
      case CLIArgument::kTextList:
        // Only the first count items are read; the first is joined with '=' and the rest with '+',
        // as in "place=1+2+3".
        for (int32_t k = 0; k < value.count; ++k) {
          line += std::string(k == 0 ? "=" : "+") + value.items[k];
        }
        break;
    }
  }
  // Operands follow every option, each bracketed, so an operand such as "-" or "--count" stays
  // apart from the option names.
  for (int32_t i = 0; i < args.operandCount; ++i) {
    line += std::string(" [") + args.operands[i] + "]";
  }
  return line;
}

// A line that reads cleanly must give kCLIExitOk, print nothing to standard error and summarise
// exactly as expected.
TEST(CliParserTest, GoodLinesAreRead) {
  struct GoodLine {
    const char* description;
    std::vector<const char*> words;
    const char* summary;
  };
  // Among these, a value that looks like an option is still taken as the value, and help or
  // version ends the reading, so later words, even bad ones, are not read, while earlier values
  // are kept.
  const GoodLine cases[] = {
      {"nothing", {}, "run"},
      {"each kind, separate values",
       {"--count", "-5", "--path", "p", "--shape", "star", "--loud", "a"},
       "run count=-5 path=p shape=2 loud [a]"},
      {"values after '='",
       {"--count=500", "--path=x=y", "--shape=square"},
       "run count=500 path=x=y shape=0"},
      {"the last value counts", {"--count", "1", "--count", "2"}, "run count=2"},
      {"a list keeps every value, in order",
       {"--place", "b", "--loud", "--place=a", "--place", "b"},
       "run loud place=b+a+b"},
      {"a list given as often as it may be",
       {"--place", "1", "--place", "2", "--place", "3", "--place", "4",
        "--place", "5", "--place", "6", "--place", "7", "--place", "8"},
       "run place=1+2+3+4+5+6+7+8"},
      {"operands among options", {"a", "--loud", "b"}, "run loud [a] [b]"},
      {"'--' ends the options", {"--", "--count", "-"}, "run [--count] [-]"},
      {"a lone dash is an operand", {"-"}, "run [-]"},
      {"a value that looks like an option", {"--path", "--loud"},
       "run path=--loud"},
      {"help ends the reading", {"--count", "3", "--help", "--bogus", "x", "y", "z"},
       "help count=3"},
      {"version", {"--version"}, "version"},
      {"-h is --help", {"--loud", "-h", "--bogus"}, "help loud"},
      {"-V is --version", {"-V", "-x"}, "version"},
      {"short options together: the first counts", {"-Vh"}, "version"},
      {"short help ends the reading before a bad letter", {"-hx"}, "help"},
      {"prefixes of names",
       {"--cou", "7", "--pa=p", "--sh", "round", "--l", "--pl", "a"},
       "run count=7 path=p shape=1 loud place=a"},
      {"a prefix of help", {"--he"}, "help"},
      {"a prefix of version", {"--v"}, "version"},
      {"a list through prefixes", {"--pl", "a", "--plac=b", "--place", "c"},
       "run place=a+b+c"},
      {"operands keep their order around '--'", {"a", "--", "b"},
       "run [a] [b]"},
      {"'--' as a value does not end the options",
       {"--path", "--", "--loud"}, "run path=-- loud"},
      {"a lone dash as a value", {"--path", "-", "-"}, "run path=- [-]"},
  };
  // Each case gets fresh args, and standard error is captured before the read, so any message from
  // an accepted line fails the empty check.
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(c.description);
    CLIArgs args;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Read(c.words, &args), kCLIExitOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Summary(args), c.summary);
  }
}

// Each refused line gives kCLIExitUsage and one line on standard error: "prog: ", the message,
// then "; see 'prog --help'".
TEST(CliParserTest, BadLinesGiveOneLineAndStatusTwo) {
  struct BadLine {
    const char* description;
    std::vector<const char*> words;
    const char* message;
  };
  // The words are read in order, so the first mistake names the message, even when --help or -h
  // comes after it.
  const BadLine cases[] = {
      // not an option of the program
      {"unknown", {"--size", "3"}, "unknown option '--size'"},
      // the name before '=' is what is unknown
      {"unknown with a value", {"--size=3"}, "unknown option '--size'"},
      // options are spelt out
      {"short", {"-c"}, "unknown option '-c'"},
      // one dash, then a name: the letters are short options
      {"long name after one dash", {"-loud"}, "unknown option '-l'"},
      // a letter that is no short option, before one that is
      {"unknown letter before -h", {"-xh"}, "unknown option '-x'"},
      // longer than every name
      {"longer than a name", {"--counts", "3"}, "unknown option '--counts'"},
      // no name before '='
      {"nothing before '='", {"--=3"}, "unknown option '--'"},
      // "--p" begins both --path and --place
      {"ambiguous prefix", {"--p", "x"},
       "option '--p' is ambiguous: --path or --place"},
      {"ambiguous prefix with a value", {"--p=x"},
       "option '--p' is ambiguous: --path or --place"},
      // nothing after the name
      {"missing value", {"--count"}, "option '--count' needs a value"},
      // the messages name the option, not the prefix given
      {"missing value after a prefix", {"--cou"},
       "option '--count' needs a value"},
      {"out of range after a prefix", {"--c=501"},
       "option '--count' takes a whole number from -5 to 500, not '501'"},
      {"value to a flag's prefix", {"--lo=yes"},
       "option '--loud' takes no value"},
      {"out of range", {"--count", "501"},
       "option '--count' takes a whole number from -5 to 500, not '501'"},
      {"not a number", {"--count=1e3"},
       "option '--count' takes a whole number from -5 to 500, not '1e3'"},
      {"empty text", {"--path="}, "option '--path' takes a non-empty value"},
      {"not a choice", {"--shape", "Star"},
       "option '--shape' takes square, round or star, not 'Star'"},
      {"value to a flag", {"--loud=yes"}, "option '--loud' takes no value"},
      {"empty list value", {"--place", "a", "--place="},
       "option '--place' takes a non-empty value"},
      // one more value than a list keeps
      {"list given too often",
       {"--place", "1", "--place", "2", "--place", "3", "--place", "4",
        "--place", "5", "--place", "6", "--place", "7", "--place", "8",
        "--place", "9"},
       "option '--place' may be given at most 8 times"},
      {"value to help", {"--help=me"}, "option '--help' takes no value"},
      {"too many operands", {"a", "b", "c"}, "unexpected argument 'c'"},
      // the words are read in order: the third operand before --help
      {"too many operands before help", {"a", "b", "c", "--help"},
       "unexpected argument 'c'"},
      {"too many operands after '--'", {"a", "--", "b", "-h"},
       "unexpected argument '-h'"},
      {"a mistake before help", {"--x", "--help"}, "unknown option '--x'"},
      {"a mistake before -h", {"--count", "x", "-h"},
       "option '--count' takes a whole number from -5 to 500, not 'x'"},
  };
  // Only the middle of the line differs between cases, so the expected text is built here from
  // each message.
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.description);
    CLIArgs args;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Read(c.words, &args), kCLIExitUsage);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "prog: " + std::string(c.message) + "; see 'prog --help'\n");
  }
}

// The same args are read into three times, so a value or operand left over from an earlier read
// would show up in the later summaries.
TEST(CliParserTest, EveryReadStartsAfreshAndLeavesArgvAsItWas) {
  // A read that stopped inside "-hx" must not leave the 'x' to the next.
  std::vector<const char*> argv = {"prog", "-hx"};
  CLIArgs args;
  ASSERT_EQ(CLIRead(&kTestProgram, int(argv.size()), argv.data(), &args),
            kCLIExitOk);
  EXPECT_EQ(Summary(args), "help");
  argv = {"prog", "a", "--loud", "--", "-c"};
  // A copy of the pointers, taken before the read, to show that the words keep their order and
  // identity afterwards.
  const std::vector<const char*> given = argv;
  ASSERT_EQ(CLIRead(&kTestProgram, int(argv.size()), argv.data(), &args),
            kCLIExitOk);
  EXPECT_EQ(Summary(args), "run loud [a] [-c]");
  // The vectors compare element by element, so a word moved, as a permuting getopt may do, fails
  // here.
  EXPECT_EQ(argv, given) << "the words were moved";
  // Operands stay among the options whatever the environment asks of
  // getopt.
  argv = {"prog", "a", "--loud", "b"};
  // setenv returns 0 on success; POSIXLY_CORRECT asks getopt to stop at the first operand, and the
  // read must still find --loud after "a".
  ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
  const int status =
      CLIRead(&kTestProgram, int(argv.size()), argv.data(), &args);
  // Unset before the status is checked, because a failing ASSERT returns at once and would leave
  // the variable set for later tests.
  unsetenv("POSIXLY_CORRECT");
  ASSERT_EQ(status, kCLIExitOk);
  EXPECT_EQ(Summary(args), "run loud [a] [b]");
  // EXPECT_EQ on two const char* compares addresses, so this holds only if the operand is argv's
  // own pointer and not a copy.
  EXPECT_EQ(args.operands[0], argv[1]) << "an operand points into argv";
}

// "idle" is both a whole name and a prefix of "idle-time"; given whole, it must not be refused as
// ambiguous.
TEST(CliParserTest, AWholeNameWinsOverTheLongerNamesItBegins) {
  const CLIOption options[] = {
      {"idle", CLIArgument::kNone, nullptr, 0, 0, nullptr, "a flag"},
      {"idle-time", CLIArgument::kNumber, "N", 0, 9, nullptr, "a number"},
  };
  // Two options, and 0 in the place kTestProgram has 2; no line here has an operand.
  const CLIProgram program = {"prog", "", "", options, 2, 0, ""};
  struct Line {
    const char* description;
    std::vector<const char*> words;
    int status;
    const char* error;  // the message, when refused
  };
  // Given in full, "--idle" picks the flag; "--idle-t" begins only the longer name; "--idl" begins
  // both and is neither, so it is refused.
  const Line lines[] = {
      {"the whole shorter name", {"--idle"}, kCLIExitOk, ""},
      {"a prefix of the longer name only", {"--idle-t", "3"}, kCLIExitOk, ""},
      // begins both names and is neither
      {"a prefix of both", {"--idl"}, kCLIExitUsage,
       "prog: option '--idl' is ambiguous: --idle or --idle-time; see 'prog "
       "--help'\n"},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.description);
    std::vector<const char*> argv = {"prog"};
    argv.insert(argv.end(), line.words.begin(), line.words.end());
    CLIArgs args;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CLIRead(&program, int(argv.size()), argv.data(), &args),
              line.status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line.error);
    // Refused lines end with their message; the checks below need the values of a read that was
    // accepted.
    if (line.status != kCLIExitOk) continue;
    // Only "--idle", the one-word line, sets the flag.
    EXPECT_EQ(args.values[0].given, line.words.size() == 1);
    // With the fallback -1, "--idle" leaves --idle-time unset and "--idle-t 3" gives 3.
    EXPECT_EQ(CLINumberOr(args.values[1], -1), line.words.size() == 1 ? -1 : 3);
  }
}

// The help texts start in one column, set by the widest name, "-V, --version": two spaces,
// thirteen characters and two more put them at column 17, so "--count N" (nine characters) gets
// six spaces, and path's second help line is indented to the same column.
TEST(CliParserTest, UsageListsEveryOptionInOneColumn) {
  testing::internal::CaptureStdout();
  CLIPrintUsage(&kTestProgram, stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Usage: prog [options] A [B]\n"
            "       prog --help | --version\n"
            "\n"
            "Does things.\n"
            "\n"
            "Options:\n"
            "  --count N      how many\n"
            "  --path PATH    where\n"
            "                 and a second line\n"
            "  --shape S      which shape\n"
            "  --loud         a flag\n"
            "  --place P      every place\n"
            "  -h, --help     print this help and exit\n"
            "  -V, --version  print the version and exit\n"
            "\n"
            "Exit status: 0.\n");
}

// One input to CLIParseNumber with its inclusive bounds and the outcome expected.
struct NumberCase {
  const char* description;
  const char* text;
  int32_t low;
  int32_t high;
  bool accepted;
  // Only read when accepted; the bad cases leave it zero.
  int32_t value;  // the number read, when accepted
};

// Both bounds are inclusive ("1000" with a high of 1000), leading zeros are decimal ("007" is 7,
// not octal), a '+' is allowed, and INT32_MIN reads when the range is the whole of int32_t.
const NumberCase kGoodNumbers[] = {
    {"zero", "0", 0, 1000, true, 0},
    {"upper bound", "1000", 0, 1000, true, 1000},
    {"leading zeros", "007", 0, 1000, true, 7},
    {"plus sign", "+5", 0, 10, true, 5},
    {"negative within range", "-3", -5, 5, true, -3},
    {"whole 32-bit range", "-2147483648", INT32_MIN, INT32_MAX, true,
     INT32_MIN},
};

// Each is refused for the reason after it; "2147483648" is one past INT32_MAX, refused although
// the high bound is INT32_MAX itself.
const NumberCase kBadNumbers[] = {
    {"empty", "", 0, 10, false, 0},                        // no digits
    {"sign alone", "-", -10, 10, false, 0},                // no digits
    {"leading space", " 5", 0, 10, false, 0},              // not a digit first
    {"trailing space", "5 ", 0, 10, false, 0},             // not whole
    {"letters after", "12abc", 0, 100, false, 0},          // not whole
    {"hexadecimal", "0x10", 0, 100, false, 0},             // decimal only
    {"fraction", "1.5", 0, 10, false, 0},                  // whole only
    {"above range", "1001", 0, 1000, false, 0},            // too large
    {"below range", "-1", 0, 1000, false, 0},              // too small
    {"beyond 64 bits", "99999999999999999999", 0, INT32_MAX, false, 0},
    {"beyond 32 bits", "2147483648", INT32_MIN, INT32_MAX, false, 0},
};

// Good cases must set the value; bad ones must leave it as it was.
TEST(CliTest, ParseNumberReadsWholeNumbersInRange) {
  for (const NumberCase& c : kGoodNumbers) {
    SCOPED_TRACE(c.description);
    // -99 lies outside what any case expects, so a write on success shows, and a write on refusal
    // is caught below.
    int32_t value = -99;
    ASSERT_TRUE(CLIParseNumber(c.text, c.low, c.high, &value));
    EXPECT_EQ(value, c.value);
  }
  for (const NumberCase& c : kBadNumbers) {
    SCOPED_TRACE(c.description);
    int32_t value = -99;
    EXPECT_FALSE(CLIParseNumber(c.text, c.low, c.high, &value));
    EXPECT_EQ(value, -99) << "the value is left untouched";
  }
  int32_t value = 0;
  // A null text or a null destination is refused rather than read.
  EXPECT_FALSE(CLIParseNumber(nullptr, 0, 1, &value));
  EXPECT_FALSE(CLIParseNumber("1", 0, 1, nullptr));
}

// Both helpers take printf-style formats, print one line to standard error and return the status
// to exit with; only the usage error adds the "see --help" hint.
TEST(CliTest, MessagesAreOneLineWithTheirStatus) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(CLIUsageError("prog", "unknown option '%s'", "--x"),
            kCLIExitUsage);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: unknown option '--x'; see 'prog --help'\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(CLIFailure("prog", "cannot read '%s'", "f.ppm"),
            kCLIExitFailure);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: cannot read 'f.ppm'\n");
}

// The version text is pinned here, so a version change must change this test too.
TEST(CliTest, VersionIsTheProjectVersion) {
  EXPECT_STREQ(kCLIVersion, "1.0.0");
}

// ---- The shared --message option --------------------------------------------

struct MessageCase {
  // Shown by SCOPED_TRACE when a case fails.
  const char* description;
  // Strings, not pointers, so a case can hold the long texts built in the test.
  std::vector<std::string> words;  // after the program's name
  // Compared as text with EXPECT_STREQ, which also takes two nulls as equal.
  const char* message;             // the text read; null: refused
};

// kCLIMessageOption is placed first, so its value is args.values[0]; the flag lets a message that
// looks like an option be tested.
TEST(CliMessageTest, MessageTakesOneToAThousandPrintableCharacters) {
  const CLIOption options[] = {
      kCLIMessageOption,
      {"loud", CLIArgument::kNone, nullptr, 0, 0, nullptr, "a flag"}};
  const CLIProgram program = {"prog", "[--message TEXT]", "Scrolls.",
                              options, 2, 0, ""};
  std::string printable;
  // Every character from space to '~', 95 in all, the whole printable ASCII range the option
  // allows.
  for (char c = ' '; c <= '~'; ++c) printable += c;
  // 1000 is the longest message taken, and 1001 is one past it.
  const std::string thousand(1000, 'x');
  const std::string tooLong(1001, 'x');
  // c_str() of printable and thousand stays valid while the cases are used, since both strings
  // outlive the loop and are not changed.
  const MessageCase cases[] = {
      {"one character", {"--message", "a"}, "a"},
      {"a space alone", {"--message", " "}, " "},
      {"every printable character", {"--message", printable},
       printable.c_str()},
      {"a thousand characters", {"--message", thousand}, thousand.c_str()},
      {"after '='", {"--message=Hi = there"}, "Hi = there"},
      {"a value that looks like an option", {"--message", "--loud"},
       "--loud"},
      {"the last one counts", {"--message", "one", "--message", "two"},
       "two"},
      // empty
      {"empty", {"--message", ""}, nullptr},
      // empty after '='
      {"empty after '='", {"--message="}, nullptr},
      // one character too many
      {"1001 characters", {"--message", tooLong}, nullptr},
      // control characters the block letters have no glyph for
      {"a tab", {"--message", "a\tb"}, nullptr},
      {"a line feed", {"--message", "two\nlines"}, nullptr},
      {"an escape sequence", {"--message", "\x1b[2J"}, nullptr},
      {"DEL", {"--message", "\x7f"}, nullptr},
      // beyond ASCII
      {"UTF-8", {"--message", "caf\xc3\xa9"}, nullptr},
      // a refused value ends the reading, whatever follows
      {"a good one after a bad one", {"--message", "\t", "--message", "ok"},
       nullptr},
  };
  // Standard error is captured around each read so that accepted messages can be checked to print
  // nothing and refused ones to print one line.
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<const char*> argv = {"prog"};
    // The pointers point into the case's own strings, which outlive the read and the checks after
    // it.
    for (const std::string& word : c.words) argv.push_back(word.c_str());
    CLIArgs args;
    testing::internal::CaptureStderr();
    const int status = CLIRead(&program, int(argv.size()), argv.data(), &args);
    const std::string line = testing::internal::GetCapturedStderr();
    if (c.message != nullptr) {
      ASSERT_EQ(status, kCLIExitOk) << line;
      EXPECT_EQ(line, "");
      // A null fallback means an unset message would compare as null and fail against the text
      // expected.
      EXPECT_STREQ(CLITextOr(args.values[0], nullptr), c.message);
      continue;
    }
    // A refused message, even one followed by a good one, gives kCLIExitUsage.
    EXPECT_EQ(status, kCLIExitUsage);
    // One line, the option and what it allows; the value is not repeated.
    EXPECT_EQ(line,
              "prog: option '--message' takes 1 to 1000 printable ASCII "
              "characters (space to '~'); see 'prog --help'\n");
  }
}

// With no message the fallback is returned as given; with one, the text is DEMOScrollTextOf the
// message, holding the message and not the fallback.
TEST(CliMessageTest, ScrollTextIsTheMessagePaddedOrTheFallback) {
  EXPECT_EQ(CLIScrollText(nullptr, "built-in"), "built-in");
  const std::string shown = CLIScrollText("Hi there", "built-in");
  EXPECT_EQ(shown, DEMOScrollTextOf("Hi there"));
  EXPECT_NE(shown.find("Hi there"), std::string::npos);
  EXPECT_EQ(shown.find("built-in"), std::string::npos);
}

}  // namespace
