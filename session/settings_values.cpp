/*
 * Converts RememberedSettings to a list of named values and back. The two Visit functions state
 * each setting's name, field and range once, and the visitor passed in decides the direction:
 * Writer appends a value per call, Reader looks the name up and overwrites the field if the stored
 * value passes. One new visit line is therefore enough to have a setting both saved and loaded.
 */
#include "session/settings_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Calls visit(name, field, lowest, highest) for every setting with the range a stored value must
// lie in (both ends included). The ranges hold everything the program itself can set, and keep
// out what would break it (a zoom of 0, a light count of 9, an unknown enum).
template <typename Visit>
void VisitWindow(RememberedSettings& s, Visit&& visit) {
  visit("WindowLeft", s.windowLeft, -32000, 32000);
  visit("WindowTop", s.windowTop, -32000, 32000);
  visit("WindowWidth", s.windowWidth, 100, 32000);
  visit("WindowHeight", s.windowHeight, 100, 32000);
  visit("WindowMaximized", s.windowMaximized, 0, 1);
}

template <typename Visit>
void VisitSettings(RememberedSettings& s, Visit&& visit) {

  visit("ViewElevation", s.viewElevation, -90, 90);
  visit("ViewRoll", s.viewRoll, -360, 360);
  visit("ViewAzimuth", s.viewAzimuth, -360, 360);
  visit("Zoom", s.zoom, 0.1, 120);
  visit("PanX", s.panX, -1000000, 1000000);
  visit("PanY", s.panY, -1000000, 1000000);
  // Both ends of a range are allowed, so an enum counted from 0 ends at its count less one.
  visit("Stereo", s.stereoMode, 0, kStereoModeCount - 1);

  visit("Shading", s.shadingMode, 0, kShadingModeCount - 1);
  visit("ColourScheme", s.colourScheme, 0, kColourSchemeCount - 1);
  visit("Hue", s.hue, 0, 360);

  visit("LightCount", s.lightCount, 1, kMaxLights);
  for (int i = 0; i < kMaxLights; ++i) {
    // Gives Light0Azimuth, Light0Polar and so on, for all lights whatever the light count. The
    // c_str() pointers die with the visit call, so a visitor must copy the name, as Writer does.
    const std::string light = "Light" + std::to_string(i);
    visit((light + "Azimuth").c_str(), s.lightAzimuth[i], -360, 360);
    visit((light + "Polar").c_str(), s.lightPolar[i], 0, 90);
  }

  visit("Ambient", s.ambient, 0, 1);
  visit("Diffuse", s.diffuse, 0, 1);
  visit("Specular", s.specular, 0, 1);
  visit("Shininess", s.shininess, 1, 200);

  visit("FogMode", s.fogMode, kFogOff, kFogS);
  visit("FogDensity", s.fogDensity, 0, 1);
  visit("FogStart", s.fogStart, 0, 1000);
  visit("FogCutoff", s.fogCutoff, 0, 1000);
  visit("BackgroundLevel", s.backgroundLevel, 0, 255);
  visit("Gamma", s.gamma, 0.5, 3.0);

  visit("AccelMouse", s.accelMouse, 0, 1);

  visit("CalcIterationMode", s.calculation.iterationMode, 0, 1);
  visit("CalcIterations", s.calculation.iterationCount, 0, 13);
  visit("CalcCurvatureExponent", s.calculation.curvatureExponent, 2, 11);
}

// The field's type picks the overload and with it the stored kind. The range is ignored here:
// checking happens only on reading.
struct Writer {
  std::vector<NamedValue>& values;
  void operator()(const char* name, int32_t& field, double, double) const {
    // A negative value wraps: -5 is stored as 4294967291, and Reader's cast turns it back into -5.
    values.push_back({name, ValueKind::kNumber, static_cast<uint32_t>(field), {}});
  }
  void operator()(const char* name, float& field, double, double) const {
    // Nine significant digits read back to the very same float.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(field));
    values.push_back({name, ValueKind::kText, 0, text});
  }
};

// A field is touched only after its value has passed the checks, so it otherwise keeps the default
// it came with.
struct Reader {
  const std::vector<NamedValue>& values;
  int* rejected = nullptr;  // counts the values not taken

  const NamedValue* Find(const char* name) const {
    // If a name occurs twice, the first one counts.
    for (const NamedValue& value : values) {
      if (value.name == name) return &value;
    }
    return nullptr;
  }
  void operator()(const char* name, int32_t& field, double lowest, double highest) const {
    const NamedValue* value = Find(name);
    if (value && value->kind == ValueKind::kNumber) {
      const auto number = static_cast<int32_t>(value->number);
      if (number >= lowest && number <= highest) {
        field = number;
        return;
      }
    }
    if (rejected) ++*rejected;
  }
  void operator()(const char* name, float& field, double lowest, double highest) const {
    const NamedValue* value = Find(name);
    // Empty text must be refused here: strtod would return 0 with end at the terminator, and a
    // range that includes 0 would accept it.
    if (value && value->kind == ValueKind::kText && !value->text.empty()) {
      char* end = nullptr;
      // The end pointer exposes trailing text: "1.7x" stops at the x and is refused as a whole.
      const double number = std::strtod(value->text.c_str(), &end);
      // The comparisons are false for NaN too.
      if (*end == '\0' && number >= lowest && number <= highest) {
        field = static_cast<float>(number);
        return;
      }
    }
    if (rejected) ++*rejected;
  }
};

}  // namespace

std::vector<NamedValue> SettingsToValues(const RememberedSettings& settings) {
  std::vector<NamedValue> values;
  // The Visit functions take a mutable record because Reader writes to it; Writer leaves this copy
  // as it is.
  RememberedSettings copy = settings;
  VisitWindow(copy, Writer{values});
  VisitSettings(copy, Writer{values});
  return values;
}

RememberedSettings SettingsFromValues(const std::vector<NamedValue>& values,
                                      const RememberedSettings& defaults) {
  RememberedSettings settings = defaults;
  VisitSettings(settings, Reader{values});
  // The window's place is one setting: half of a rectangle would put it anywhere.
  RememberedSettings window = defaults;
  int rejected = 0;
  // Reads into a scratch record and counts failures: a width of 50 among four good values gives
  // rejected = 1, and none of the five is taken over.
  VisitWindow(window, Reader{values, &rejected});
  if (rejected == 0) {
    settings.windowLeft = window.windowLeft;
    settings.windowTop = window.windowTop;
    settings.windowWidth = window.windowWidth;
    settings.windowHeight = window.windowHeight;
    settings.windowMaximized = window.windowMaximized;
  }
  return settings;
}
