#include "cli/options.h"

#include <gtest/gtest.h>

TEST(Options, Defaults) {
  const ParseResult r = ParseOptions({});
  EXPECT_EQ("", r.error);
  EXPECT_EQ(7, r.options.iterationCount);
  EXPECT_FALSE(r.options.curvatureMode);
}
