#include "packing/descartes_identity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/packing_run.h"

namespace {

using Configuration = std::array<SphereRecord, 5>;

// A sphere of the run with the Descartes configuration it was made in: the start
// configuration under the same inversions that made the sphere.
struct Member {
  SphereRecord sphere;
  Configuration configuration;
};

Configuration Inverted(const Configuration& configuration, int e) {
  Configuration image;
  for (int i = 0; i < 5; ++i) image[i] = Invert(configuration[i], e);
  return image;
}

// The identity on the records, and again in floating point on the curvatures the run uses.
void ExpectDescartes(const Configuration& configuration, int32_t sphere) {
  const DescartesDefect defect = DescartesIdentityDefect(configuration);
  ASSERT_EQ(0, defect.rational) << "sphere " << sphere;
  ASSERT_EQ(0, defect.irrational) << "sphere " << sphere;
  double sum = 0, squares = 0;
  for (const SphereRecord& r : configuration) {
    sum += Curvature(r);
    squares += Curvature(r) * Curvature(r);
  }
  // Curvatures of a few thousand carry about 1e-12 relative error each.
  ASSERT_NEAR(sum * sum, 3 * squares, 1e-10 * squares) << "sphere " << sphere;
}

// Follows a run's generations as the run makes them, configurations included, and checks each
// configuration met and each sphere against the run's list, which holds the spheres in the
// order they are made.
void ReplayRun(const PackingRun& run, AcceptanceLimits limits, int32_t lastGeneration) {
  const SphereList& list = run.spheres;
  const InversionSpheres inversionSpheres = ComputeInversionSpheres();
  Configuration start;
  for (int i = 0; i < 5; ++i) start[i] = kStartTable[i];
  ExpectDescartes(start, -1);
  int32_t index = 4;  // the start spheres come first
  auto expectStored = [&](const SphereGeometry& g) {
    ASSERT_LT(index, list.sphereCount);
    EXPECT_EQ(static_cast<float>(g.radius), list.viewSpheres[index].radius) << index;
    EXPECT_EQ(static_cast<float>(g.z), list.centres[3 * index + 2]) << index;
    ++index;
  };

  // Generation 1: every start row under each inversion, kept when smaller than a start sphere.
  std::vector<Member> parents;
  const double startRadius = SphereFromRecord(kStartTable[1]).radius;
  for (int row = 0; row <= 4; ++row) {
    for (int e = 0; e < kInversionCount; ++e) {
      const Configuration configuration = Inverted(start, e);
      ExpectDescartes(configuration, index);
      const SphereRecord child = configuration[row];
      const SphereGeometry g = SphereFromRecord(child);
      if (!(g.radius > 0 && g.radius < startRadius)) continue;
      parents.push_back({child, configuration});
      expectStored(g);
    }
  }

  for (int32_t generation = 2; generation <= lastGeneration && !parents.empty(); ++generation) {
    std::vector<Member> children;
    for (const Member& parent : parents) {
      const double shrinkLimit = Curvature(parent.sphere) * kShrinkFactor;
      for (int e = 0; e < kInversionCount; ++e) {
        const SphereRecord child = Invert(parent.sphere, e);
        SphereGeometry g{};
        if (!AcceptChild(child, shrinkLimit, e, inversionSpheres, limits, g)) continue;
        const Configuration configuration = Inverted(parent.configuration, e);
        ExpectDescartes(configuration, index);
        children.push_back({child, configuration});
        expectStored(g);
      }
    }
    parents.swap(children);
  }
  EXPECT_EQ(list.sphereCount, index);
}

}  // namespace

TEST(DescartesIdentity, HoldsForEveryConfigurationOfARun) {
  PackingRun generations;
  ASSERT_EQ(3329, generations.RunGenerations(6));
  ReplayRun(generations, {}, 6);

  PackingRun curvature;
  curvature.RunCurvature(7);
  ReplayRun(curvature, {true, 128.0}, 1000);
}

TEST(DescartesIdentity, FailsWhenASphereIsNotTangent) {
  Configuration start;
  for (int i = 0; i < 5; ++i) start[i] = kStartTable[i];
  const struct {
    int row;
    SphereRecord sphere;
  } cases[] = {
      {1, {0, 2, 2, 2, 2, 1}},  // start sphere 1, curvature one larger
      {0, {0, 0, 0, 0, 0, 0}},  // the outer sphere as a plane
      {4, {2, 2, 2, 2, 1, 4}},  // a larger sphere at the centre of the tetrahedron
  };
  for (const auto& c : cases) {
    Configuration broken = start;
    broken[c.row] = c.sphere;
    const DescartesDefect defect = DescartesIdentityDefect(broken);
    EXPECT_TRUE(defect.rational != 0 || defect.irrational != 0) << c.row;
  }
}
