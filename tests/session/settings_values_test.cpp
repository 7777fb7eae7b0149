/*
 * Checks the conversion of RememberedSettings to a list of named values and back. Changed supplies
 * a struct that differs from the defaults, used either as the source of a round trip or as the
 * defaults to fall back on, so that a lost or wrongly taken setting shows. ValueOf and SameValue
 * compare single settings in their stored form, which lets the table-driven tests pick them by
 * name. The cases run from a full round trip through missing and refused values to the accepted
 * ends of the ranges.
 */
#include "session/settings_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>

namespace {

// Every setting moved away from its default.
RememberedSettings Changed() {
  // A new setting needs a line here too. Left at its default, it would compare equal in the round
  // trip even if it were never stored.
  RememberedSettings s;
  s.windowLeft = -20;
  s.windowTop = 40;
  s.windowWidth = 900;
  s.windowHeight = 650;
  s.windowMaximized = 1;
  s.viewElevation = -33.25f;
  s.viewRoll = 12;
  s.viewAzimuth = 311.68f;
  s.zoom = 0.25f;
  s.panX = -124;
  s.panY = 36;
  s.stereoMode = kStereoCross;
  s.shadingMode = kShadingToon;
  s.colourScheme = kSchemeR;
  s.hue = 200;
  s.lightCount = 8;
  for (int i = 0; i < kMaxLights; ++i) {
    // Gives each light its own pair, from -90 and 5 for light 0 to 190 and 75 for light 7, so that
    // swapped or repeated indices show.
    s.lightAzimuth[i] = -90 + 40 * i;
    s.lightPolar[i] = 10 * i + 5;
  }
  s.ambient = 0.13f;
  s.diffuse = 0.99f;
  s.specular = 0.01f;
  s.shininess = 99;
  s.fogMode = kFogS;
  s.fogDensity = 0.0001f;
  s.fogStart = 3;
  s.fogCutoff = 77;
  s.backgroundLevel = 255;
  s.gamma = 2.33f;
  s.accelMouse = 0;
  s.calculation = {0, 13, 11};
  return s;
}

// A negative value wraps modulo 2^32 on its way into the unsigned field: -1 becomes 0xFFFFFFFF,
// and the reader has to turn it back into a signed number.
NamedValue Number(const char* name, int64_t value) {
  return {name, ValueKind::kNumber, static_cast<uint32_t>(value), {}};
}
NamedValue Text(const char* name, const char* text) { return {name, ValueKind::kText, 0, text}; }

// The stored form of one setting of `settings`.
NamedValue ValueOf(const RememberedSettings& settings, const std::string& name) {
  for (const NamedValue& value : SettingsToValues(settings)) {
    if (value.name == name) return value;
  }
  // Marks the test as failed but does not stop it, so an empty value is returned for the caller to
  // go on with.
  ADD_FAILURE() << "no setting " << name;
  return {};
}

bool SameValue(const NamedValue& a, const NamedValue& b) {
  return a.name == b.name && a.kind == b.kind && a.number == b.number && a.text == b.text;
}

TEST(SettingsValues, EverySettingComesBackExactly) {
  // The byte comparison below relies on this: with a member such as std::string it would compare
  // pointers instead of contents.
  static_assert(std::is_trivially_copyable_v<RememberedSettings>);
  const RememberedSettings changed = Changed();
  const RememberedSettings back = SettingsFromValues(SettingsToValues(changed), RememberedSettings{});
  // Byte for byte: a field that is never written or read stays at its default and shows here.
  EXPECT_EQ(std::memcmp(&back, &changed, sizeof back), 0);
  // Equality without a tolerance: settings such as Zoom and Gamma are stored as text, which needs
  // enough digits to give back the very same float.
  EXPECT_EQ(back.viewAzimuth, 311.68f);
  EXPECT_EQ(back.panX, -124);
  EXPECT_EQ(back.lightAzimuth[0], -90);
}

TEST(SettingsValues, NamesAreUniqueAndNothingReadsDefaults) {
  const std::vector<NamedValue> values = SettingsToValues(RememberedSettings{});
  std::set<std::string> names;
  for (const NamedValue& value : values) names.insert(value.name);
  // The set drops duplicates, so equal sizes mean that no name occurs twice.
  EXPECT_EQ(names.size(), values.size());

  // No stored values at all (a first start): the defaults, whatever they are.
  const RememberedSettings defaults = Changed();
  // The defaults passed in are the changed ones, so a reader that fell back on a fresh
  // RememberedSettings would fail here.
  const RememberedSettings read = SettingsFromValues({}, defaults);
  EXPECT_EQ(std::memcmp(&read, &defaults, sizeof read), 0);
}

TEST(SettingsValues, BadValuesLeaveTheirSettingAtTheDefault) {
  const RememberedSettings defaults = Changed();
  // Entries fail by kind, by range or by text that is not a whole finite number. Gamma ends at 3,
  // so 3.01 is refused, and 2x is refused for its trailing letter instead of being read as 2.
  // Numbers are judged as signed, which makes 0xFFFFFFFF a width of -1.
  const NamedValue bad[] = {
      Text("LightCount", "3"),              // wrong kind
      Number("Zoom", 3),                    // wrong kind
      {"Hue", ValueKind::kOther, 90, "90"},  // neither
      Number("LightCount", 0),
      Number("LightCount", 9),
      Number("Stereo", -1),
      Number("Stereo", 4),
      Number("Shading", 3),
      Number("ColourScheme", 7),
      Number("AccelMouse", 8),
      Number("CalcIterations", 14),
      Number("CalcCurvatureExponent", 1),
      Number("WindowWidth", 99),
      Number("WindowHeight", 0xFFFFFFFF),  // -1
      Number("BackgroundLevel", 256),
      Number("Light7Polar", 91),
      Text("Zoom", "0.09"),
      Text("Zoom", "nan"),
      Text("Zoom", "inf"),
      Text("Zoom", "1e400"),
      Text("Gamma", "-nan"),
      Text("Gamma", "3.01"),
      Text("Gamma", "2x"),
      Text("Gamma", ""),
      Text("Gamma", " "),
      Text("ViewElevation", "90.001"),
      Text("Diffuse", "-0.01"),
  };
  for (const NamedValue& value : bad) {
    SCOPED_TRACE(value.name + " = " + (value.kind == ValueKind::kNumber
                                           ? std::to_string(static_cast<int32_t>(value.number))
                                           : "\"" + value.text + "\""));
    // A good value beside the bad one is still taken.
    const RememberedSettings read =
        SettingsFromValues({value, Number("Hue", value.name == "Hue" ? 200 : 17)}, defaults);
    // When Hue itself is the bad entry, the list holds it twice: first 90 of the wrong kind, then
    // 200, which equals the default, so the refused 90 must leave no trace.
    EXPECT_TRUE(SameValue(ValueOf(read, value.name), ValueOf(defaults, value.name)));
    // The default hue is 200, so 17 shows that the good value was read.
    if (value.name != "Hue") EXPECT_EQ(read.hue, 17);
  }
}

TEST(SettingsValues, OneBadWindowValueKeepsTheWholeDefaultPlace) {
  const RememberedSettings defaults;
  const RememberedSettings changed = Changed();
  for (const char* name : {"WindowLeft", "WindowTop", "WindowWidth", "WindowHeight",
                           "WindowMaximized"}) {
    SCOPED_TRACE(name);
    std::vector<NamedValue> values = SettingsToValues(changed);
    for (NamedValue& value : values) {
      // Only one of the five values is spoilt. The other four stay valid and differ from the
      // defaults, so the checks below would notice if they were taken one by one.
      if (value.name == name) value = Number(name, 0x7FFFFFFF);
    }
    const RememberedSettings read = SettingsFromValues(values, defaults);
    EXPECT_EQ(read.windowLeft, defaults.windowLeft);
    EXPECT_EQ(read.windowTop, defaults.windowTop);
    EXPECT_EQ(read.windowWidth, defaults.windowWidth);
    EXPECT_EQ(read.windowHeight, defaults.windowHeight);
    EXPECT_EQ(read.windowMaximized, defaults.windowMaximized);
    // Hue is not part of the window's place and is still taken.
    EXPECT_EQ(read.hue, changed.hue);
  }
}

TEST(SettingsValues, RangeEndsAreTaken) {
  const RememberedSettings defaults = Changed();
  const NamedValue good[] = {
      Number("LightCount", 1),   Number("LightCount", 8),  Number("Stereo", 0),
      Number("Light0Azimuth", -360), Number("PanY", -1000000), Number("CalcIterations", 0),
      Text("Zoom", "0.1"),       Text("Zoom", "120"),      Text("Gamma", "0.5"),
      Text("Gamma", "3"),        Text("ViewElevation", "-90"), Text("Ambient", "1e-3"),
  };
  for (const NamedValue& value : good) {
    SCOPED_TRACE(value.name);
    const RememberedSettings read = SettingsFromValues({value}, defaults);
    const NamedValue stored = ValueOf(read, value.name);
    if (value.kind == ValueKind::kNumber) {
      EXPECT_EQ(stored.number, value.number);
    } else {
      // Compared as numbers, since the stored spelling may differ from the input: 1e-3 and 0.001
      // are the same value.
      EXPECT_EQ(std::stof(stored.text), std::stof(value.text));
      // Makes sure the case does not merely repeat the default, which would pass even if the value
      // were refused.
      EXPECT_NE(stored.text, ValueOf(defaults, value.name).text);
    }
  }
}

}  // namespace
