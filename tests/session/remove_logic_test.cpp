/*
 * Checks that a threshold turns into text with two decimals and back into a float, first each way
 * alone, then both in a row, and finally without memory for the text. Including failing_new.h
 * replaces operator new and delete for the whole program, which grants requests until the death
 * test refuses them.
 */
#include "session/remove_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/failing_new.h"

namespace {

TEST(RemoveThreshold, ShownWithTwoDecimals) {
  EXPECT_EQ(FormatThreshold(0.0f), "0.00");
  EXPECT_EQ(FormatThreshold(0.5f), "0.50");
  EXPECT_EQ(FormatThreshold(-0.25f), "-0.25");
  EXPECT_EQ(FormatThreshold(12.0f), "12.00");
  EXPECT_EQ(FormatThreshold(0.999f), "1.00");
}

TEST(RemoveThreshold, ReadsTheLeadingNumberOrZero) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* text;
    float expected;
  } cases[] = {
      {"0.5", 0.5f},
      {"-0.3", -0.3f},
      {"  0.25", 0.25f},
      {"2.5", 2.5f},
      {"-7", -7.0f},
      {"0.5abc", 0.5f},
      {"abc", 0.0f},
      {"", 0.0f},
      {"-", 0.0f},
      {".", 0.0f},
      {"nan", 0.0f},
      {"1e999", inf},
      {"-1e999", -inf},
      {"1e300", inf},
      {"1e-300", 0.0f},
      {"0.00000000009", 0.0f},
      {"123456789012345", 12345678901.0f},
  };
  // The last two rows show a limit of 11 characters: fifteen digits shrink to 12345678901, and the
  // 9 of 0.00000000009 is cut off, leaving zero.
  for (const Case& c : cases) EXPECT_EQ(ParseThreshold(c.text), c.expected) << '"' << c.text << '"';
}

TEST(RemoveThreshold, ShownValueReadsBackRounded) {
  for (float value : {0.0f, 0.5f, -1.0f, 0.123f, -0.987f, 3.14159f}) {
    const float back = ParseThreshold(FormatThreshold(value));
    // Rounding to hundredths moves a value by at most 0.005; the rest allows for float error.
    EXPECT_NEAR(back, value, 0.005f + 1e-6f) << value;
    EXPECT_EQ(FormatThreshold(back), FormatThreshold(value)) << value;
  }
}

// A threshold near the end of the float range takes a text too long for the string to keep in
// itself; without memory for it the program ends with memerr.
TEST(RemoveThresholdDeathTest, ALongTextWithoutMemoryEndsWithMemerr) {
  // The statement runs in a child process, so the refusal does not reach later tests.
  EXPECT_EXIT(
      {
        failing_new::RefuseFrom(0);
        FormatThreshold(3e38f);
      },
      ::testing::ExitedWithCode(1), "memerr");
}

}  // namespace
