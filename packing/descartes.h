#pragma once
// Exact integer sphere coordinates, the start configuration, the five inversions and the
// acceptance rule that assigns every region of the packing to exactly one inversion.
//
// A sphere is (a, b, c, d, m): weights along the tetrahedral directions (1,-1,-1), (-1,1,-1),
// (-1,-1,1), (1,1,1) and the integer term of its curvature k = (a+b+c+d)/(2 sqrt 6) + m.
// a+b+c+d stays even under every inversion; all arithmetic on the record is integer.

#include <array>
#include <cstdint>

struct SphereRecord {
  int32_t a, b, c, d, m;
  int32_t root;  // start-table row this sphere descends from (0 .. 4)
};

struct SphereGeometry {
  double x, y, z, radius, curvature;
};

inline constexpr double kCurvatureScale = 0.2041241452319315;     // 1 / (2 sqrt 6)
inline constexpr double kCentreScale = 0.3535533905932738;        // sqrt 2 / 4
inline constexpr double kTetrahedronDistance = 0.5505102572168218;  // 3 - sqrt 6
inline constexpr double kCentralRadiusSq = 0.10102051443364371;   // (sqrt 3 - sqrt 2)^2
inline constexpr double kOuterRadiusSq = 8.0;                      // (2 sqrt 2)^2
inline constexpr double kShrinkFactor = 1.0001;
inline constexpr int kInversionCount = 5;
inline constexpr int kCentralInversion = 4;  // I5: the inversion in the central sphere

// Rows: the outer sphere (never stored), then inner start spheres 1 .. 4.
inline constexpr std::array<SphereRecord, 5> kStartTable = {{
    {0, 0, 0, 0, -1, 0},
    {0, 2, 2, 2, 1, 1},
    {2, 0, 2, 2, 1, 2},
    {2, 2, 0, 2, 1, 3},
    {2, 2, 2, 0, 1, 4},
}};

inline double Curvature(const SphereRecord& r) {
  return (r.a + r.b + r.c + r.d) * kCurvatureScale + r.m;
}

inline SphereGeometry SphereFromRecord(const SphereRecord& r) {
  const double k = Curvature(r);
  const double radius = 1.0 / k;
  const double scale = kCentreScale * radius;
  return {(r.a - r.b - r.c + r.d) * scale, (r.b - r.a - r.c + r.d) * scale,
          (r.c - r.a - r.b + r.d) * scale, radius, k};
}

// Inversion `e` (0 .. 4 for I1 .. I5). I1 .. I4 swap an inner start sphere for the other sphere
// tangent to the remaining four; I5 swaps the outer sphere for the one in the central gap.
inline SphereRecord Invert(const SphereRecord& r, int e) {
  const int32_t s = r.a + r.b + r.c + r.d;
  SphereRecord child = r;
  switch (e) {
    case 0: child.a = s - 2 * r.a; break;
    case 1: child.b = s - 2 * r.b; break;
    case 2: child.c = s - 2 * r.c; break;
    case 3: child.d = s - 2 * r.d; break;
    default: {
      const int32_t shift = s - 6 * r.m;
      child.a = r.a + shift;
      child.b = r.b + shift;
      child.c = r.c + shift;
      child.d = r.d + shift;
      child.m = s - 5 * r.m;
    }
  }
  return child;
}

// The five inversion spheres: element 0 is the central one (I5), elements 1 .. 4 belong to
// I4, I3, I2, I1 in that order.
struct InversionSpheres {
  double centreX[5], centreY[5], centreZ[5], radiusSq[5];
};

// Computed from the centres of start spheres 1 .. 4 in full precision. (From their float copies
// the centres miss sqrt 3 by 4e-8, enough to lose thousands of the smallest spheres near the
// tangency points where inversion spheres meet.)
InversionSpheres ComputeInversionSpheres();

struct AcceptanceLimits {
  bool limitCurvature = false;
  double curvatureLimit = 1.0;
};

// The rule for a child made by inversion `e` (0 .. 4) in generation 2 or later. `shrinkLimit` is
// 1.0001 x the parent's curvature. Fills `geometry` as far as the tests needed it; complete
// when the child is accepted.
inline bool AcceptChild(const SphereRecord& child, double shrinkLimit, int e,
                        const InversionSpheres& spheres, const AcceptanceLimits& limits,
                        SphereGeometry& geometry) {
  // Shrink: rejects the inversions that leave the parent as it is or lead back to larger spheres.
  const double k = Curvature(child);
  if (!(k > shrinkLimit)) return false;
  // Curvature limit: every test must pass, so the cheap one goes before the centre is needed.
  if (limits.limitCurvature && !(k < limits.curvatureLimit)) return false;
  geometry = SphereFromRecord(child);

  // Central region: I5's children lie inside the central inversion sphere, all others outside.
  const double j = geometry.x * geometry.x + geometry.y * geometry.y + geometry.z * geometry.z;
  if (e == kCentralInversion) {
    if (!(j <= kCentralRadiusSq)) return false;
  } else {
    if (!(j >= kCentralRadiusSq)) return false;

    // Outer regions: where inversion spheres overlap, one inversion owns the overlap
    // (in the order I1, I2, I4, I3).
    int lowest = 0, highest = 0, hits = 0;
    for (int i = 1; i <= 4; ++i) {
      const double dx = geometry.x - spheres.centreX[i];
      const double dy = geometry.y - spheres.centreY[i];
      const double dz = geometry.z - spheres.centreZ[i];
      if (dx * dx + dy * dy + dz * dz < spheres.radiusSq[i]) {
        if (hits++ == 0) lowest = i;
        highest = i;
      }
    }
    if (hits == 0) return false;
    if (hits > 1) {
      switch (e) {
        case 0: if (highest != 4) return false; break;
        case 1: if (highest != 3) return false; break;
        case 2: return false;
        default: if (lowest != 1 || highest != 2) return false;
      }
    }
  }

  return true;
}
