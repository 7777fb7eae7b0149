/*
 * Every scheme reduces a sphere to a colourIndex into one shared table, so a change of hue
 * rewrites table entries while the indices can stay. The five-argument RecolourSpheres is the hub:
 * it rebuilds the ramp the scheme needs, writes the indices, records the scheme in the table and
 * refreshes the floats. The bytes are the source and the floats a copy, so RefreshColourFloats has
 * to follow a change of bytes. BuildColourTable must run before the schemes, because the group and
 * inversion colours are fixed entries that no scheme fills. StoreColoursOf describes the same
 * choice of index for spheres coloured while they are being stored.
 */
#include "packing/colour_schemes.h"

#include <cmath>

namespace {

constexpr uint8_t kGroupColours[20][3] = {
    {0, 0, 0},       {254, 254, 254}, {145, 145, 249}, {145, 55, 195}, {145, 245, 145},
    {200, 45, 145},  {80, 170, 160},  {60, 70, 170},   {120, 65, 55},  {135, 125, 24},
    {135, 142, 229}, {220, 30, 30},   {145, 245, 145}, {127, 127, 180}, {215, 245, 105},
    {255, 145, 45},  {255, 250, 75},  {55, 150, 80},   {125, 140, 219}, {235, 45, 235}};

// Components must lie in 0 .. 1, and the product is truncated, not rounded: 0.9 gives 229.5 and is
// stored as 229.
void SetEntry(ColourTable& table, int index, const Rgb& colour) {
  table.bytes[index][0] = static_cast<uint8_t>(colour.r * 255);
  table.bytes[index][1] = static_cast<uint8_t>(colour.g * 255);
  table.bytes[index][2] = static_cast<uint8_t>(colour.b * 255);
}

void BuildHueRamp(ColourTable& table, int32_t hue) {
  for (int i = 0; i < 256; ++i) {
    // Steps of 15 degrees go round the circle every 24 entries, so generations 24 apart share a
    // colour. With hue 0, entry 20 starts at 400 and comes down to 40.
    double h = 15.0 * i + hue + 100;
    while (h >= 360) h -= 360;
    SetEntry(table, kHueRampBase + i, HsvToRgb(h, 0.55, 0.9));
  }
}

// The ramp shared by "z" and "Index".
void BuildRainbowRamp(ColourTable& table, int32_t hue) {
  for (int i = 0; i < 256; ++i) {
    // The hue runs backwards: for hue 0 it falls from 180 at entry 0 through 0 at entry 128 to
    // about -178.6 at entry 255. HsvToRgb lifts the negative half back into range.
    double h = 360 - (i * 360.0 / 256 + hue + 180);
    if (h >= 360) h -= 360;
    SetEntry(table, kSchemeRampBase + i, HsvToRgb(h, 0.7, 0.75));
  }
}

// Entry 128 is the pale middle that RadiusColourIndex gives to radii below 0.0025; larger radii
// move down from it. Radius 0.25 lands on entry 118, where b = -1 and a = -2.25, so for hue 0 it
// gets hue 205.5, saturation 0.8 and value 0.66.
void BuildRadiusRamp(ColourTable& table, int32_t hue) {
  for (int i = 0; i < 256; ++i) {
    const double b = (i - 128) * 0.1;
    // The offsets make the hue jump on either side of the middle: for hue 0, entries 127, 128 and
    // 129 have hues of about 171, 120 and 44.
    const double a = b < -0.05 ? b - 1.25 : b > 0.05 ? b + 1.9 : b;
    const double saturation = b == 0 ? 0.05 : std::fmin(3.5 * std::sqrt(std::fabs(b)) + 0.05, 0.8);
    const double value = b >= 0.3 ? 0.84 : b > -0.3 ? std::fmin(0.3 * b + 0.75, 0.95) : 0.66;
    SetEntry(table, kSchemeRampBase + i, HsvToRgb(120 - 38 * a + hue, saturation, value, true));
  }
}

void BuildDistanceRamp(ColourTable& table, int32_t hue) {
  for (int i = 0; i < 256; ++i) {
    SetEntry(table, kSchemeRampBase + i, HsvToRgb(hue + 220 + i * 360.0 / 256, 0.8, 0.5));
  }
}

// `number` must return 0 .. 4, as it indexes the five group offsets unchecked; 0 gives entry 15 +
// 6 = 21. Element 0 is left as the caller set it.
void FillLineageColours(uint16_t colourOfCode[26], int (*number)(int lineageCode)) {
  for (int code = 1; code <= 25; ++code) {
    colourOfCode[code] = static_cast<uint16_t>(kGroupColourBase + kGroupColourOffsets[number(code)]);
  }
}

// Looking the colour up by code calls `number` 25 times in all instead of once per sphere. The
// lineage codes must not exceed 25, the last element of the table.
void ColourByLineage(SphereList& spheres, int32_t begin, int32_t end,
                     int (*number)(int lineageCode)) {
  uint16_t colourOfCode[26] = {};
  FillLineageColours(colourOfCode, number);
  for (int32_t i = begin; i < end; ++i) {
    spheres.viewSpheres[i].colourIndex = colourOfCode[spheres.lineageCodes[i]];
  }
}

// The schemes that colour each sphere from its own fields, over spheres [begin, end).
void GroupColours(SphereList& spheres, int32_t begin, int32_t end) {
  ColourByLineage(spheres, begin, end, RootIndex);
}

void InversionColours(SphereList& spheres, int32_t begin, int32_t end) {
  ColourByLineage(spheres, begin, end, LastInversion);
}

void IterationColours(SphereList& spheres, int32_t begin, int32_t end) {
  for (int32_t i = begin; i < end; ++i) {
    spheres.viewSpheres[i].colourIndex =
        static_cast<uint16_t>(kHueRampBase + GetGeneration(spheres, i) % 256);
  }
}

void RadiusColours(SphereList& spheres, int32_t begin, int32_t end) {
  for (int32_t i = begin; i < end; ++i) {
    spheres.viewSpheres[i].colourIndex = RadiusColourIndex(spheres.viewSpheres[i].radius);
  }
}

void HeightColours(SphereList& spheres, int32_t begin, int32_t end) {
  for (int32_t i = begin; i < end; ++i) {
    spheres.viewSpheres[i].colourIndex = HeightColourIndex(spheres.centres[3 * i + 2]);
  }
}

}  // namespace

Rgb HsvToRgb(double hue, double saturation, double value, bool greyShortcut) {
  if (greyShortcut && saturation < 1e-8) return {value, value, value};
  // Adds enough whole turns to make the hue non-negative: -30 becomes 330, and -360 becomes 360,
  // which the sector choice below treats as 0.
  if (hue < 0) hue += (std::trunc(hue / -360) + 1) * 360;
  const double h = hue / 60;
  const double whole = std::floor(h);
  const double f = h - whole;
  const double p = value * (1 - saturation);
  const double q = value * (1 - saturation * f);
  const double t = value * (1 - saturation * (1 - f));
  // The remainder wraps hues of 360 and more, so 400 falls in sector 0 just as 40 does. It needs a
  // non-negative hue, since % keeps the sign and a negative sector would end in the default case.
  switch (static_cast<int64_t>(whole) % 6) {
    case 0: return {value, t, p};
    case 1: return {q, value, p};
    case 2: return {p, value, t};
    case 3: return {p, q, value};
    case 4: return {t, p, value};
    default: return {value, p, q};
  }
}

void BuildColourTable(ColourTable& table) {
  // Bits 0, 1 and 2 of the index switch red, green and blue at half intensity: entry 5 is (128, 0,
  // 128).
  for (int k = 0; k < 8; ++k) {
    table.bytes[k][0] = static_cast<uint8_t>(128 * (k & 1));
    table.bytes[k][1] = static_cast<uint8_t>(128 * ((k >> 1) & 1));
    table.bytes[k][2] = static_cast<uint8_t>(128 * ((k >> 2) & 1));
  }
  table.bytes[8][0] = table.bytes[8][1] = table.bytes[8][2] = 192;
  // The same bit pattern at full intensity for 1 .. 6; it stops there because entry 15 already
  // belongs to the group colours.
  for (int k = 9; k <= 14; ++k) {
    const int bits = k - 8;
    table.bytes[k][0] = static_cast<uint8_t>(255 * (bits & 1));
    table.bytes[k][1] = static_cast<uint8_t>(255 * ((bits >> 1) & 1));
    table.bytes[k][2] = static_cast<uint8_t>(255 * ((bits >> 2) & 1));
  }
  for (int i = 0; i < 20; ++i) {
    for (int c = 0; c < 3; ++c) table.bytes[kGroupColourBase + i][c] = kGroupColours[i][c];
  }
  const uint8_t highlight[3] = {240, 255, 0};
  for (int c = 0; c < 3; ++c) {
    table.bytes[kHighlightColour][c] = highlight[c];
    table.bytes[kHighlightColour + 1][c] = 125;
  }
  BuildHueRamp(table, 0);
  RefreshColourFloats(table);
}

void RefreshColourFloats(ColourTable& table) {
  for (int i = 0; i < kColourTableSize; ++i) {
    for (int c = 0; c < 3; ++c) table.floats[i][c] = table.bytes[i][c] * 0.004f;
  }
}

// Gives indices only, so the ramp they point into must already have been built by a run of the
// scheme. The indices have to match those the recolouring functions write, or a growing packing
// would change colours at the next full recolour.
StoreColours StoreColoursOf(ColourScheme scheme, int32_t generation) {
  StoreColours colours;
  switch (scheme) {
    case kSchemeGroup:
      colours.kind = StoreColours::kByCode;
      FillLineageColours(colours.byCode, RootIndex);
      break;
    case kSchemeInversion:
      colours.kind = StoreColours::kByCode;
      FillLineageColours(colours.byCode, LastInversion);
      break;
    case kSchemeIteration:
      colours.kind = StoreColours::kByCode;
      // A generation is stored with one colour, so every code gets the same entry and the storing
      // code needs no case of its own for this scheme.
      for (uint16_t& colour : colours.byCode) {
        colour = static_cast<uint16_t>(kHueRampBase + generation % 256);
      }
      break;
    case kSchemeRadius:
      colours.kind = StoreColours::kByRadius;
      break;
    case kSchemeZ:
      colours.kind = StoreColours::kByHeight;
      break;
    default:
      break;
  }
  return colours;
}

void ColourByGroup(ColourTable& table, SphereList& spheres, int32_t first) {
  RecolourSpheres(table, spheres, 0, first, kSchemeGroup);
}

void ColourByInversion(ColourTable& table, SphereList& spheres, int32_t first) {
  RecolourSpheres(table, spheres, 0, first, kSchemeInversion);
}

void ColourByIteration(ColourTable& table, SphereList& spheres, int32_t hue, int32_t first) {
  RecolourSpheres(table, spheres, hue, first, kSchemeIteration);
}

void ColourByRadius(ColourTable& table, SphereList& spheres, int32_t hue, int32_t first) {
  RecolourSpheres(table, spheres, hue, first, kSchemeRadius);
}

void ColourByZ(ColourTable& table, SphereList& spheres, int32_t hue, int32_t first) {
  RecolourSpheres(table, spheres, hue, first, kSchemeZ);
}

void ColourByIndex(ColourTable& table, SphereList& spheres, int32_t hue) {
  BuildRainbowRamp(table, hue);
  const int64_t n = spheres.sphereCount;
  // The list is spread evenly over the ramp: of 1000 spheres, number 500 gets level 128. As i < n
  // the level stays below 256, and an empty list never reaches the division.
  for (int64_t i = 0; i < n; ++i) {
    // 64-bit: 256 x i leaves 32 bits beyond 8 million spheres.
    spheres.viewSpheres[i].colourIndex = static_cast<uint16_t>(kSchemeRampBase + 256 * i / n);
  }
  table.colourScheme = kSchemeIndex;
  RefreshColourFloats(table);
}

void ColourByDistance(ColourTable& table, SphereList& spheres, int32_t hue) {
  BuildDistanceRamp(table, hue);
  // Set before the return for an empty list, so that the scheme and its ramp take effect even when
  // there is nothing to colour.
  table.colourScheme = kSchemeR;
  RefreshColourFloats(table);
  const int32_t n = spheres.sphereCount;
  if (n == 0) return;

  // Centroid of all centres (summed in double: a float sum stalls long before millions of
  // spheres), then the largest distance from it.
  double sum[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) sum[c] += spheres.centres[3 * i + c];
  }
  const float centre[3] = {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                           static_cast<float>(sum[2] / n)};
  auto distance = [&](int32_t i) {
    float squared = 0;
    for (int c = 0; c < 3; ++c) {
      const float d = spheres.centres[3 * i + c] - centre[c];
      squared += d * d;
    }
    return std::sqrt(squared);
  };
  float largest = 0;
  if (n > 1) {
    for (int32_t i = 0; i < n; ++i) largest = std::fmax(largest, distance(i));
  }

  for (int32_t i = 0; i < n; ++i) {
    int index = kSchemeRampBase;
    // A single sphere, or spheres that all share one centre, leave the largest distance at 0; they
    // take the first ramp entry instead of dividing by zero.
    if (largest > 0) {
      // The ramp is run through one and a half times: it reaches its end at two thirds of the
      // largest distance and starts again, so the farthest sphere has t = 0.5 and level 127.
      float t = 1.5f * distance(i) / largest;
      while (t > 1) t -= 1;
      index += static_cast<int>(255 * t);
    }
    spheres.viewSpheres[i].colourIndex = static_cast<uint16_t>(index);
  }
}

void ApplyColourScheme(ColourTable& table, SphereList& spheres, ColourScheme scheme, int32_t hue) {
  RecolourSpheres(table, spheres, hue, 0, scheme);
}

void RecolourSpheres(ColourTable& table, SphereList& spheres, int32_t hue, int32_t firstChanged) {
  RecolourSpheres(table, spheres, hue, firstChanged, table.colourScheme);
}

// The ramps are rebuilt whatever `firstChanged` is, so passing the sphere count changes the hue
// without touching an index.
void RecolourSpheres(ColourTable& table, SphereList& spheres, int32_t hue, int32_t firstChanged,
                     ColourScheme scheme) {
  const int32_t end = spheres.sphereCount;
  switch (scheme) {
    case kSchemeIteration:
      BuildHueRamp(table, hue);
      IterationColours(spheres, firstChanged, end);
      break;
    case kSchemeRadius:
      BuildRadiusRamp(table, hue);
      RadiusColours(spheres, firstChanged, end);
      break;
    case kSchemeZ:
      BuildRainbowRamp(table, hue);
      HeightColours(spheres, firstChanged, end);
      break;
    // These two ignore `firstChanged`, because one added sphere changes the count or the centroid
    // and with it the colours of the older spheres.
    case kSchemeIndex: ColourByIndex(table, spheres, hue); break;
    case kSchemeR: ColourByDistance(table, spheres, hue); break;
    case kSchemeInversion:
      InversionColours(spheres, firstChanged, end);
      break;
    default:
      // An unknown value is replaced before it is recorded below, so the table names the scheme
      // that actually ran.
      scheme = kSchemeGroup;
      GroupColours(spheres, firstChanged, end);
      break;
  }
  table.colourScheme = scheme;
  RefreshColourFloats(table);
}
