#include "cli/options.h"

#include <gtest/gtest.h>

namespace {

ParseResult Parse(std::vector<std::string> arguments) { return ParseOptions(arguments); }

}  // namespace

TEST(Options, Defaults) {
  const ParseResult r = Parse({});
  EXPECT_EQ("", r.error);
  EXPECT_EQ(7, r.options.iterationCount);
  EXPECT_FALSE(r.options.curvatureMode);
  EXPECT_TRUE(r.options.removals.empty());
}

TEST(Options, GoodCommandLines) {
  const ParseResult r = Parse({"--curvature", "9", "--remove", "above-z:0.25", "--remove=init",
                               "--remove", "outside-r:-1e-1", "--spheres", "out.csv", "--quiet",
                               "--threads=3"});
  ASSERT_EQ("", r.error);
  EXPECT_TRUE(r.options.curvatureMode);
  EXPECT_EQ(9, r.options.curvatureExponent);
  ASSERT_EQ(3u, r.options.removals.size());
  EXPECT_EQ(RemoveKind::kAboveZ, r.options.removals[0].kind);
  EXPECT_FLOAT_EQ(0.25f, r.options.removals[0].threshold);
  EXPECT_EQ(RemoveKind::kInit, r.options.removals[1].kind);
  EXPECT_EQ(RemoveKind::kOutsideR, r.options.removals[2].kind);
  EXPECT_FLOAT_EQ(-0.1f, r.options.removals[2].threshold);
  EXPECT_EQ("out.csv", r.options.spheresFile);
  EXPECT_TRUE(r.options.quiet);
  EXPECT_EQ(3, r.options.threads);

  for (const char* n : {"0", "13"}) EXPECT_EQ("", Parse({"--generations", n}).error) << n;
  for (const char* e : {"2", "11"}) EXPECT_EQ("", Parse({"--curvature", e}).error) << e;
}

// Every refusal names the option and says what it accepts.
TEST(Options, BadCommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    std::string mustMention;
  } cases[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"-g", "3"}, "-g"},
      {{"--generations"}, "--generations needs a value: a whole number from 0 to 13"},
      {{"--generations", "14"}, "from 0 to 13"},
      {{"--generations", "-1"}, "from 0 to 13"},
      {{"--generations", "3x"}, "--generations '3x'"},
      {{"--generations", ""}, "--generations"},
      {{"--generations", "99999999999999999999"}, "from 0 to 13"},
      {{"--curvature", "1"}, "from 2 to 11"},
      {{"--curvature", "12"}, "from 2 to 11"},
      {{"--curvature", "4.5"}, "from 2 to 11"},
      {{"--generations", "3", "--curvature", "4"}, "exclude each other"},
      {{"--remove", "everything"}, "--remove 'everything'"},
      {{"--remove", "above-z:"}, "T a decimal number"},
      {{"--remove", "above-z:abc"}, "above-z:T"},
      {{"--remove", "outside-r:nan"}, "outside-r:T"},
      {{"--remove"}, "--remove needs a value"},
      {{"--spheres"}, "--spheres needs a value"},
      {{"--quiet=yes"}, "--quiet takes no value"},
      {{"--threads", "0"}, "from 1 to 64"},
  };
  for (const Case& c : cases) {
    const ParseResult r = Parse(c.arguments);
    EXPECT_NE(std::string::npos, r.error.find(c.mustMention))
        << c.arguments[0] << ": " << r.error;
  }
}
