// Tests of the table cursor.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>

#include "seq/seq.h"

namespace {

// Reads the current element as a 4-byte value.
int32_t Current(const SEQ* cursor) {
  // Valid only for cursors whose elements are 4 bytes wide, since it reads SEQGet's pointer as
  // int32_t.
  return *static_cast<const int32_t*>(SEQGet(cursor));
}

TEST(SeqTest, NewCursorStandsOnAZeroElement) {
  SEQ* cursor = SEQNew();
  ASSERT_NE(cursor, nullptr);
  // A new cursor has one 4-byte element, so stepping by 1 wraps from 0 back to 0 and it still
  // reads zero.
  EXPECT_EQ(cursor->size, 4);
  EXPECT_EQ(cursor->count, 1);
  EXPECT_EQ(cursor->index, 0);
  EXPECT_EQ(cursor->step, 1);
  EXPECT_EQ(Current(cursor), 0);
  SEQStep(cursor);
  EXPECT_EQ(cursor->index, 0);
  EXPECT_EQ(Current(cursor), 0);
  SEQFree(cursor);
}

// One step: a cursor over count elements, standing at index, moves by step. The expected index is
// (index + step) mod count, rounded toward negative infinity.
struct StepCase {
  const char* description;
  int32_t count;
  int32_t index;
  int32_t step;
  int32_t expected;
};

// Worked examples: 0 - 12 over 5 gives -12 = -3·5 + 3, so 3. INT_MAX - 1 + INT_MAX overflows 32
// bits, yet the result is INT_MAX - 1. INT_MIN + INT_MIN over 3 gives 2. A zero step still brings
// an out-of-range index back in range, 17 to 2.
const StepCase kStepCases[] = {
    {"past the end", 5, 4, 1, 0},
    {"before the start", 5, 0, -1, 4},
    {"several laps forward", 5, 2, 13, 0},
    {"several laps backward", 5, 0, -12, 3},
    {"zero step keeps the index", 5, 3, 0, 3},
    {"zero step brings index back in range", 5, 17, 0, 2},
    {"zero step from a negative index", 5, -1, 0, 4},
    {"largest step", 7, 6, INT_MAX, 0},
    {"smallest step", 7, 0, INT_MIN, 5},
    {"largest index and step", INT_MAX, INT_MAX - 1, INT_MAX, INT_MAX - 1},
    {"smallest index and step", 3, INT_MIN, INT_MIN, 2},
    {"count of one", 1, 0, 12345, 0},
};

TEST(SeqTest, StepGivesTheFlooredRemainder) {
  int32_t table[1] = {0};
  for (const StepCase& c : kStepCases) {
    SCOPED_TRACE(c.description);
    SEQ* cursor = SEQNew();
    SEQSet(cursor, table, 4, c.count, c.step);
    // SEQSet restarts at index 0, so the index under test is written after it.
    cursor->index = c.index;
    SEQStep(cursor);
    EXPECT_EQ(cursor->index, c.expected);
    SEQFree(cursor);
  }
}

// The wrap as a loop of whole laps, one pass per lap.
int32_t WrapByLaps(int32_t index, int32_t step, int32_t count) {
  int32_t next = index + step;
  while (next >= count) next -= count;
  while (next < 0) next += count;
  return next;
}

TEST(SeqTest, StepMatchesWrappingByLaps) {
  std::mt19937 random(7);
  // Values within ±2000 keep the sum within ±4000, so the reference never overflows and needs at
  // most a few thousand passes.
  std::uniform_int_distribution<int32_t> counts(1, 40);
  std::uniform_int_distribution<int32_t> values(-2000, 2000);
  int32_t table[1] = {0};
  SEQ* cursor = SEQNew();
  for (int i = 0; i < 20000; ++i) {
    const int32_t count = counts(random);
    const int32_t index = values(random);
    const int32_t step = values(random);
    SEQSet(cursor, table, 4, count, step);
    cursor->index = index;
    SEQStep(cursor);
    ASSERT_EQ(cursor->index, WrapByLaps(index, step, count))
        << "index " << index << " step " << step << " count " << count;
  }
  SEQFree(cursor);
}

// Over the full int32 range there is no cheap reference, so the result is checked by its
// properties: it lies in [0, count) and differs from index + step, summed in 64 bits, by a
// multiple of count.
TEST(SeqTest, StepOverFullRangeLandsInRangeAndCongruent) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> any(INT_MIN, INT_MAX);
  std::uniform_int_distribution<int32_t> counts(1, INT_MAX);
  int32_t table[1] = {0};
  SEQ* cursor = SEQNew();
  for (int i = 0; i < 20000; ++i) {
    const int32_t count = counts(random);
    const int32_t index = any(random);
    const int32_t step = any(random);
    SEQSet(cursor, table, 4, count, step);
    cursor->index = index;
    SEQStep(cursor);
    ASSERT_GE(cursor->index, 0);
    ASSERT_LT(cursor->index, count);
    const int64_t moved = int64_t{index} + step - cursor->index;
    ASSERT_EQ(moved % count, 0)
        << "index " << index << " step " << step << " count " << count;
  }
  SEQFree(cursor);
}

TEST(SeqTest, SetRestartsAtTheFirstElement) {
  const int32_t table[] = {10, 20, 30};
  SEQ* cursor = SEQNew();
  SEQSet(cursor, table, 4, 3, 1);
  // Three steps from the first element wrap back to it: 10, 20, 30, then 10.
  EXPECT_EQ(Current(cursor), 10);
  SEQStep(cursor);
  SEQStep(cursor);
  EXPECT_EQ(Current(cursor), 30);
  SEQStep(cursor);
  EXPECT_EQ(Current(cursor), 10);
  SEQStep(cursor);
  // Setting again, even with a new step, returns the cursor to index 0.
  SEQSet(cursor, table, 4, 3, 2);
  EXPECT_EQ(cursor->index, 0);
  EXPECT_EQ(Current(cursor), 10);
  SEQFree(cursor);
}

TEST(SeqTest, ByteElementsWalkATextCyclically) {
  const char text[] = "abc";
  SEQ* cursor = SEQNew();
  // A step of -1 from index 0 wraps to the last element first, so four reads give a, c, b, a.
  SEQSet(cursor, text, 1, 3, -1);
  std::string walked;
  for (int i = 0; i < 4; ++i) {
    walked += *static_cast<const char*>(SEQGet(cursor));
    SEQStep(cursor);
  }
  EXPECT_EQ(walked, "acba");
  SEQFree(cursor);
}

TEST(SeqTest, CountBelowOneStaysOnTheFirstElement) {
  int32_t table[1] = {0};
  SEQ* cursor = SEQNew();
  // With a count of 0, a step still leaves the index at 0.
  SEQSet(cursor, table, 4, 0, 5);
  SEQStep(cursor);
  EXPECT_EQ(cursor->index, 0);
  SEQFree(cursor);
}

}  // namespace
