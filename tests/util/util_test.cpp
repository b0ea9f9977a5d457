// Tests of the text measures, whole-file operations, checked allocation and
// the report sink.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "font/font.h"
#include "img/img.h"
#include "sdldpy/sdldpy.h"
#include "support/capture.h"
#include "support/temp_dir.h"
#include "util/util.h"

namespace {

// One row of expected measures: byte length, line count (line feeds plus one, so even empty text
// has one line) and the byte length of the longest line, where a carriage return counts as an
// ordinary byte.
struct TextCase {
  const char* description;
  const char* text;
  int32_t length;
  int32_t lines;
  int32_t longest;
};

// A trailing line feed opens an empty last line: "abcd\nef\n" has three lines, of 4, 2 and 0
// bytes, so its longest is 4, and "\n\n\n" has four empty lines.
const TextCase kTextCases[] = {
    {"empty text", "", 0, 1, 0},
    {"default scroll text", "A scroll's default text. ", 25, 1, 25},
    {"three bytes", "abc", 3, 1, 3},
    {"three bytes and a line feed", "abc\n", 4, 2, 3},
    {"lines of 2 and 4", "ab\ncdef", 7, 2, 4},
    {"longest line first", "abcd\nef\n", 8, 3, 4},
    {"lone line feed", "\n", 1, 2, 0},
    {"line feeds only", "\n\n\n", 3, 4, 0},
    {"carriage return is an ordinary byte", "a\r\nb", 4, 2, 2},
};

TEST(UtilTest, TextMeasures) {
  // SCOPED_TRACE attaches the row's description to any failure, so a failed expectation names its
  // case.
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(STRLength(c.text), c.length);
    EXPECT_EQ(STRLineCount(c.text), c.lines);
    EXPECT_EQ(STRLongestLine(c.text), c.longest);
  }
}

// A file name in the test's own temporary directory, removed afterwards.
class UtilFileTest : public testing::Test {
 protected:
  // A fatal failure here skips the test body, so no test writes to a path outside a temporary
  // directory.
  void SetUp() override { ASSERT_FALSE(directory_.path().empty()); }
  const char* path() const { return path_.c_str(); }

  TempDir directory_;
  // Members are built in declaration order, so directory_ exists before File is called on it;
  // declaring path_ first would use an unbuilt TempDir.
  const std::string path_ = directory_.File("file");
};

// An empty file still reads as a one-byte buffer holding the terminating zero, not as null; the
// caller frees it with free.
TEST_F(UtilFileTest, EmptyFile) {
  FILWrite("", path());
  EXPECT_EQ(FILSize(path()), 0);
  char* buffer = FILRead(path());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer[0], '\0');
  std::free(buffer);
}

TEST_F(UtilFileTest, WriteThenReadGivesEveryByte) {
  // Carriage returns and bytes above 0x7f are included, so an equal read-back shows that no byte
  // is translated or lost on the way.
  const std::string text = "line one\r\nline two\r\n\x01\x7f\xe9 end";
  FILWrite(text.c_str(), path());
  EXPECT_EQ(FILSize(path()), static_cast<int32_t>(text.size()));
  char* buffer = FILRead(path());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::string(buffer), text);
  std::free(buffer);
}

// The second write must truncate: a size of 0 shows no tail of the longer first text survives.
TEST_F(UtilFileTest, WriteReplacesLongerContents) {
  FILWrite("a much longer text than the next one", path());
  FILWrite("", path());
  EXPECT_EQ(FILSize(path()), 0);
}

TEST_F(UtilFileTest, ReadKeepsZeroBytesAndEndsWithZero) {
  FILE* file = std::fopen(path(), "wb");
  ASSERT_NE(file, nullptr);
  const char bytes[] = {'a', '\0', 'b'};
  std::fwrite(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  char* buffer = FILRead(path());
  ASSERT_NE(buffer, nullptr);
  // Four bytes are compared, the file's three plus the zero FILRead appends; std::string(buffer)
  // would stop at the first zero.
  EXPECT_EQ(std::string(buffer, 4), std::string("a\0b\0", 4));
  std::free(buffer);
}

// A parent directory that does not exist makes every operation fail quietly: size -1, read null,
// and the write creates nothing, as the second size check shows.
TEST_F(UtilFileTest, UnopenableFilesGiveNeutralResults) {
  const std::string missing = directory_.File("no/such/dir/file");
  EXPECT_EQ(FILSize(missing.c_str()), -1);
  EXPECT_EQ(FILRead(missing.c_str()), nullptr);
  FILWrite("text", missing.c_str());
  EXPECT_EQ(FILSize(missing.c_str()), -1);
}

TEST_F(UtilFileTest, ReadFailsWhenBufferCannotBeAllocated) {
  FILWrite("abc", path());
  // A grant of 0 makes the very next allocation fail; the reset to -1 comes before the expectation
  // so later tests allocate normally.
  MEMFailAfter(0);
  char* buffer = FILRead(path());
  MEMFailAfter(-1);
  EXPECT_EQ(buffer, nullptr);
}

struct FloorDivCase {
  const char* description;
  int64_t value, divisor;
  int64_t quotient;  // rounded toward minus infinity
};

// Truncation gives -13 / 4 = -3, floor gives -4; INT64_MIN / 3 leaves remainder -2, so its floor
// is one below the truncated quotient.
TEST(UtilNumTest, FloorDivRoundsDown) {
  const FloorDivCase cases[] = {
      {"exact, positive", 12, 4, 3},
      {"exact, negative", -12, 4, -3},
      {"remainder, positive", 13, 4, 3},
      {"remainder, negative: one lower than truncation", -13, 4, -4},
      {"just below zero", -1, 65536, -1},
      {"zero", 0, 32768, 0},
      {"divisor 1", -7, 1, -7},
      {"smallest value", INT64_MIN, 2, INT64_MIN / 2},
      {"smallest value, odd divisor", INT64_MIN, 3, INT64_MIN / 3 - 1},
  };
  for (const FloorDivCase& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(NUMFloorDiv(c.value, c.divisor), c.quotient);
  }
}

struct ClampCase {
  const char* description;
  int64_t value;
  int32_t clamped;  // into the signed 32-bit range
};

TEST(UtilNumTest, ClampKeepsTheRangeAndItsEnds) {
  const ClampCase cases[] = {
      {"inside", -5, -5},
      {"largest", INT32_MAX, INT32_MAX},
      {"one above", int64_t{INT32_MAX} + 1, INT32_MAX},
      {"far above", INT64_MAX, INT32_MAX},
      {"smallest", INT32_MIN, INT32_MIN},
      {"one below", int64_t{INT32_MIN} - 1, INT32_MIN},
      {"far below", INT64_MIN, INT32_MIN},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(NUMClamp32(c.value), c.clamped);
  }
  // NUMClamp takes value, low, high; equal bounds return that bound.
  EXPECT_EQ(NUMClamp(7, 0, 5), 5);
  EXPECT_EQ(NUMClamp(-1, 0, 5), 0);
  EXPECT_EQ(NUMClamp(3, 0, 5), 3);
  EXPECT_EQ(NUMClamp(4, 4, 4), 4);
}

// ---- Error reports ------------------------------------------------------

TEST(UtilReportSinkTest, DefaultPrintsTheLineOnStandardOutput) {
  // With the default sink the line goes to standard output, and a null load reports the same line
  // as IMGError.
  EXPECT_EQ(CapturedStdout([] { ERRReport("IMG error\n"); }), "IMG error\n");
  EXPECT_EQ(CapturedStdout([] { IMGError(); }), "IMG error\n");
  EXPECT_EQ(CapturedStdout([] { IMGLoadPNM(nullptr); }), "IMG error\n");
}

TEST(UtilReportSinkTest, AReceivingSinkGetsExactlyTheLinesAndNothingIsPrinted) {
  struct ModuleCase {
    const char* description;
    void (*report)();
    const char* line;  // what reaches the sink: its switch decides
  };
  const ModuleCase cases[] = {
      {"image, switch on", IMGError, "IMG error\n"},
      {"font, switch off", FONTError, ""},
      {"display, switch off", SDLDPYError, ""},
  };
  for (const ModuleCase& c : cases) {
    SCOPED_TRACE(c.description);
    std::string received;
    // The outer capture checks that nothing is printed while the inner collector receives the
    // reports.
    EXPECT_EQ(CapturedStdout([&] {
                received = CollectedReports([&] {
                  c.report();
                  c.report();
                });
              }),
              "");
    // Each report runs twice, so the sink holds the line twice, or nothing for a module whose
    // switch is off.
    EXPECT_EQ(received, Repeated(c.line, 2));
  }
  std::string received;
  EXPECT_EQ(CapturedStdout([&] {
              received = CollectedReports([] {
                ERRReport("first\n");
                // IMGCopy of null gives null and one report, which lands between the two direct
                // lines, showing that order is kept.
                IMG* none = IMGCopy(nullptr);  // one report, null
                static_cast<void>(none);
                ERRReport("last\n");
              });
            }),
            "");
  EXPECT_EQ(received, "first\nIMG error\nlast\n");
}

TEST(UtilReportSinkTest, DroppingSilencesAndTheDefaultComesBack) {
  // ERRSetSink returns the sink it replaces.
  const ERRSink before = ERRSetSink(kERRDropSink);
  EXPECT_EQ(before.receive, nullptr) << "the default is installed at start";
  EXPECT_EQ(CapturedStdout([] {
              IMGError();
              ERRReport("dropped\n");
            }),
            "");
  // A sink without a receiver restores the default, whatever its context.
  int unused = 0;
  // Installing a sink with no receiver restores the default, and the sink handed back is the drop
  // sink installed above.
  const ERRSink replaced = ERRSetSink({nullptr, &unused});
  EXPECT_EQ(replaced.receive, &ERRDrop);
  EXPECT_EQ(CapturedStdout([] { IMGError(); }), "IMG error\n");
  EXPECT_EQ(ERRSetSink(kERRPrintSink).context, nullptr);
}

TEST(UtilMemAllocTest, RefusesImpossibleCounts) {
  EXPECT_EQ(MEMAlloc(-1, 4), nullptr);
  EXPECT_EQ(MEMAlloc(INT64_MAX, 4), nullptr);
  // 2^62 elements of 4 bytes is 2^64 bytes, which wraps to 0 in 64 bits; the count is refused
  // rather than wrapped.
  EXPECT_EQ(MEMAlloc(int64_t{1} << 62, 4), nullptr);
}

TEST(UtilMemAllocTest, ZeroElementsAndZeroFill) {
  // Zero elements still gives a pointer for free, not null.
  void* none = MEMAlloc(0, 4);
  EXPECT_NE(none, nullptr);
  std::free(none);
  auto* values = static_cast<int32_t*>(MEMAlloc(100, sizeof(int32_t)));
  ASSERT_NE(values, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(values[i], 0);
  std::free(values);
}

TEST(UtilMemAllocTest, InjectedFailuresStartAfterTheGrantedCalls) {
  // A grant of 1 lets the first allocation through and fails the second; -1 ends the injection, so
  // the third succeeds.
  MEMFailAfter(1);
  void* first = MEMAlloc(1, 1);
  void* second = MEMAlloc(1, 1);
  MEMFailAfter(-1);
  void* third = MEMAlloc(1, 1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  std::free(first);
  std::free(third);
}

}  // namespace
