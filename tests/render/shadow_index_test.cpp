#include "render/shadow_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render/render_settings.h"
#include "render/shadow.h"
#include "render/shadow_candidates.h"
#include "render/view_transform.h"
#include "tests/support/packing_run.h"

namespace {

// The 7-generation packing as the view after Calc sees it, plus the outer sphere (radius -1)
// and a few more spheres of negative radius, which shadow only from well in front.
std::vector<ViewSphere> Scene() {
  PackingRun run;
  run.RunGenerations(7);
  ViewState view;
  view.viewElevation = 30;
  view.viewAzimuth = 312;
  BuildViewRotation(view);
  RotateSpheres(run.spheres, view, WorkerBand{});
  std::vector<ViewSphere> spheres(run.spheres.viewSpheres,
                                  run.spheres.viewSpheres + run.spheres.sphereCount);
  // Disc sizes as the projection at the tests' scale would make them.
  for (ViewSphere& s : spheres) s.screenRadius = s.radius / ShadowUnitsPerPixel(-10, 4800);
  ViewSphere outer;
  outer.radius = -1;
  spheres.push_back(outer);
  for (float depth : {-2.0f, -0.5f, 0.3f}) {
    ViewSphere s;
    s.viewX = 0.1f;
    s.viewDepth = depth;
    s.radius = -0.4f;
    spheres.push_back(s);
  }
  return spheres;
}

struct Sample {
  int32_t sphere;
  float dx, dy, nz;
};

// A point on the front half of a sphere numbered first .. last (by default any but the
// negative ones), in image pixels of `unitsPerPixel` view units.
Sample RandomSample(const std::vector<ViewSphere>& spheres, std::mt19937& random,
                    float unitsPerPixel, int32_t first = 0, int32_t last = -1) {
  if (last < 0) last = static_cast<int32_t>(spheres.size()) - 5;
  std::uniform_int_distribution<int32_t> pick(first, last);
  std::uniform_real_distribution<float> unit(-1, 1);
  const int32_t j = pick(random);
  float x, y;
  do {
    x = unit(random);
    y = unit(random);
  } while (x * x + y * y > 1);
  const float r = spheres[j].radius / unitsPerPixel;
  return {j, x * r, y * r, std::sqrt(std::max(0.0f, 1 - x * x - y * y)) * r};
}

}  // namespace

TEST(ShadowIndex, SameAnswersAsTheFullSearch) {
  const std::vector<ViewSphere> spheres = Scene();
  ShadowIndex index;
  BuildShadowIndex(index, spheres.data(), static_cast<int32_t>(spheres.size()));
  const ShadowScene scene{spheres.data(), static_cast<int32_t>(spheres.size()),
                          ShadowUnitsPerPixel(-10, 4800)};

  RenderSettings settings;
  settings.lastLightIndex = 7;
  settings.lightPolar[7] = 89;  // switched off: zero vectors
  ComputeLightVectors(settings);
  std::mt19937 random(7);
  std::normal_distribution<float> gauss;
  int64_t blocked = 0, rays = 0;
  for (int i = 0; i < 40000; ++i) {
    const Sample s = RandomSample(spheres, random, scene.unitsPerPixel);
    float light[3];
    if (i % 2 == 0) {
      for (int c = 0; c < 3; ++c) light[c] = settings.lightDir[i / 2 % 8][c];
    } else {
      float n = 0;
      for (float& c : light) n += (c = gauss(random)) * c;
      for (float& c : light) c /= std::sqrt(n);
    }
    const bool expected = ShadowBlockedBruteForce(scene, s.sphere, s.dx, s.dy, s.nz, light);
    ASSERT_EQ(expected, ShadowBlockedIndexed(scene, index, s.sphere, s.dx, s.dy, s.nz, light)) << i;
    blocked += expected;
    ++rays;
  }
  // Both answers occur plenty, so the comparison means something.
  EXPECT_GT(blocked, rays / 10);
  EXPECT_LT(blocked, rays * 9 / 10);
}

// Rays aimed to graze a sphere: the squared distance lands within rounding of r^2, where a
// box that was too tight would lose a sphere the full search accepts.
TEST(ShadowIndex, GrazingRaysAgree) {
  const std::vector<ViewSphere> spheres = Scene();
  ShadowIndex index;
  BuildShadowIndex(index, spheres.data(), static_cast<int32_t>(spheres.size()));
  const ShadowScene scene{spheres.data(), static_cast<int32_t>(spheres.size()),
                          ShadowUnitsPerPixel(-10, 4800)};
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> pick(0, static_cast<int32_t>(spheres.size()) - 1);
  int agreements = 0, blocked = 0;
  for (int i = 0; i < 20000; ++i) {
    const Sample s = RandomSample(spheres, random, scene.unitsPerPixel);
    const ShadowRay start = ShadowRayFrom(scene, spheres[s.sphere], s.dx, s.dy, s.nz, nullptr);
    // Aim at a point on the silhouette of a target sphere as seen from the start point.
    const ViewSphere& t = spheres[pick(random)];
    const double to[3] = {t.viewX - start.x, t.viewY - start.y, t.viewDepth - start.depth};
    const double distance = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    const double r = std::fabs(t.radius);
    if (distance <= r * 1.0001) continue;
    // A unit vector perpendicular to `to`, then the tangent direction at angle asin(r / d).
    double side[3] = {-to[1], to[0], 0};
    const double sideLength = std::hypot(side[0], side[1]);
    if (sideLength == 0) continue;
    for (double& c : side) c /= sideLength;
    const double sine = r / distance, cosine = std::sqrt(1 - sine * sine);
    float light[3];
    for (int c = 0; c < 3; ++c) {
      const double v = to[c] / distance * cosine + side[c] * sine;
      light[c] = static_cast<float>(c == 2 ? -v : v);  // depth runs against the light's z
    }
    const bool expected = ShadowBlockedBruteForce(scene, s.sphere, s.dx, s.dy, s.nz, light);
    ASSERT_EQ(expected, ShadowBlockedIndexed(scene, index, s.sphere, s.dx, s.dy, s.nz, light)) << i;
    ShadowCandidates candidates;
    const ShadowScene listed{scene.spheres, scene.sphereCount, scene.unitsPerPixel, &index,
                             &candidates};
    ASSERT_EQ(expected, ShadowBlocked(listed, s.sphere, s.dx, s.dy, s.nz, light)) << i;
    ++agreements;
    blocked += expected;
  }
  EXPECT_GT(agreements, 15000);
  EXPECT_GT(blocked, 0);
}

// The candidate lists answer as the full search: for rays from the lit half (the shaded
// samples), from the unlit half and from points off the sphere, for spheres met again and
// again by one band, with all eight lights and random ones.
TEST(ShadowIndex, CandidateListsAgree) {
  const std::vector<ViewSphere> spheres = Scene();
  ShadowIndex index;
  BuildShadowIndex(index, spheres.data(), static_cast<int32_t>(spheres.size()));
  ShadowCandidates candidates;
  const ShadowScene scene{spheres.data(), static_cast<int32_t>(spheres.size()),
                          ShadowUnitsPerPixel(-10, 4800), &index, &candidates};
  RenderSettings settings;
  settings.lastLightIndex = 7;
  ComputeLightVectors(settings);
  std::mt19937 random(5);
  std::normal_distribution<float> gauss;
  int64_t blocked = 0, rays = 0, listed = 0;
  for (int i = 0; i < 60000; ++i) {
    // Mostly a few hundred spheres of middle size, so that lists are met again.
    const Sample s = i % 4 == 0 ? RandomSample(spheres, random, scene.unitsPerPixel)
                                : RandomSample(spheres, random, scene.unitsPerPixel, 40, 400);
    float light[3];
    if (i % 3 != 0) {
      for (int c = 0; c < 3; ++c) light[c] = settings.lightDir[i % 8][c];
    } else {
      float n = 0;
      for (float& c : light) n += (c = gauss(random)) * c;
      for (float& c : light) c /= std::sqrt(n);
    }
    float dx = s.dx, dy = s.dy, nz = s.nz;
    if (i % 10 == 7) {  // now and then a point off the surface
      dx *= 1.02f;
      dy *= 1.02f;
      nz *= 1.02f;
    } else if (i % 3 == 1) {
      // A point just on the lit side of the terminator, where the sphere's neighbours touch
      // the rays' start: the normal n perpendicular to the light, tilted toward it a little.
      const float r = std::sqrt(dx * dx + dy * dy + nz * nz);
      float n[3] = {gauss(random), gauss(random), gauss(random)};
      const float along = n[0] * light[0] + n[1] * light[1] + n[2] * light[2];
      const float tilt = 0.01f * std::fabs(gauss(random));
      float length = 0;
      for (int c = 0; c < 3; ++c) length += (n[c] = n[c] - along * light[c]) * n[c];
      length = std::sqrt(length);
      for (int c = 0; c < 3; ++c) n[c] = n[c] / length + tilt * light[c];
      if (n[2] < 0) continue;  // the back half is never shaded
      length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      dx = n[0] / length * r;
      dy = n[1] / length * r;
      nz = n[2] / length * r;
    }
    const bool expected = ShadowBlockedBruteForce(scene, s.sphere, dx, dy, nz, light);
    ASSERT_EQ(expected, ShadowBlocked(scene, s.sphere, dx, dy, nz, light)) << i;
    blocked += expected;
    ++rays;
  }
  for (const ShadowCandidates::Entry& entry : candidates.entries) listed += entry.count > 0;
  EXPECT_GT(blocked, rays / 10);
  EXPECT_GT(rays - blocked, rays / 30);
  EXPECT_GT(listed, 100);  // many rays went through the lists, not the hierarchy
}

TEST(ShadowIndex, SmallScenes) {
  for (int32_t count : {0, 1, 2, 5, 9}) {
    std::vector<ViewSphere> spheres(count);
    for (int32_t i = 0; i < count; ++i) {
      spheres[i].viewX = 0.1f * i;
      spheres[i].viewDepth = 1.0f - 0.3f * i;
      spheres[i].radius = 0.2f;
    }
    ShadowIndex index;
    BuildShadowIndex(index, spheres.data(), count);
    // Every sphere is in exactly one lane of the leaves.
    std::vector<int32_t> seen;
    for (const ShadowIndex::Packet& packet : index.packets) {
      for (int32_t sphere : packet.sphere) {
        if (sphere >= 0) seen.push_back(sphere);
      }
    }
    std::sort(seen.begin(), seen.end());
    std::vector<int32_t> all(count);
    for (int32_t i = 0; i < count; ++i) all[i] = i;
    EXPECT_EQ(all, seen);
    if (count < 2) continue;
    const ShadowScene scene{spheres.data(), count, 1.0f};
    const float light[3] = {0, 0, 1};
    EXPECT_EQ(ShadowBlockedBruteForce(scene, 0, 0, 0, 0.2f, light),
              ShadowBlockedIndexed(scene, index, 0, 0, 0, 0.2f, light)) << count;
  }
  // Many spheres at one centre end in one leaf.
  std::vector<ViewSphere> same(40);
  for (ViewSphere& s : same) s.radius = 0.1f;
  ShadowIndex index;
  BuildShadowIndex(index, same.data(), 40);
  EXPECT_EQ(1u, index.nodes.size());
}

TEST(ShadowIndex, CurrentOnlyForTheSpheresItWasBuiltFrom) {
  std::vector<ViewSphere> spheres(20);
  for (int32_t i = 0; i < 20; ++i) {
    spheres[i].viewX = 0.1f * i;
    spheres[i].viewY = -0.05f * i;
    spheres[i].viewDepth = 0.3f;
    spheres[i].radius = 0.04f;
  }
  ShadowIndex index;
  EXPECT_FALSE(ShadowIndexCurrent(index, spheres.data(), 20));
  BuildShadowIndex(index, spheres.data(), 20);
  EXPECT_TRUE(ShadowIndexCurrent(index, spheres.data(), 20));
  EXPECT_FALSE(ShadowIndexCurrent(index, spheres.data(), 19));

  // Screen fields and colours do not matter; any move of a centre or radius does.
  spheres[7].screenX = 99;
  spheres[7].colourIndex = 3;
  EXPECT_TRUE(ShadowIndexCurrent(index, spheres.data(), 20));
  float ViewSphere::*fields[] = {&ViewSphere::viewX, &ViewSphere::viewY, &ViewSphere::viewDepth,
                                 &ViewSphere::radius};
  for (float ViewSphere::*field : fields) {
    std::vector<ViewSphere> moved = spheres;
    moved[13].*field = std::nextafter(moved[13].*field, 1.0f);
    EXPECT_FALSE(ShadowIndexCurrent(index, moved.data(), 20));
  }
}
