/*
 * Turns an argument list into a RenderOptions or an error text, and checks and expands the file
 * name patterns for numbered pictures. Small parsers report success as a bool and know nothing of
 * option names; ParseOptions holds a table that ties each value-taking option to a parser, a
 * target field and the wording of its error. It first walks the arguments once, stopping at the
 * first bad one, and then checks the combinations, which can be judged only when everything has
 * been read. FindConversion is the one reader of patterns, so what IsFramePattern accepts is
 * exactly what FrameFileName can expand.
 */
#include "cli/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

// Accepts a whole decimal number in low..high and leaves value untouched on failure. Leading white
// space and a sign are allowed, as strtol allows them. Empty text has to be refused up front:
// strtol would return 0 with end at the terminator, which looks like a complete number.
bool ParseInteger(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would otherwise refuse a good number.
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // A terminator at end proves that the whole text was used: "12x" stops at the x and fails. The
  // range is tested on the long, before the cast to 32 bits could change the number.
  if (*end != '\0' || errno != 0 || parsed < low || parsed > high) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

bool ParseDecimal(const std::string& text, float& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const float parsed = std::strtof(text.c_str(), &end);
  // "inf" and "nan" are valid input to strtof and set no error, so they need the separate
  // finiteness test. There is no range here; removal thresholds may be negative.
  if (*end != '\0' || errno != 0 || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool ParseDecimalIn(const std::string& text, double low, double high, float& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text.c_str(), &end);
  // The limits are compared in double, before rounding to float. The float nearest to 0.01 is
  // slightly below 0.01, so testing it after the cast would refuse the lower limit itself. The
  // test is written as a negation so that a NaN, for which both comparisons are false, is refused
  // too.
  if (*end != '\0' || errno != 0 || !(parsed >= low && parsed <= high)) return false;
  value = static_cast<float>(parsed);
  return true;
}

// "A<separator>B" with both parts whole numbers in their ranges.
bool ParseIntegerPair(const std::string& text, char separator, int32_t low, int32_t high,
                      int32_t& first, int32_t& second) {
  // Splits at the first separator: "800x700" gives "800" and "700". A further separator stays in
  // the second part and makes ParseInteger fail there. If only the second part is bad, first has
  // already been written, so a caller must not use the pair after a false return.
  const auto at = text.find(separator);
  if (at == std::string::npos) return false;
  return ParseInteger(text.substr(0, at), low, high, first) &&
         ParseInteger(text.substr(at + 1), low, high, second);
}

// I:AZ,POL with I counted from 1.
bool ParseLightAim(const std::string& text, LightAim& aim) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  int32_t light = 0;
  if (!ParseInteger(text.substr(0, colon), 1, kMaxLights, light)) return false;
  const std::string angles = text.substr(colon + 1);
  const auto comma = angles.find(',');
  if (comma == std::string::npos) return false;
  // The number typed counts from 1 and the stored index from 0, so "2:-45,30" becomes light 1,
  // azimuth -45, polar 30. On a bad angle the aim is left partly filled, and the caller discards
  // it.
  aim.light = light - 1;
  return ParseInteger(angles.substr(0, comma), -360, 360, aim.azimuth) &&
         ParseInteger(angles.substr(comma + 1), 0, 90, aim.polar);
}

// Looks up an exact, case-sensitive name and leaves value as it was when there is no match.
template <typename T>
bool ParseName(const std::string& text, const std::map<std::string, T>& names, T& value) {
  const auto found = names.find(text);
  if (found == names.end()) return false;
  value = found->second;
  return true;
}

// Tries the plain names first, as whole words, then the two prefixes that carry a number. On
// false, operation may already hold a kind without a valid threshold, so it must not be used.
bool ParseRemoval(const std::string& text, RemoveOperation& operation) {
  static const std::map<std::string, RemoveKind> kPlain = {
      {"init", RemoveKind::kInit},
      {"larger", RemoveKind::kLarger},
      {"group-a", RemoveKind::kGroupA},
      {"group-b", RemoveKind::kGroupB}};
  if (auto found = kPlain.find(text); found != kPlain.end()) {
    operation = {found->second, 0};
    return true;
  }
  for (auto [prefix, kind] : {std::pair{"above-z:", RemoveKind::kAboveZ},
                              std::pair{"outside-r:", RemoveKind::kOutsideR}}) {
    const std::string p = prefix;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    // "outside-r:0.5" leaves "0.5" for the threshold; a bare "outside-r:" leaves empty text, which
    // ParseDecimal refuses.
    if (text.rfind(p, 0) == 0) {
      operation.kind = kind;
      return ParseDecimal(text.substr(p.size()), operation.threshold);
    }
  }
  return false;
}

// Where a pattern's conversion starts and ends ('%' .. 'd' inclusive), its zero flag and width.
struct PatternConversion {
  std::size_t begin = 0, end = 0;
  bool zeroPad = false;
  int32_t width = 0;
};

// Largest field width a pattern may ask for, which also bounds the padding that FrameFileName
// inserts.
constexpr int32_t kMaxPatternWidth = 20;

// Returns the single conversion of the pattern, or nothing when there is none, more than one, or a
// malformed one. In "frame-%03d.png" it finds begin 6, end 9, zeroPad set and width 3. "%%" is
// refused as well, because the character after the first '%' is neither a digit nor 'd'.
std::optional<PatternConversion> FindConversion(const std::string& pattern) {
  std::optional<PatternConversion> found;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (found) return std::nullopt;  // a second '%'
    PatternConversion conversion;
    conversion.begin = i;
    std::size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '0') {
      conversion.zeroPad = true;
      ++j;
    }
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
      conversion.width = 10 * conversion.width + (pattern[j] - '0');
      // Checked after each digit, so a long run of digits cannot overflow: width is at most 20
      // before a digit is added and therefore at most 209 after it.
      if (conversion.width > kMaxPatternWidth) return std::nullopt;
      ++j;
    }
    if (j >= pattern.size() || pattern[j] != 'd') return std::nullopt;
    conversion.end = j;
    found = conversion;
    // Resumes after the 'd'. The scan goes on to the end of the pattern because a later '%' still
    // makes it invalid.
    i = j;
  }
  return found;
}

}  // namespace

bool IsFramePattern(const std::string& pattern) { return FindConversion(pattern).has_value(); }

// Expands "frame-%03d.png" with frame 7 to "frame-007.png". A number wider than the field is
// written in full, so frame 1234 gives "frame-1234.png". Text that is not a valid pattern comes
// back unchanged.
std::string FrameFileName(const std::string& pattern, int32_t frame) {
  const std::optional<PatternConversion> conversion = FindConversion(pattern);
  if (!conversion) return pattern;
  std::string number = std::to_string(frame);
  if (conversion->width > static_cast<int32_t>(number.size())) {
    // Zeros put in front of a minus sign would give "0-5", so negative numbers are padded with
    // spaces even when the zero flag is set.
    const bool zeroFill = conversion->zeroPad && frame >= 0;
    const auto fill = static_cast<std::size_t>(conversion->width) - number.size();
    number.insert(0, fill, zeroFill ? '0' : ' ');
  }
  return pattern.substr(0, conversion->begin) + number + pattern.substr(conversion->end + 1);
}

// The names, ranges and defaults in this text are written by hand. The limits are enforced by the
// table in ParseOptions and many defaults come from the initialisers in options.h, so a change to
// either has to be repeated here. The extern declaration in the header gives this const pointer
// external linkage.
const char* const kUsage =
    "usage: sferion-render [options]\n"
    "Grows the Apollonian sphere packing, reports it and draws it.\n"
    "\n"
    "  --generations N    stop after N generations, 0..13 (default 7)\n"
    "  --curvature E      stop at curvature 2^E, 2..11, instead of a generation count\n"
    "  --remove OP        remove spheres after the run; repeatable, applied in order.\n"
    "                     OP: above-z:T, outside-r:T, init, larger, group-a, group-b\n"
    "  --spheres FILE     write the sphere list as CSV\n"
    "  --stats FILE       write the packing's statistics as CSV (- for standard output, which\n"
    "                     then moves the final line to standard error); counted after the\n"
    "                     removals from the float radii. Three tables, each after a line naming\n"
    "                     its columns and ended by an empty line:\n"
    "                       exponent, curvature_below, spheres_below, spheres_in_band: for each\n"
    "                         e, the spheres with curvature k below 2^e, and with 2^(e-1)<=k<2^e\n"
    "                       generation, spheres: the spheres of each generation\n"
    "                       dimension, standard_error, first_exponent, last_exponent: the\n"
    "                         fractal dimension, the least-squares slope of ln N(k < 2^e)\n"
    "                         against ln 2^e over e = 7 up to the last e whose count the run\n"
    "                         made complete, with the slope's standard error (empty cells when\n"
    "                         fewer than 3 such e have spheres)\n"
    "  --threads N        worker threads, 1..64 (default: the machine's processors)\n"
    "  --quiet            no progress on standard error\n"
    "  --help             this text\n"
    "  --version          program version\n"
    "\n"
    "3D print (binary STL, where the build has OpenVDB):\n"
    "  --stl FILE         one closed, manifold surface of the union of the spheres left after\n"
    "                     the removals, in mm; an above-z removal cuts a flat face, which is\n"
    "                     turned down onto the print bed\n"
    "  --overlap F        each radius grows by F of itself, so that tangent spheres fuse,\n"
    "                     0..0.5 (default 0.05)\n"
    "  --min-radius R     leave out spheres of radius below R (packing units, the outer\n"
    "                     sphere has 1), 0..1 (default 0: none)\n"
    "  --print-size MM    the largest extent of the print, 1..10000 (default 100)\n"
    "  --voxel MM         resolution of the surface, 0.001..100 (default: a third of the\n"
    "                     smallest grown radius kept); a grid larger than the memory at hand\n"
    "                     is refused with status 2\n"
    "\n"
    "Pictures (PNG):\n"
    "  -o FILE            the picture as the window shows it (PNG; - writes binary PPM to\n"
    "                     standard output)\n"
    "  --id-map FILE      sphere numbers of the first pass's raster (2W x 2H), as 24-bit RGB\n"
    "                     (PNG; - writes binary PPM to standard output)\n"
    "  --spin-frames N    N pictures, each after a spin step of 0.5 degrees, 1..100000;\n"
    "                     -o then holds one %d (or %03d) for the frame number 1..N, or is -\n"
    "                     for one PPM after another on standard output (for a video encoder)\n"
    "  --size WxH         picture size, 16..5000 each (default 800x700)\n"
    "  --azimuth DEG      view azimuth (default 312)\n"
    "  --elevation DEG    view elevation, -90..90 (default 30)\n"
    "  --zoom Z           0.1..120 (default 3)\n"
    "  --pan X,Y          image offset in raster pixels, -100000..100000 (default 0,0)\n"
    "  --shading MODE     phong, shadow or toon (default phong)\n"
    "  --colour SCHEME    group, inversion, iteration, radius, z, index or r (default group)\n"
    "  --stereo MODE      off, red-green, parallel or cross (default off)\n"
    "  --lights N         number of lights, 1..8 (default 1)\n"
    "  --light I:AZ,POL   aim light I (1..8): azimuth -360..360, polar angle 0..90 degrees;\n"
    "                     repeatable\n"
    "  --hue DEG          hue of the colour ramps, 0..360 (default 0)\n"
    "  --ambient K, --diffuse K, --specular K\n"
    "                     material coefficients, 0.01..0.99 (default 0.04, 0.7, 0.2)\n"
    "  --shininess N      4..99 (default 50)\n"
    "  --gamma G          display gamma, 0.9..2.5 (default 1.7)\n"
    "  --fog MODE         off, exp2, linear or s (default exp2)\n"
    "  --fog-density D    0.0001..0.05 (default 0.025)\n"
    "  --fog-start S      0..10 (default 85, the program's start value)\n"
    "  --fog-cutoff C     1..100 (default 10)\n"
    "  --background L     background and fog grey, 0..255 (default 15; 128 with --display 4)\n"
    "  --display BITS     display format: 32, 24, 16, 15, 8, 4 (16 colours) or 1 (default 32)\n"
    "  --preview          render as a drag frame: half resolution, preview conversion\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  a file could not be written, or nothing could be drawn\n"
    "  2  bad input, a packing too large for --id-map, a mesh larger than the memory at\n"
    "     hand, or --stl in a build without it\n"
    "  3  memory ran out and the run stopped early (its final line ends in\n"
    "     \", aborted: low mem!\"); the spheres made so far are still written and drawn\n";

// Never throws a parse error of its own: a problem is reported as text in result.error, and
// options then holds whatever had been read so far. Callers have to look at error before using
// options. An option given twice overwrites its earlier value, except --remove and --light, which
// append.
ParseResult ParseOptions(const std::vector<std::string>& arguments) {
  ParseResult result;
  RenderOptions& options = result.options;
  PictureOptions& picture = options.picture;
  // Kept apart from the values, which cannot tell whether an option was given: --generations 7
  // stores the same number as the default.
  bool sawGenerations = false, sawCurvature = false;
  // The first option given that only shapes a mesh, to name it should no --stl be asked.
  std::string firstMeshOption;
  // The first option given that only shapes a picture, to name it should no picture be asked.
  std::string firstPictureOption;

  static const std::map<std::string, ShadingMode> kShadings = {
      {"phong", kShadingPhong}, {"shadow", kShadingShadow}, {"toon", kShadingToon}};
  static const std::map<std::string, ColourScheme> kSchemes = {
      {"group", kSchemeGroup},   {"inversion", kSchemeInversion}, {"iteration", kSchemeIteration},
      {"radius", kSchemeRadius}, {"z", kSchemeZ},                 {"index", kSchemeIndex},
      {"r", kSchemeR}};
  static const std::map<std::string, StereoMode> kStereoModes = {{"off", kStereoOff},
                                                              {"red-green", kStereoRedGreen},
                                                              {"parallel", kStereoParallel},
                                                              {"cross", kStereoCross}};
  static const std::map<std::string, int32_t> kFogModes = {
      {"off", kFogOff}, {"exp2", kFogExp2}, {"linear", kFogLinear}, {"s", kFogS}};
  static const std::map<std::string, int32_t> kDisplays = {{"32", 32}, {"24", 24}, {"16", 16},
                                                           {"15", 15}, {"8", 8},   {"4", 4},
                                                           {"1", 1}};

  // Options that take a value: each returns false when the value is not acceptable, and its
  // message says what the option accepts. Picture-only options are marked.
  struct ValueOption {
    // Completes both messages, the one for a missing value and the one for a refused value, so it
    // has to agree with the limits used in apply.
    std::string accepts;
    std::function<bool(const std::string&)> apply;
    // Left false for -o and --id-map, which ask for a picture themselves. The mesh options do not
    // use it either; they record their name in ParseMeshValue.
    bool pictureOnly = false;
  };
  // Parses into a float and widens it, since the mesh fields are double, and notes the first such
  // option for the check that --stl was given.
  auto ParseMeshValue = [&](const char* name, const std::string& v, double low, double high,
                            double& target) {
    float value = 0;
    if (!ParseDecimalIn(v, low, high, value)) return false;
    target = value;
    if (firstMeshOption.empty()) firstMeshOption = name;
    return true;
  };
  // Adapts a parser to a std::optional field. The field is assigned only after a successful parse,
  // so an option that is not given, or is refused, leaves it unset and the settings' own default
  // applies. target is held by reference and must outlive the returned function, while parse is
  // copied because it is a parameter that ends with this call.
  auto optional = [](auto& target, auto parse) {
    return [&target, parse](const std::string& v) {
      std::remove_reference_t<decltype(*target)> value{};
      if (!parse(v, value)) return false;
      target = value;
      return true;
    };
  };
  auto integerIn = [](int32_t low, int32_t high) {
    return [low, high](const std::string& v, int32_t& value) {
      return ParseInteger(v, low, high, value);
    };
  };
  auto decimalIn = [](double low, double high) {
    return [low, high](const std::string& v, float& value) {
      return ParseDecimalIn(v, low, high, value);
    };
  };
  // Built afresh on each call because its functions hold references to this call's result and
  // flags; the name maps above hold plain values and can be static. Nothing may keep an entry
  // beyond the return.
  const std::map<std::string, ValueOption> valued = {
      {"--generations",
       {"a whole number from 0 to 13",
        [&](const std::string& v) {
          sawGenerations = true;
          return ParseInteger(v, 0, 13, options.iterationCount);
        }}},
      {"--curvature",
       {"a whole number from 2 to 11",
        [&](const std::string& v) {
          sawCurvature = true;
          // Selects the curvature limit as the stopping rule; iterationCount keeps its default
          // beside it. Giving both options is refused after the loop.
          options.curvatureMode = true;
          return ParseInteger(v, 2, 11, options.curvatureExponent);
        }}},
      {"--remove",
       {"above-z:T, outside-r:T (T a decimal number), init, larger, group-a or group-b",
        [&](const std::string& v) {
          RemoveOperation operation{};
          if (!ParseRemoval(v, operation)) return false;
          // Appended rather than overwritten, because the order of the removals matters: "--remove
          // init --remove larger" yields two entries in that order.
          options.removals.push_back(operation);
          return true;
        }}},
      {"--threads",
       {"a whole number from 1 to 64",
        [&](const std::string& v) { return ParseInteger(v, 1, 64, options.threads); }}},
      {"--spheres",
       {"a file name", [&](const std::string& v) {
          options.spheresFile = v;
          // An empty name, as in "--spheres=", is refused because an empty string in these fields
          // means that the file was not asked for. The other file options follow the same rule.
          return !v.empty();
        }}},
      {"--stl",
       {"a file name", [&](const std::string& v) {
          options.mesh.stlFile = v;
          return !v.empty();
        }}},
      {"--overlap",
       {"a decimal number from 0 to 0.5",
        [&](const std::string& v) { return ParseMeshValue("--overlap", v, 0, 0.5, options.mesh.overlap); }}},
      {"--min-radius",
       {"a decimal number from 0 to 1",
        [&](const std::string& v) { return ParseMeshValue("--min-radius", v, 0, 1, options.mesh.minRadius); }}},
      {"--print-size",
       {"a decimal number of millimetres from 1 to 10000",
        [&](const std::string& v) {
          return ParseMeshValue("--print-size", v, 1, 10000, options.mesh.printSize);
        }}},
      {"--voxel",
       {"a decimal number of millimetres from 0.001 to 100",
        [&](const std::string& v) { return ParseMeshValue("--voxel", v, 0.001, 100, options.mesh.voxel); }}},
      {"--stats",
       {"a file name, or - for standard output", [&](const std::string& v) {
          options.statsFile = v;
          return !v.empty();
        }}},
      {"-o",
       {"a file name, or - for standard output", [&](const std::string& v) {
          picture.outputFile = v;
          return !v.empty();
        }}},
      {"--id-map",
       {"a file name, or - for standard output", [&](const std::string& v) {
          picture.idMapFile = v;
          return !v.empty();
        }}},
      {"--spin-frames",
       {"a whole number from 1 to 100000",
        [&](const std::string& v) { return ParseInteger(v, 1, 100000, picture.spinFrames); },
        true}},
      {"--size",
       {"WxH, each a whole number from 16 to 5000",
        [&](const std::string& v) {
          return ParseIntegerPair(v, 'x', 16, 5000, picture.width, picture.height);
        },
        true}},
      {"--azimuth",
       {"a decimal number of degrees",
        [&](const std::string& v) {
          float degrees = 0;
          if (!ParseDecimalIn(v, -1e6, 1e6, degrees)) return false;
          // Into 0 <= a < 360, as the mouse keeps it.
          double wrapped = std::fmod(static_cast<double>(degrees), 360.0);
          // fmod keeps the sign of its first operand, so -48 stays -48 here and becomes 312, while
          // 450 has already become 90.
          if (wrapped < 0) wrapped += 360.0;
          picture.azimuth = static_cast<float>(wrapped);
          // A tiny negative angle such as -0.000001 wraps to 359.999999, which rounds to 360 as a
          // float. That would break the upper bound, so it is set to 0.
          if (picture.azimuth >= 360.0f) picture.azimuth = 0;
          return true;
        },
        true}},
      {"--elevation",
       {"a decimal number from -90 to 90",
        [&](const std::string& v) { return ParseDecimalIn(v, -90, 90, picture.elevation); },
        true}},
      {"--zoom",
       {"a decimal number from 0.1 to 120",
        [&](const std::string& v) { return ParseDecimalIn(v, 0.1, 120, picture.zoom); }, true}},
      {"--pan",
       {"X,Y, each a whole number from -100000 to 100000",
        [&](const std::string& v) {
          return ParseIntegerPair(v, ',', -100000, 100000, picture.panX, picture.panY);
        },
        true}},
      {"--shading",
       {"phong, shadow or toon",
        [&](const std::string& v) { return ParseName(v, kShadings, picture.shadingMode); }, true}},
      {"--colour",
       {"group, inversion, iteration, radius, z, index or r",
        [&](const std::string& v) { return ParseName(v, kSchemes, picture.colourScheme); },
        true}},
      {"--stereo",
       {"off, red-green, parallel or cross",
        [&](const std::string& v) { return ParseName(v, kStereoModes, picture.stereoMode); },
        true}},
      {"--lights",
       {"a whole number from 1 to 8",
        [&](const std::string& v) { return ParseInteger(v, 1, kMaxLights, picture.lightCount); },
        true}},
      {"--light",
       {"I:AZ,POL with I from 1 to 8, AZ a whole number from -360 to 360 and POL from 0 to 90",
        [&](const std::string& v) {
          // A fresh aim for each use, stored only when complete. The light number is checked
          // against kMaxLights and not against --lights, so the two options can come in either
          // order.
          LightAim aim;
          if (!ParseLightAim(v, aim)) return false;
          picture.lights.push_back(aim);
          return true;
        },
        true}},
      {"--hue", {"a whole number from 0 to 360", optional(picture.hue, integerIn(0, 360)), true}},
      {"--ambient",
       {"a decimal number from 0.01 to 0.99", optional(picture.ambient, decimalIn(0.01, 0.99)),
        true}},
      {"--diffuse",
       {"a decimal number from 0.01 to 0.99", optional(picture.diffuse, decimalIn(0.01, 0.99)),
        true}},
      {"--specular",
       {"a decimal number from 0.01 to 0.99", optional(picture.specular, decimalIn(0.01, 0.99)),
        true}},
      {"--shininess",
       {"a whole number from 4 to 99", optional(picture.shininess, integerIn(4, 99)), true}},
      {"--gamma",
       {"a decimal number from 0.9 to 2.5", optional(picture.gamma, decimalIn(0.9, 2.5)), true}},
      {"--fog",
       {"off, exp2, linear or s",
        [&](const std::string& v) { return ParseName(v, kFogModes, picture.fogMode); }, true}},
      {"--fog-density",
       {"a decimal number from 0.0001 to 0.05",
        optional(picture.fogDensity, decimalIn(0.0001, 0.05)), true}},
      {"--fog-start",
       {"a decimal number from 0 to 10", optional(picture.fogStart, decimalIn(0, 10)), true}},
      {"--fog-cutoff",
       {"a decimal number from 1 to 100", optional(picture.fogCutoff, decimalIn(1, 100)), true}},
      {"--background",
       {"a whole number from 0 to 255", optional(picture.background, integerIn(0, 255)), true}},
      {"--display",
       {"32, 24, 16, 15, 8, 4 or 1",
        [&](const std::string& v) { return ParseName(v, kDisplays, picture.displayBits); },
        true}},
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> value;
    // Splits "--name=value" at the first '=', so "--spheres=a=b.csv" names the file "a=b.csv".
    // Names with a single dash are not split: "-o=x" is looked up whole and is unknown.
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    // These four are handled before the table because they must not consume the next argument as a
    // value.
    if (name == "--quiet" || name == "--help" || name == "--version" || name == "--preview") {
      if (value) {
        result.error = name + " takes no value";
        return result;
      }
      if (name == "--preview") {
        picture.preview = true;
        // --preview is not in the table, so it has to record itself as a picture option here.
        if (firstPictureOption.empty()) firstPictureOption = name;
        continue;
      }
      (name == "--quiet" ? options.quiet : name == "--help" ? options.help : options.version) = true;
      continue;
    }
    const auto option = valued.find(name);
    if (option == valued.end()) {
      result.error = "unknown option '" + arguments[i] + "' (see --help)";
      return result;
    }
    // Without an '=' the next argument is the value, whatever it looks like. That lets "-o -" and
    // "--pan -5,3" through although the values begin with a dash. The increment makes the loop
    // skip the value.
    if (!value) {
      if (i + 1 >= arguments.size()) {
        result.error = name + " needs a value: " + option->second.accepts;
        return result;
      }
      value = arguments[++i];
    }
    // An apply function may have changed its target before returning false, which does no harm to
    // the result's meaning because the error makes options unusable.
    if (!option->second.apply(*value)) {
      result.error = name + " '" + *value + "' is not accepted; it takes " + option->second.accepts;
      return result;
    }
    if (option->second.pictureOnly && firstPictureOption.empty()) firstPictureOption = name;
  }

  // One message is reported at most, so the order of the tests decides which. The checks for a
  // missing --stl or picture file are waived with --help and --version.
  if (sawGenerations && sawCurvature) {
    result.error = "--generations and --curvature exclude each other; give one of them";
  } else if (!firstMeshOption.empty() && options.mesh.stlFile.empty() && !options.help &&
             !options.version) {
    result.error = firstMeshOption + " shapes a mesh; give --stl FILE";
  } else if (!firstPictureOption.empty() && !WantsPicture(options) && !options.help &&
             !options.version) {
    result.error = firstPictureOption + " shapes a picture; give -o FILE or --id-map FILE";
  } else if (picture.spinFrames > 0 && picture.outputFile.empty()) {
    // Without --help or --version this is reached when --id-map alone was given, as in
    // "--spin-frames 3 --id-map ids.png": that counts as wanting a picture, but there is no output
    // name to number.
    result.error = "--spin-frames needs -o with a pattern such as frame-%03d.png, or -o -";
  } else if ((picture.outputFile == kStandardOutput) + (picture.idMapFile == kStandardOutput) +
                 (options.statsFile == kStandardOutput) > 1) {
    // The comparisons count as 0 or 1, so a sum above 1 means that two outputs would be mixed in
    // one stream.
    result.error = "only one of -o, --id-map and --stats can write to standard output (-)";
  } else if (picture.spinFrames > 0 && picture.outputFile != kStandardOutput &&
             !IsFramePattern(picture.outputFile)) {
    // "-" is exempt, since frames sent to standard output need no names. Apart from the stated
    // faults, a width above kMaxPatternWidth ends here as well.
    result.error = "-o '" + picture.outputFile +
                   "' is not a pattern for --spin-frames: it needs exactly one %d (or %0Nd), "
                   "and no other %";
  } else if (picture.spinFrames > 0 && !picture.idMapFile.empty()) {
    result.error = "--id-map and --spin-frames exclude each other; give one of them";
  }
  return result;
}
