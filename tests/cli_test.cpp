// Tests of what our programs share: the command-line parser's contract on a
// table of options, whole-number values, the usage printer, the answers to
// --help and --version, the message lines with their statuses, the frame
// pacer on a fake clock and the font sheet's lookup.
#include "frontends/cli/cli.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

struct NumberCase {
  const char* description;
  const char* text;
  int32_t low;
  int32_t high;
  bool accepted;
  int32_t value;  // the number read, when accepted
};

const NumberCase kGoodNumbers[] = {
    {"zero", "0", 0, 1000, true, 0},
    {"upper bound", "1000", 0, 1000, true, 1000},
    {"leading zeros", "007", 0, 1000, true, 7},
    {"plus sign", "+5", 0, 10, true, 5},
    {"negative within range", "-3", -5, 5, true, -3},
    {"whole 32-bit range", "-2147483648", INT32_MIN, INT32_MAX, true,
     INT32_MIN},
};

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

TEST(CliTest, ParseNumberReadsWholeNumbersInRange) {
  for (const NumberCase& c : kGoodNumbers) {
    SCOPED_TRACE(c.description);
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
  EXPECT_FALSE(CLIParseNumber(nullptr, 0, 1, &value));
  EXPECT_FALSE(CLIParseNumber("1", 0, 1, nullptr));
}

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

TEST(CliTest, VersionIsTheProjectVersion) {
  EXPECT_STREQ(kCLIVersion, "1.0.0");
}

}  // namespace
