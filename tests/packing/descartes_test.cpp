/*
 * Checks sphere records against geometry worked by hand: the start table, its images under the
 * inversions, the inversion spheres, and the decision whether an image is kept as a child. Records
 * are compared exactly because they hold whole numbers, while radii and centres involve square
 * roots and get small tolerances. The acceptance test starts from an image that an earlier test
 * pins down.
 */
#include "packing/descartes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The sixth value of a record is not compared, so the one written in an expected record has no
// effect.
bool SameRecord(const SphereRecord& x, const SphereRecord& y) {
  return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.m == y.m;
}

}  // namespace

TEST(Descartes, StartSpheres) {
  const SphereGeometry outer = SphereFromRecord(kStartTable[0]);
  EXPECT_DOUBLE_EQ(-1, outer.curvature);
  EXPECT_DOUBLE_EQ(-1, outer.radius);
  EXPECT_EQ(0, outer.x);
  EXPECT_EQ(0, outer.y);
  EXPECT_EQ(0, outer.z);

  const double u = std::sqrt(3.0) - std::sqrt(2.0);
  // The centres lie sqrt(3) * u = 0.550510 from the origin, and the radius 0.449490 brings that to
  // 1. Any two centres differ by 2u in two coordinates, so they are 0.898979 apart, twice the
  // radius.
  const double expectedCentres[4][3] = {{-u, u, u}, {u, -u, u}, {u, u, -u}, {-u, -u, -u}};
  for (int row = 1; row <= 4; ++row) {
    const SphereGeometry g = SphereFromRecord(kStartTable[row]);
    EXPECT_NEAR(std::sqrt(6.0) - 2, g.radius, 1e-15) << row;
    EXPECT_NEAR(1 + std::sqrt(6.0) / 2, g.curvature, 1e-14) << row;
    EXPECT_NEAR(expectedCentres[row - 1][0], g.x, 1e-15) << row;
    EXPECT_NEAR(expectedCentres[row - 1][1], g.y, 1e-15) << row;
    EXPECT_NEAR(expectedCentres[row - 1][2], g.z, 1e-15) << row;
    // Tangent to the outer sphere and to each other.
    EXPECT_NEAR(1.0, std::hypot(g.x, g.y, g.z) + g.radius, 1e-15) << row;
    EXPECT_NEAR(0.550510, std::hypot(g.x, g.y, g.z), 1e-6) << row;
  }
}

TEST(Descartes, InversionsOfTheStartTable) {
  // I5 of the outer sphere: the central sphere.
  const SphereRecord central = Invert(kStartTable[0], kCentralInversion);
  EXPECT_TRUE(SameRecord({6, 6, 6, 6, 5, 0}, central));
  const SphereGeometry c = SphereFromRecord(central);
  // The curvature fits m + (a + b + c + d) * sqrt(6) / 12: 5 + 24 * sqrt(6) / 12 = 9.898979, whose
  // reciprocal is the radius 0.101021.
  EXPECT_NEAR(5 + 2 * std::sqrt(6.0), c.curvature, 1e-13);
  EXPECT_NEAR(0.101021, c.radius, 1e-6);
  EXPECT_NEAR(0, std::hypot(c.x, c.y, c.z), 1e-15);

  // I1 of inner start sphere 1: the other sphere tangent to the remaining four.
  const SphereRecord image = Invert(kStartTable[1], 0);
  EXPECT_TRUE(SameRecord({6, 2, 2, 2, 1, 1}, image));
  const SphereGeometry g = SphereFromRecord(image);
  EXPECT_NEAR(1 + std::sqrt(6.0), g.curvature, 1e-13);
  EXPECT_NEAR(0.289898, g.radius, 1e-6);
  EXPECT_NEAR(0.409978, g.x, 1e-6);
  EXPECT_NEAR(-0.409978, g.y, 1e-6);
  EXPECT_NEAR(-0.409978, g.z, 1e-6);

  // The other inversions leave start sphere 1 where it is.
  for (int e = 1; e < kInversionCount; ++e) {
    EXPECT_TRUE(SameRecord(kStartTable[1], Invert(kStartTable[1], e))) << e;
  }
}

TEST(Descartes, EveryInversionIsItsOwnInverse) {
  const SphereRecord samples[] = {{6, 2, 2, 2, 1, 1}, {6, 6, 6, 6, 5, 0}, {14, 10, 2, 6, 3, 2},
                                  {0, 2, 2, 2, 1, 1}};
  for (const SphereRecord& r : samples) {
    for (int e = 0; e < kInversionCount; ++e) {
      EXPECT_TRUE(SameRecord(r, Invert(Invert(r, e), e))) << e;
      const SphereRecord child = Invert(r, e);
      // The samples' own sums are 12, 24, 32 and 6; an inversion must keep the sum even.
      EXPECT_EQ(0, (child.a + child.b + child.c + child.d) % 2) << e;
    }
  }
}

TEST(Descartes, InversionSphereCentres) {
  const InversionSpheres s = ComputeInversionSpheres();
  const double r3 = std::sqrt(3.0);
  const double expected[5][3] = {{0, 0, 0}, {r3, r3, r3}, {-r3, -r3, r3}, {-r3, r3, -r3}, {r3, -r3, -r3}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(expected[i][0], s.centreX[i], 1e-15) << i;
    EXPECT_NEAR(expected[i][1], s.centreY[i], 1e-15) << i;
    EXPECT_NEAR(expected[i][2], s.centreZ[i], 1e-15) << i;
    // Entry 0 is the central sphere, although inversion 0 is I1. The other centres lie 3 from the
    // origin, and 9 = 1 + 8 means those spheres cut the unit sphere at right angles and so map it
    // onto itself.
    EXPECT_EQ(i == 0 ? kCentralRadiusSq : 8.0, s.radiusSq[i]) << i;
  }
}

TEST(Descartes, AcceptanceRejectsTheWayBackAndTheCurvatureLimit) {
  const InversionSpheres spheres = ComputeInversionSpheres();
  const SphereRecord parent = Invert(kStartTable[1], 0);  // made by I1
  const double shrinkLimit = kShrinkFactor * Curvature(parent);
  SphereGeometry g;
  // I1 leads back to start sphere 1: larger, rejected.
  EXPECT_FALSE(AcceptChild(Invert(parent, 0), shrinkLimit, 0, spheres, {}, g));

  // Some other inversion makes a child; a curvature limit just below it rejects it.
  int accepted = 0;
  for (int e = 1; e < kInversionCount; ++e) {
    const SphereRecord child = Invert(parent, e);
    if (!AcceptChild(child, shrinkLimit, e, spheres, {}, g)) continue;
    ++accepted;
    const double k = Curvature(child);
    EXPECT_TRUE(AcceptChild(child, shrinkLimit, e, spheres, {true, k * 1.000001}, g));
    // A limit equal to the child's own curvature already rejects it, so accepted curvatures stay
    // strictly below the limit.
    EXPECT_FALSE(AcceptChild(child, shrinkLimit, e, spheres, {true, k}, g));
  }
  // Without this count the loop would pass even if every child were rejected.
  EXPECT_GT(accepted, 0);
}
