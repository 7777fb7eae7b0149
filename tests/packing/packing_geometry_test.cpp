// Checks the packing's geometry from the stored spheres alone, independently of how they were
// generated: every sphere inside the unit sphere, no two overlapping or coinciding, and every
// sphere but the start spheres tangent to at least four others (the outer sphere counts),
// as each sphere of an Apollonian packing closes a Descartes configuration.

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_map>
#include <vector>

#include "tests/support/packing_run.h"

namespace {

struct Ball {
  double x, y, z, r;
};

std::vector<Ball> BallsOf(const SphereList& spheres) {
  std::vector<Ball> balls;
  for (int32_t i = 0; i < spheres.sphereCount; ++i) {
    const float* c = &spheres.centres[3 * i];
    balls.push_back({c[0], c[1], c[2], spheres.viewSpheres[i].radius});
  }
  return balls;
}

// Sphere centres and radii are stored in single precision.
constexpr double kTolerance = 2e-6;

struct GeometryReport {
  int64_t overlaps = 0, outside = 0, poorlyTouched = 0, pairsTested = 0;
};

GeometryReport CheckGeometry(const std::vector<Ball>& balls) {
  // A uniform grid with cells as large as the largest sphere finds every pair of touching
  // spheres among the cell's 27 neighbours; the few large spheres go into a list tested
  // against all.
  double small = 0.02;
  std::vector<int32_t> large;
  std::unordered_map<int64_t, std::vector<int32_t>> grid;
  auto cellOf = [&](double v) { return static_cast<int64_t>(std::floor((v + 1) / (2 * small))); };
  auto key = [](int64_t x, int64_t y, int64_t z) { return (x * 4096 + y) * 4096 + z; };
  for (int32_t i = 0; i < static_cast<int32_t>(balls.size()); ++i) {
    const Ball& b = balls[i];
    if (b.r > small) {
      large.push_back(i);
    } else {
      grid[key(cellOf(b.x), cellOf(b.y), cellOf(b.z))].push_back(i);
    }
  }

  GeometryReport report;
  std::vector<int> touching(balls.size(), 0);
  auto test = [&](int32_t i, int32_t j) {
    const Ball& a = balls[i];
    const Ball& b = balls[j];
    const double gap = std::hypot(a.x - b.x, a.y - b.y, a.z - b.z) - (a.r + b.r);
    ++report.pairsTested;
    if (gap < -kTolerance) ++report.overlaps;
    if (std::fabs(gap) <= kTolerance) {
      ++touching[i];
      ++touching[j];
    }
  };
  for (std::size_t n = 0; n < large.size(); ++n) {
    for (int32_t j = 0; j < static_cast<int32_t>(balls.size()); ++j) {
      if (j != large[n] && !(balls[j].r > small && j < large[n])) test(large[n], j);
    }
  }
  for (const auto& [cell, members] : grid) {
    for (int32_t i : members) {
      const Ball& b = balls[i];
      for (int64_t dx = -1; dx <= 1; ++dx) {
        for (int64_t dy = -1; dy <= 1; ++dy) {
          for (int64_t dz = -1; dz <= 1; ++dz) {
            const auto found = grid.find(key(cellOf(b.x) + dx, cellOf(b.y) + dy, cellOf(b.z) + dz));
            if (found == grid.end()) continue;
            for (int32_t j : found->second) {
              if (j > i) test(i, j);
            }
          }
        }
      }
    }
  }
  for (std::size_t i = 0; i < balls.size(); ++i) {
    const Ball& b = balls[i];
    const double gap = 1 - (std::hypot(b.x, b.y, b.z) + b.r);
    if (gap < -kTolerance) ++report.outside;
    if (std::fabs(gap) <= kTolerance) ++touching[i];
    if (i >= 4 && touching[i] < 4) ++report.poorlyTouched;
  }
  return report;
}

}  // namespace

TEST(PackingGeometry, NoOverlapsAndEverySphereClosesAConfiguration) {
  struct Case {
    int32_t iterations, exponent;
  } cases[] = {{8, 0}, {-1, 7}};
  for (const Case& c : cases) {
    PackingRun run;
    run.Run(c.iterations, c.exponent, 2);
    const GeometryReport report = CheckGeometry(BallsOf(run.spheres));
    EXPECT_EQ(0, report.overlaps) << c.iterations << " " << c.exponent;
    EXPECT_EQ(0, report.outside) << c.iterations << " " << c.exponent;
    EXPECT_EQ(0, report.poorlyTouched) << c.iterations << " " << c.exponent;
    EXPECT_GT(report.pairsTested, run.spheres.sphereCount);
  }
}

TEST(PackingGeometry, TheCheckFindsAnOverlapAndADuplicate) {
  PackingRun run;
  run.RunGenerations(4);
  std::vector<Ball> balls = BallsOf(run.spheres);
  balls.push_back(balls[100]);  // a sphere that appears twice
  Ball pushed = balls[200];
  pushed.r *= 1.01;             // a sphere that reaches into its neighbours
  balls.push_back(pushed);
  EXPECT_GE(CheckGeometry(balls).overlaps, 2);
}
