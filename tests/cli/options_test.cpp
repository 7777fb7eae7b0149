/*
 * Drives the command-line parser with lists of arguments, without a program name, and reads back
 * either the filled options or the error text, which is empty on success. Accepted lines are
 * compared field by field; refused lines sit in tables that name a fragment the error must
 * contain, so the rest of the wording can change freely. Range limits are tested from both sides,
 * the last accepted value in one test and the first refused one in another. The frame pattern
 * functions are tested directly, apart from the parser.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

namespace {

// One option field of any enum or integer type, read as an integer for a table of cases.
template <auto Member>
int32_t Field(const PictureOptions& options) {
  // Each instantiation has the same signature whatever the field's type, so the table of names can
  // hold them as plain function pointers.
  return static_cast<int32_t>(options.*Member);
}

// Taking the vector by value lets the tests pass a braced list directly.
ParseResult Parse(std::vector<std::string> arguments) { return ParseOptions(arguments); }

}  // namespace

TEST(Options, Defaults) {
  // An empty command line is valid and leaves the defaults in place.
  const ParseResult r = Parse({});
  EXPECT_EQ("", r.error);
  EXPECT_EQ(7, r.options.iterationCount);
  EXPECT_FALSE(r.options.curvatureMode);
  EXPECT_TRUE(r.options.removals.empty());
}

TEST(Options, GoodCommandLines) {
  // Mixes the two spellings, "--name value" and "--name=value". The value -1e-1 also shows that a
  // leading minus after the colon and an exponent are read as part of the number.
  const ParseResult r = Parse({"--curvature", "9", "--remove", "above-z:0.25", "--remove=init",
                               "--remove", "outside-r:-1e-1", "--spheres", "out.csv", "--quiet",
                               "--threads=3"});
  ASSERT_EQ("", r.error);
  EXPECT_TRUE(r.options.curvatureMode);
  EXPECT_EQ(9, r.options.curvatureExponent);
  // Repeated --remove options add up, in the order given, rather than replacing one another.
  ASSERT_EQ(3u, r.options.removals.size());
  EXPECT_EQ(RemoveKind::kAboveZ, r.options.removals[0].kind);
  EXPECT_FLOAT_EQ(0.25f, r.options.removals[0].threshold);
  // This kind takes no threshold, so only the kind is checked.
  EXPECT_EQ(RemoveKind::kInit, r.options.removals[1].kind);
  EXPECT_EQ(RemoveKind::kOutsideR, r.options.removals[2].kind);
  EXPECT_FLOAT_EQ(-0.1f, r.options.removals[2].threshold);
  EXPECT_EQ("out.csv", r.options.spheresFile);
  EXPECT_TRUE(r.options.quiet);
  EXPECT_EQ(3, r.options.threads);

  // Both ends of the range are accepted; 14 and -1 are refused in BadCommandLines.
  for (const char* n : {"0", "13"}) EXPECT_EQ("", Parse({"--generations", n}).error) << n;
  for (const char* e : {"2", "11"}) EXPECT_EQ("", Parse({"--curvature", e}).error) << e;
}

// Every refusal names the option and says what it accepts.
TEST(Options, BadCommandLines) {
  // Besides values just out of range, the rows cover trailing characters (3x), an empty value, a
  // number of twenty digits, which must get the range message rather than wrap round, and nan,
  // which is no usable threshold even though it is a floating-point value.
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
    // An accepted line leaves the error empty, and no fragment can be found in an empty string, so
    // this also fails when a bad line is let through.
    EXPECT_NE(std::string::npos, r.error.find(c.mustMention))
        << c.arguments[0] << ": " << r.error;
  }
}

TEST(Options, PictureDefaultsAreTheStateAfterCalc) {
  // Only the output file is given, so every other field read here shows its default.
  const PictureOptions p = Parse({"-o", "a.png"}).options.picture;
  EXPECT_EQ("a.png", p.outputFile);
  EXPECT_EQ(800, p.width);
  EXPECT_EQ(700, p.height);
  EXPECT_FLOAT_EQ(312, p.azimuth);
  EXPECT_FLOAT_EQ(30, p.elevation);
  EXPECT_FLOAT_EQ(3, p.zoom);
  EXPECT_EQ(0, p.panX);
  EXPECT_EQ(kShadingPhong, p.shadingMode);
  EXPECT_EQ(kSchemeGroup, p.colourScheme);
  EXPECT_EQ(kStereoOff, p.stereoMode);
  EXPECT_EQ(1, p.lightCount);
  EXPECT_EQ(kFogExp2, p.fogMode);
  EXPECT_FALSE(p.gamma.has_value());
  // Unset is kept apart from any number, so that the picture's set-up can choose: a 4-bit display
  // without --background, for example, starts at level 128.
  EXPECT_FALSE(p.background.has_value());
  EXPECT_EQ(32, p.displayBits);
  EXPECT_FALSE(p.preview);
  // Zero stands for no spin. The option itself accepts 1 to 100000, so it cannot be confused with
  // a value that was given.
  EXPECT_EQ(0, p.spinFrames);
}

TEST(Options, GoodPictureCommandLines) {
  // Many values sit exactly on a limit, such as elevation -90, zoom 0.1, hue 360 and gamma 2.5, to
  // show that the limits are included. Negative values follow their option as separate arguments
  // and must not be taken for options.
  const ParseResult r =
      Parse({"-o", "p.png", "--id-map=id.png", "--size", "640x480", "--azimuth", "-30",
             "--elevation", "-90", "--zoom", "0.1", "--pan", "-8,12", "--shading", "toon",
             "--colour", "r", "--stereo", "cross", "--lights", "8", "--light", "3:-45,88",
             "--light=8:270,0", "--hue", "360", "--ambient", "0.01", "--diffuse", "0.99",
             "--specular", "0.5", "--shininess", "4", "--gamma", "2.5", "--fog", "s",
             "--fog-density", "0.0001", "--fog-start", "10", "--fog-cutoff", "100",
             "--background", "255", "--display", "15", "--preview"});
  ASSERT_EQ("", r.error);
  const PictureOptions& p = r.options.picture;
  EXPECT_EQ("id.png", p.idMapFile);
  EXPECT_EQ(640, p.width);
  EXPECT_EQ(480, p.height);
  EXPECT_FLOAT_EQ(330, p.azimuth);  // into 0 .. 360, as the mouse keeps it
  EXPECT_FLOAT_EQ(-90, p.elevation);
  EXPECT_FLOAT_EQ(0.1f, p.zoom);
  EXPECT_EQ(-8, p.panX);
  EXPECT_EQ(12, p.panY);
  EXPECT_EQ(kShadingToon, p.shadingMode);
  EXPECT_EQ(kSchemeR, p.colourScheme);
  EXPECT_EQ(kStereoCross, p.stereoMode);
  EXPECT_EQ(8, p.lightCount);
  ASSERT_EQ(2u, p.lights.size());
  // Lights are numbered from 1 on the command line and from 0 in the options: 3 becomes 2, and 8
  // becomes 7 below.
  EXPECT_EQ(2, p.lights[0].light);
  // Unlike the view's azimuth, a light's azimuth stays as written: -45 does not become 315.
  EXPECT_EQ(-45, p.lights[0].azimuth);
  EXPECT_EQ(88, p.lights[0].polar);
  EXPECT_EQ(7, p.lights[1].light);
  // The top of the range is kept as 360, not wrapped to 0. Reading an unset optional with value()
  // throws, which also fails the test.
  EXPECT_EQ(360, p.hue.value());
  EXPECT_FLOAT_EQ(0.01f, p.ambient.value());
  EXPECT_FLOAT_EQ(0.99f, p.diffuse.value());
  EXPECT_EQ(4, p.shininess.value());
  EXPECT_FLOAT_EQ(2.5f, p.gamma.value());
  EXPECT_EQ(kFogS, p.fogMode);
  EXPECT_FLOAT_EQ(0.0001f, p.fogDensity.value());
  EXPECT_FLOAT_EQ(10, p.fogStart.value());
  EXPECT_FLOAT_EQ(100, p.fogCutoff.value());
  EXPECT_EQ(255, p.background.value());
  EXPECT_EQ(15, p.displayBits);
  EXPECT_TRUE(p.preview);

  // One row for each remaining name or number, with the function that reads the field it should
  // set.
  struct Name {
    const char* option;
    const char* value;
    int32_t (*read)(const PictureOptions&);
    int32_t expected;
  } names[] = {
      {"--shading", "phong", Field<&PictureOptions::shadingMode>, kShadingPhong},
      {"--shading", "shadow", Field<&PictureOptions::shadingMode>, kShadingShadow},
      {"--colour", "group", Field<&PictureOptions::colourScheme>, kSchemeGroup},
      {"--colour", "inversion", Field<&PictureOptions::colourScheme>, kSchemeInversion},
      {"--colour", "iteration", Field<&PictureOptions::colourScheme>, kSchemeIteration},
      {"--colour", "radius", Field<&PictureOptions::colourScheme>, kSchemeRadius},
      {"--colour", "z", Field<&PictureOptions::colourScheme>, kSchemeZ},
      {"--colour", "index", Field<&PictureOptions::colourScheme>, kSchemeIndex},
      {"--stereo", "off", Field<&PictureOptions::stereoMode>, kStereoOff},
      {"--stereo", "red-green", Field<&PictureOptions::stereoMode>, kStereoRedGreen},
      {"--stereo", "parallel", Field<&PictureOptions::stereoMode>, kStereoParallel},
      {"--fog", "off", Field<&PictureOptions::fogMode>, kFogOff},
      {"--fog", "linear", Field<&PictureOptions::fogMode>, kFogLinear},
      {"--display", "1", Field<&PictureOptions::displayBits>, 1},
      {"--display", "4", Field<&PictureOptions::displayBits>, 4},
      {"--display", "8", Field<&PictureOptions::displayBits>, 8},
      {"--display", "24", Field<&PictureOptions::displayBits>, 24},
      {"--spin-frames", "720", Field<&PictureOptions::spinFrames>, 720},
  };
  for (const Name& n : names) {
    // The file name is a frame pattern because --spin-frames is refused without one; the other
    // options accept such a name as well.
    std::vector<std::string> arguments = {"-o", "f%d.png", n.option, n.value};
    const ParseResult named = Parse(arguments);
    ASSERT_EQ("", named.error) << n.option << " " << n.value;
    EXPECT_EQ(n.expected, n.read(named.options.picture)) << n.option << " " << n.value;
  }
}

// Every refusal names the option and says what it accepts.
TEST(Options, BadPictureCommandLines) {
  // Rows with no output file check that picture options are refused alone. With --id-map as the
  // only output, --spin-frames gets a message of its own that asks for -o, and with both outputs
  // the two exclude each other. The row with "Group" shows that names are case-sensitive. Numeric
  // rows often step just past a limit: 15 and 5001 for sizes from 16 to 5000, 0.89 and 2.51 for
  // gamma from 0.9 to 2.5.
  struct Case {
    std::vector<std::string> arguments;
    std::string mustMention;
  } cases[] = {
      {{"-o"}, "-o needs a value"},
      {{"-o", ""}, "-o ''"},
      {{"--id-map"}, "--id-map needs a value"},
      {{"--azimuth", "10"}, "--azimuth shapes a picture; give -o FILE"},
      {{"--preview"}, "--preview shapes a picture"},
      {{"--preview=1", "-o", "a.png"}, "--preview takes no value"},
      {{"-o", "a.png", "--size", "800"}, "WxH"},
      {{"-o", "a.png", "--size", "15x700"}, "from 16 to 5000"},
      {{"-o", "a.png", "--size", "800x5001"}, "from 16 to 5000"},
      {{"-o", "a.png", "--size", "800x700x1"}, "--size '800x700x1'"},
      {{"-o", "a.png", "--azimuth", "east"}, "--azimuth 'east'"},
      {{"-o", "a.png", "--elevation", "90.5"}, "from -90 to 90"},
      {{"-o", "a.png", "--zoom", "0.09"}, "from 0.1 to 120"},
      {{"-o", "a.png", "--zoom", "121"}, "from 0.1 to 120"},
      {{"-o", "a.png", "--pan", "3"}, "X,Y"},
      {{"-o", "a.png", "--pan", "100001,0"}, "-100000 to 100000"},
      {{"-o", "a.png", "--shading", "flat"}, "phong, shadow or toon"},
      {{"-o", "a.png", "--colour", "Group"}, "group, inversion"},
      {{"-o", "a.png", "--stereo", "anaglyph"}, "off, red-green, parallel or cross"},
      {{"-o", "a.png", "--lights", "0"}, "from 1 to 8"},
      {{"-o", "a.png", "--lights", "9"}, "from 1 to 8"},
      {{"-o", "a.png", "--light", "0:10,10"}, "I from 1 to 8"},
      {{"-o", "a.png", "--light", "9:10,10"}, "I from 1 to 8"},
      {{"-o", "a.png", "--light", "1:10"}, "--light '1:10'"},
      {{"-o", "a.png", "--light", "1:10,91"}, "POL from 0 to 90"},
      {{"-o", "a.png", "--light", "1:361,10"}, "AZ a whole number from -360 to 360"},
      {{"-o", "a.png", "--hue", "361"}, "from 0 to 360"},
      {{"-o", "a.png", "--ambient", "0"}, "from 0.01 to 0.99"},
      {{"-o", "a.png", "--diffuse", "1"}, "from 0.01 to 0.99"},
      {{"-o", "a.png", "--specular", "nan"}, "from 0.01 to 0.99"},
      {{"-o", "a.png", "--shininess", "3"}, "from 4 to 99"},
      {{"-o", "a.png", "--shininess", "100"}, "from 4 to 99"},
      {{"-o", "a.png", "--gamma", "0.89"}, "from 0.9 to 2.5"},
      {{"-o", "a.png", "--gamma", "2.51"}, "from 0.9 to 2.5"},
      {{"-o", "a.png", "--fog", "fog"}, "off, exp2, linear or s"},
      {{"-o", "a.png", "--fog-density", "0.06"}, "from 0.0001 to 0.05"},
      {{"-o", "a.png", "--fog-start", "11"}, "from 0 to 10"},
      {{"-o", "a.png", "--fog-cutoff", "0.5"}, "from 1 to 100"},
      {{"-o", "a.png", "--background", "256"}, "from 0 to 255"},
      {{"-o", "a.png", "--display", "2"}, "32, 24, 16, 15, 8, 4 or 1"},
      {{"-o", "a.png", "--spin-frames", "0"}, "from 1 to 100000"},
      {{"--spin-frames", "3"}, "--spin-frames shapes a picture"},
      {{"--id-map", "i.png", "--spin-frames", "3"}, "--spin-frames needs -o"},
      {{"-o", "a.png", "--spin-frames", "3"}, "not a pattern"},
      {{"-o", "a%d.png", "--id-map", "i.png", "--spin-frames", "3"}, "exclude each other"},
  };
  for (const Case& c : cases) {
    const ParseResult r = Parse(c.arguments);
    // In rows that begin with "-o a.png" the option under test is the third argument, so it is
    // printed too; shorter rows have none, hence the size check.
    EXPECT_NE(std::string::npos, r.error.find(c.mustMention))
        << c.arguments[0] << " " << (c.arguments.size() > 2 ? c.arguments[2] : "") << ": "
        << r.error;
  }
}

// A frame pattern has exactly one %d, with an optional zero flag and width, and no other '%';
// the number goes where the conversion stood.
TEST(Options, FramePatterns) {
  // The refused rows include conversions that printf would accept, such as %s, %+d, %-3d and %ld,
  // and the escape %%, so a valid printf format is not enough to pass.
  struct Case {
    const char* pattern;
    bool good;
    // Left empty for refused patterns, where it is not read.
    const char* frame7;  // the name of frame 7
  } cases[] = {
      {"frame-%d.png", true, "frame-7.png"},
      {"frame-%03d.png", true, "frame-007.png"},
      {"%5d", true, "    7"},
      {"%1d.png", true, "7.png"},
      {"dir/%02d/pic.png", true, "dir/07/pic.png"},
      {"frame.png", false, ""},
      {"%d-%d.png", false, ""},
      {"%s.png", false, ""},
      {"%n.png", false, ""},
      {"%%d.png", false, ""},
      {"100%-%d.png", false, ""},
      {"%-3d.png", false, ""},
      {"%+d.png", false, ""},
      {"%.3d.png", false, ""},
      {"%ld.png", false, ""},
      {"%021d.png", false, ""},  // wider than any frame number needs
      {"frame%", false, ""},
      {"%0", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.good, IsFramePattern(c.pattern)) << c.pattern;
    // A name is only asked for when the table calls the pattern good; FrameFileName is not tried
    // on a refused one.
    if (c.good) EXPECT_EQ(c.frame7, FrameFileName(c.pattern, 7)) << c.pattern;
  }
  // The width is a minimum, not a limit: %03d pads 7 to 007 but keeps all four digits of 1000.
  EXPECT_EQ("f-1000.png", FrameFileName("f-%03d.png", 1000));
}
