#pragma once
// Sphere colours. A scheme writes into every sphere's colourIndex an index into one shared
// colour table; the continuous schemes first rebuild a 256-entry ramp of it.
//
// Table layout: 0 .. 14 basic colours (the 16-colour display searches 0 .. 15), 15 .. 34 group
// colours, 119 highlight, 120 grey, 135 .. 390 scheme ramp, 391 .. 646 hue ramp.

#include <cmath>
#include <cstdint>

#include "packing/sphere_list.h"

inline constexpr int kColourTableSize = 692;
inline constexpr int kGroupColourBase = 15;
inline constexpr int kHighlightColour = 119;
inline constexpr int kSchemeRampBase = 135;
inline constexpr int kHueRampBase = 391;
inline constexpr int kGroupColourOffsets[5] = {6, 17, 3, 7, 8};

// The schemes in the order the Color menu lists them.
enum ColourScheme : int32_t {
  kSchemeGroup,
  kSchemeInversion,
  kSchemeIteration,
  kSchemeRadius,
  kSchemeZ,
  kSchemeIndex,
  kSchemeR,
};
inline constexpr int kColourSchemeCount = 7;

struct ColourTable {
  uint8_t bytes[kColourTableSize][3] = {};   // R, G, B
  float floats[kColourTableSize][3] = {};    // bytes x 0.004: 250 is full intensity
  ColourScheme colourScheme = kSchemeGroup;
};

struct Rgb {
  double r, g, b;
};

// Hexcone conversion; hue in degrees (any value), saturation and value 0 .. 1. With
// greyShortcut, a saturation below 1e-8 gives (v, v, v).
Rgb HsvToRgb(double hue, double saturation, double value, bool greyShortcut = false);

// Fills the fixed entries and the hue ramp for hue 0.
void BuildColourTable(ColourTable& table);
void RefreshColourFloats(ColourTable& table);

// The schemes whose colour depends on the sphere alone recolour spheres from `first` on.
void ColourByGroup(ColourTable& table, SphereList& spheres, int32_t first = 0);
void ColourByInversion(ColourTable& table, SphereList& spheres, int32_t first = 0);
void ColourByIteration(ColourTable& table, SphereList& spheres, int32_t hue, int32_t first = 0);
void ColourByRadius(ColourTable& table, SphereList& spheres, int32_t hue, int32_t first = 0);
void ColourByZ(ColourTable& table, SphereList& spheres, int32_t hue, int32_t first = 0);
void ColourByIndex(ColourTable& table, SphereList& spheres, int32_t hue);
void ColourByDistance(ColourTable& table, SphereList& spheres, int32_t hue);

// The colour indices of the schemes that colour a sphere from its radius or height.
inline uint16_t RadiusColourIndex(float radius) {
  int index = kSchemeRampBase + 128 - static_cast<int>(20 * std::sqrt(static_cast<double>(radius)));
  while (index < kSchemeRampBase) index += 256;
  return static_cast<uint16_t>(index);
}
inline uint16_t HeightColourIndex(float z) {
  const int64_t level = static_cast<int64_t>(200 * static_cast<double>(z) + 100000) + 96;
  return static_cast<uint16_t>(kSchemeRampBase + level % 256);
}

// How a scheme colours the spheres of a generation as they are stored, where the colour of a
// sphere depends on its own fields alone (and so not on the hue, which only the table's ramps
// follow): by lineage code (the group and inversion schemes, and the generation scheme, whose
// colour is the generation's), by radius or by height. The schemes that colour the packing as a
// whole store no colour.
struct StoreColours {
  enum Kind : uint8_t { kNone, kByCode, kByRadius, kByHeight };
  Kind kind = kNone;
  uint16_t byCode[26] = {};  // by lineage code 1 .. 25
};
StoreColours StoreColoursOf(ColourScheme scheme, int32_t generation);

// Runs `scheme` and makes it the current one (the shell checks its menu item).
void ApplyColourScheme(ColourTable& table, SphereList& spheres, ColourScheme scheme, int32_t hue);

// Reapplies the current scheme. Spheres before `firstChanged` are known to be unchanged since
// the scheme last ran; the schemes that colour each sphere by itself skip them (a growing
// packing recolours only its new generation). "Index" and "r" always recolour all.
void RecolourSpheres(ColourTable& table, SphereList& spheres, int32_t hue, int32_t firstChanged = 0);
void RecolourSpheres(ColourTable& table, SphereList& spheres, int32_t hue, int32_t firstChanged,
                     ColourScheme scheme);
