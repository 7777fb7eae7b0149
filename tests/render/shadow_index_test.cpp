#include "render/shadow_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/processor_features.h"
#include "packing/removal.h"
#include "render/render_settings.h"
#include "render/render_stages.h"
#include "render/shadow.h"
#include "render/shadow_batch.h"
#include "render/shadow_bins.h"
#include "render/shadow_candidates.h"
#include "render/view_transform.h"
#include "tests/support/packing_run.h"

namespace {

struct Angles {
  float elevation, azimuth, roll;
};

// The 7-generation packing plus a few spheres of negative radius (as the outer sphere has),
// which shadow only from well in front, turned by `angles`, with the disc sizes the projection
// at the tests' scale would give.
struct Scene {
  PackingRun run;
  ShadowIndex index;
  ShadowTurn turn;
  ViewRotation rotation;

  // With builtAt, the hierarchy is built with the packing turned that way before it turns by
  // `angles`. With `members`, the hierarchy's members are placed, and the rays turn them.
  explicit Scene(Angles angles = {30, 312, 0}, bool removeLarger = false,
                 const Angles* builtAt = nullptr, bool members = false) {
    run.RunGenerations(7);
    for (float z : {-0.9f, -0.5f, 0.3f}) {
      StoreSphere(run.spheres, 1, 0.1, 0.05, z, -0.4, 0);
    }
    if (removeLarger) RemoveLargerSpheres(run.spheres);
    if (builtAt) {
      Turn(*builtAt);
      BuildShadowIndex(index, run.spheres.centres, spheres(), count(), 2);
    }
    Turn(angles);
    for (int32_t i = 0; i < count(); ++i) {
      ViewSphere& s = run.spheres.viewSpheres[i];
      s.screenRadius = s.radius / unitsPerPixel();
    }
    if (!builtAt) BuildShadowIndex(index, run.spheres.centres, spheres(), count(), 2);
    if (members) PlaceShadowMembers(index, run.spheres.centres, spheres(), 2);
  }
  void Turn(Angles angles) {
    ViewState view;
    view.viewElevation = angles.elevation;
    view.viewAzimuth = angles.azimuth;
    view.viewRoll = angles.roll;
    BuildViewRotation(view);
    RotateSpheres(run.spheres, view, WorkerBand{});
    turn = ShadowTurnOf(view.viewRotation);
    rotation = view.viewRotation;
  }
  const ViewSphere* spheres() const { return run.spheres.viewSpheres; }
  int32_t count() const { return run.spheres.sphereCount; }
  static float unitsPerPixel() { return ShadowUnitsPerPixel(-10, 4800); }
  ShadowScene Shadows(ShadowCandidates* candidates = nullptr) const {
    return ShadowScene{spheres(),  count(), unitsPerPixel(),     candidates ? &index : nullptr,
                       candidates, turn,    run.spheres.centres, rotation};
  }
};

struct Sample {
  int32_t sphere;
  float dx, dy, nz;
};

// The ray walks the hierarchy among up to seven others toward the same light, as the rays of a
// gathered row do: from its own sphere a little aside and from the front of other spheres. Each
// answer must be the one its ray gets alone (`alone` for the ray itself), and a sphere said to
// block a ray must block it.
void ExpectTogetherAgree(const ShadowScene& scene, const ShadowIndex& index, int32_t sphere,
                         float dx, float dy, float nz, const float light[3], bool alone) {
  // Group size and the ray's place in it vary with the ray.
  const uint32_t seed = std::bit_cast<uint32_t>(dx) ^ std::bit_cast<uint32_t>(dy) * 2654435761u;
  const int count = 1 + static_cast<int>(seed >> 7) % kShadowRaysTogether;
  const int at = static_cast<int>(seed >> 3) % count;
  int32_t spheres[kShadowRaysTogether], blockers[kShadowRaysTogether];
  float xs[kShadowRaysTogether], ys[kShadowRaysTogether], zs[kShadowRaysTogether];
  bool expected[kShadowRaysTogether];
  for (int k = 0; k < count; ++k) {
    blockers[k] = -1;
    if (k == at) {
      spheres[k] = sphere, xs[k] = dx, ys[k] = dy, zs[k] = nz;
      expected[k] = alone;
      continue;
    }
    if (k % 2 == 0) {
      spheres[k] = sphere;
      xs[k] = dx + 0.37f * static_cast<float>(k - at);
      ys[k] = dy - 0.21f * static_cast<float>(k - at);
      zs[k] = nz;
    } else {
      spheres[k] = static_cast<int32_t>((sphere + 7919 * k) % scene.sphereCount);
      xs[k] = ys[k] = 0;
      zs[k] = std::fabs(scene.spheres[spheres[k]].radius) / scene.unitsPerPixel;
    }
    expected[k] = ShadowBlockedIndexed(scene, index, spheres[k], xs[k], ys[k], zs[k], light);
  }
  const int found =
      ShadowBlockedIndexedTogether(scene, index, count, spheres, xs, ys, zs, light, blockers);
  for (int k = 0; k < count; ++k) {
    ASSERT_EQ(expected[k], ((found >> k) & 1) != 0) << "ray " << k << " of " << count;
    if (!expected[k]) continue;
    ASSERT_GE(blockers[k], 0);
    EXPECT_NE(blockers[k], spheres[k]);
    EXPECT_TRUE(SphereBlocksRay(
        ShadowSphere(scene, blockers[k]),
        ShadowRayFrom(scene, scene.spheres[spheres[k]], xs[k], ys[k], zs[k], light)));
  }
}

// The indexed search's answer, which must be the same whether the walk tests a node's boxes
// four at a time or, where the processor has AVX2, eight at a time, and whether the ray walks
// alone or together with others.
bool Indexed(ShadowScene scene, const ShadowIndex& index, int32_t sphere, float dx, float dy,
             float nz, const float light[3]) {
  static const bool avx2 = DetectProcessorFeatures().cpuHasAvx2 != 0;
  scene.eightBoxesAtOnce = false;
  const bool four = ShadowBlockedIndexed(scene, index, sphere, dx, dy, nz, light);
  if (avx2) {
    scene.eightBoxesAtOnce = true;
    EXPECT_EQ(four, ShadowBlockedIndexed(scene, index, sphere, dx, dy, nz, light));
  }
  ExpectTogetherAgree(scene, index, sphere, dx, dy, nz, light, four);
  return four;
}

// A point on the front half of a sphere numbered first .. last, in image pixels.
Sample RandomSample(const Scene& scene, std::mt19937& random, int32_t first = 0,
                    int32_t last = -1) {
  if (last < 0) last = scene.count() - 1;
  std::uniform_int_distribution<int32_t> pick(first, last);
  std::uniform_real_distribution<float> unit(-1, 1);
  const int32_t j = pick(random);
  float x, y;
  do {
    x = unit(random);
    y = unit(random);
  } while (x * x + y * y > 1);
  const float r = std::fabs(scene.spheres()[j].radius) / Scene::unitsPerPixel();
  return {j, x * r, y * r, std::sqrt(std::max(0.0f, 1 - x * x - y * y)) * r};
}

void RandomLight(std::mt19937& random, float light[3]) {
  std::normal_distribution<float> gauss;
  float n = 0;
  for (int c = 0; c < 3; ++c) n += (light[c] = gauss(random)) * light[c];
  for (int c = 0; c < 3; ++c) light[c] /= std::sqrt(n);
}

// A child of a node: its slot k.
struct Slot {
  int32_t node = -1;
  int k = 0;
};

// Where every node hangs: parent[i] for node i, node -1 for the root.
std::vector<Slot> Parents(const ShadowIndex& index) {
  std::vector<Slot> parent(index.nodes.size());
  for (size_t i = 0; i < index.nodes.size(); ++i) {
    for (int k = 0; k < kShadowNodeWidth; ++k) {
      if (index.nodes[i].count[k] == 0)
        parent[index.nodes[i].first[k]] = {static_cast<int32_t>(i), k};
    }
  }
  return parent;
}

// Every leaf: the slots that hold spheres.
std::vector<Slot> Leaves(const ShadowIndex& index) {
  std::vector<Slot> leaves;
  for (size_t i = 0; i < index.nodes.size(); ++i) {
    for (int k = 0; k < kShadowNodeWidth; ++k) {
      if (index.nodes[i].count[k] > 0) leaves.push_back({static_cast<int32_t>(i), k});
    }
  }
  return leaves;
}

// Nodes on the longest way from the root to a leaf, the root's included.
int32_t LongestWay(const ShadowIndex& index, const std::vector<Slot>& parent) {
  int32_t longest = 0;
  for (const Slot& leaf : Leaves(index)) {
    int32_t levels = 0;
    for (Slot s = leaf; s.node >= 0; s = parent[s.node]) ++levels;
    longest = std::max(longest, levels);
  }
  return longest;
}

}  // namespace

// Random rays from random samples, under several turns and after a removal (which leaves the
// list in a new order), with the eight default lights (one switched off) and random ones; also
// from a hierarchy built under one turn and searched under another, reading the view records
// or turning its members.
TEST(ShadowIndex, SameAnswersAsTheFullSearch) {
  const Angles afterCalc = {90, 0, 0};
  struct Case {
    Angles angles;
    bool removeLarger;
    const Angles* builtAt;  // else built at `angles`
    bool members;
  } cases[] = {{{30, 312, 0}, false, nullptr, false},     {{-60, 45, 20}, false, nullptr, true},
               {{90, 0, 0}, false, nullptr, false},       {{12, 200, 170}, true, nullptr, false},
               {{-60, 45, 20}, false, &afterCalc, false}, {{-60, 45, 20}, false, &afterCalc, true},
               {{12, 200, 170}, true, &afterCalc, true}};
  RenderSettings settings;
  settings.lastLightIndex = 7;
  settings.lightPolar[7] = 89;  // switched off: zero vectors
  ComputeLightVectors(settings);
  for (const Case& c : cases) {
    const Scene scene(c.angles, c.removeLarger, c.builtAt, c.members);
    const ShadowScene shadows = scene.Shadows();
    std::mt19937 random(7);
    int64_t blocked = 0, rays = 0;
    for (int i = 0; i < 20000; ++i) {
      const Sample s = RandomSample(scene, random);
      float light[3];
      if (i % 2 == 0) {
        for (int k = 0; k < 3; ++k) light[k] = settings.lightDir[i / 2 % 8][k];
      } else {
        RandomLight(random, light);
      }
      const bool expected = ShadowBlockedBruteForce(shadows, s.sphere, s.dx, s.dy, s.nz, light);
      ASSERT_EQ(expected,
                Indexed(shadows, scene.index, s.sphere, s.dx, s.dy, s.nz, light))
          << i << " elevation " << c.angles.elevation;
      blocked += expected;
      ++rays;
    }
    // Both answers occur plenty, so the comparison means something.
    EXPECT_GT(blocked, rays / 10);
    EXPECT_LT(blocked, rays * 9 / 10);
  }
}

// Rays aimed to graze a sphere, or to pass a hair inside its silhouette: the squared distance
// lands within rounding of r^2, where a bounding sphere that was too tight would lose a sphere
// the full search accepts.
TEST(ShadowIndex, GrazingRaysAgree) {
  for (const bool members : {false, true}) {
    SCOPED_TRACE(members ? "members turned" : "view records");
    const Scene scene({30, 312, 0}, false, nullptr, members);
    ShadowCandidates candidates;
    const ShadowScene shadows = scene.Shadows();
    const ShadowScene listed = scene.Shadows(&candidates);
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> pick(0, scene.count() - 1);
    int agreements = 0, blocked = 0;
    for (int i = 0; i < 20000; ++i) {
      const Sample s = RandomSample(scene, random);
      const ShadowRay start =
          ShadowRayFrom(shadows, scene.spheres()[s.sphere], s.dx, s.dy, s.nz, nullptr);
      // Aim at a point on the silhouette of a target sphere as seen from the start point.
      const ViewSphere& t = scene.spheres()[pick(random)];
      const double to[3] = {t.viewX - start.x, t.viewY - start.y, t.viewDepth - start.depth};
      const double distance = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
      const double r = std::fabs(t.radius);
      if (distance <= r * 1.0001) continue;
      // A unit vector perpendicular to `to`, then the tangent direction at angle asin(r / d).
      double side[3] = {-to[1], to[0], 0};
      const double sideLength = std::hypot(side[0], side[1]);
      if (sideLength == 0) continue;
      for (double& c : side) c /= sideLength;
      const double inside[] = {0, 1e-7, 1e-6, 1e-5};
      const double sine = r / distance * (1 - inside[i % 4]), cosine = std::sqrt(1 - sine * sine);
      float light[3];
      for (int c = 0; c < 3; ++c) {
        const double v = to[c] / distance * cosine + side[c] * sine;
        light[c] = static_cast<float>(c == 2 ? -v : v);  // depth runs against the light's z
      }
      const bool expected = ShadowBlockedBruteForce(shadows, s.sphere, s.dx, s.dy, s.nz, light);
      ASSERT_EQ(expected,
                Indexed(shadows, scene.index, s.sphere, s.dx, s.dy, s.nz, light))
          << i;
      ASSERT_EQ(expected, ShadowBlocked(listed, s.sphere, s.dx, s.dy, s.nz, light)) << i;
      ++agreements;
      blocked += expected;
    }
    EXPECT_GT(agreements, 15000);
    EXPECT_GT(blocked, agreements / 4);
  }
}

// The candidate lists answer as the full search: for rays from the lit half (the shaded
// samples), from the unlit half and from points off the sphere, for spheres met again and
// again by one band, with all eight lights and random ones.
TEST(ShadowIndex, CandidateListsAgree) {
  for (const bool members : {false, true}) {
    SCOPED_TRACE(members ? "members turned" : "view records");
    const Scene scene({-20, 75, 40}, false, nullptr, members);
    ShadowCandidates candidates;
    const ShadowScene shadows = scene.Shadows(&candidates);
    RenderSettings settings;
    settings.lastLightIndex = 7;
    ComputeLightVectors(settings);
    std::mt19937 random(5);
    std::normal_distribution<float> gauss;
    int64_t blocked = 0, rays = 0, listed = 0;
    for (int i = 0; i < 60000; ++i) {
      // Mostly a few hundred spheres of middle size, so that lists are met again.
      const Sample s =
          i % 4 == 0 ? RandomSample(scene, random) : RandomSample(scene, random, 40, 400);
      float light[3];
      if (i % 3 != 0) {
        for (int c = 0; c < 3; ++c) light[c] = settings.lightDir[i % 8][c];
      } else {
        RandomLight(random, light);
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
      const bool expected = ShadowBlockedBruteForce(shadows, s.sphere, dx, dy, nz, light);
      ASSERT_EQ(expected, ShadowBlocked(shadows, s.sphere, dx, dy, nz, light)) << i;
      blocked += expected;
      ++rays;
    }
    for (const ShadowCandidates::Entry& entry : candidates.entries) listed += entry.count > 0;
    EXPECT_GT(blocked, rays / 10);
    EXPECT_GT(rays - blocked, rays / 30);
    EXPECT_GT(listed, 100);  // many rays went through the lists, not the hierarchy
  }
}

// A row's rays gathered, then answered together, get the answers of the full search, in the
// order they were cast: rays toward nine lights taking turns (one more than the slots kept for
// waiting rays), from small discs, which walk the hierarchy together, and from large ones, which
// go through their candidate lists, or walk with the others where a list has too many.
TEST(ShadowBatch, AnswersInOrderAsTheFullSearch) {
  const Scene scene({-20, 75, 40}, false, nullptr, true);
  ShadowCandidates candidates;
  ShadowScene shadows = scene.Shadows(&candidates);
  shadows.eightBoxesAtOnce = DetectProcessorFeatures().cpuHasAvx2 != 0;
  RenderSettings settings;
  settings.lastLightIndex = 7;
  ComputeLightVectors(settings);
  std::mt19937 random(41);
  float ninth[3];
  RandomLight(random, ninth);
  const float* lights[9] = {ninth};
  for (int i = 0; i < 8; ++i) lights[i + 1] = settings.lightDir[i];
  int64_t blocked = 0, rays = 0;
  for (int row = 0; row < 6; ++row) {
    ShadowBatch batch;
    batch.mode = ShadowBatch::Mode::kGathering;
    std::vector<bool> expected;
    int32_t listed = 0;
    for (int i = 0; i < 400; ++i) {
      // Rays from the lit halves, toward lights taking turns in runs, as neighbouring samples
      // cast them.
      const float* light = lights[(i / 3 + row) % 9];
      Sample s = RandomSample(scene, random);
      while (s.dx * light[0] + s.dy * light[1] + s.nz * light[2] < 0) {
        s = RandomSample(scene, random);
      }
      EXPECT_FALSE(BatchedShadowBlocked(batch, shadows, s.sphere, s.dx, s.dy, s.nz, light));
      expected.push_back(ShadowBlockedBruteForce(shadows, s.sphere, s.dx, s.dy, s.nz, light));
      listed += ShadowCandidatesListed(shadows, s.sphere) ? 1 : 0;
    }
    ASSERT_EQ(batch.rays.size(), expected.size());
    EXPECT_GT(listed, 20);
    EXPECT_LT(listed, 380);
    AnswerShadowBatch(shadows, batch);
    for (size_t i = 0; i < expected.size(); ++i) {
      const ShadowBatch::Ray& ray = batch.rays[i];
      ASSERT_EQ(expected[i],
                BatchedShadowBlocked(batch, shadows, ray.sphere, ray.dx, ray.dy, ray.nz, ray.light))
          << "row " << row << " ray " << i;
      blocked += expected[i];
      ++rays;
    }
  }
  // Most of these spheres lie deep in the packing, but both answers occur.
  EXPECT_GT(blocked, rays / 10);
  EXPECT_GT(rays - blocked, 50);
  int32_t tooMany = 0;
  for (const ShadowCandidates::Entry& entry : candidates.entries) {
    tooMany += entry.sphere >= 0 && entry.count < 0 ? 1 : 0;
  }
  EXPECT_GT(tooMany, 0);
}

// Rays that turn the spheres they test from the packing read no other sphere's view record for
// its position: with every record but those of the spheres the rays leave from moved far off,
// as a frame that turns only the records it reads leaves them, the answers through the lists,
// the hierarchy and the recent blockers are still those of the full search over the records.
TEST(ShadowIndex, RaysThatTurnTheSpheresReadOnlyTheirOwnRecord) {
  const Scene scene({-20, 75, 40}, false, nullptr, true);
  constexpr int32_t kFirst = 40, kLast = 400;  // the spheres the rays leave from
  std::vector<ViewSphere> stale(scene.spheres(), scene.spheres() + scene.count());
  for (int32_t i = 0; i < scene.count(); ++i) {
    if (i >= kFirst && i <= kLast) continue;
    stale[i].viewX += 0.5f;
    stale[i].viewDepth -= 0.25f;
  }
  ShadowCandidates candidates;
  ShadowScene turning = scene.Shadows(&candidates);
  turning.spheres = stale.data();
  const ShadowScene shadows = scene.Shadows();
  RenderSettings settings;
  settings.lastLightIndex = 7;
  ComputeLightVectors(settings);
  std::mt19937 random(29);
  int64_t blocked = 0, rays = 0;
  for (int i = 0; i < 30000; ++i) {
    const Sample s = RandomSample(scene, random, kFirst, kLast);
    float light[3];
    if (i % 3 != 0) {
      for (int c = 0; c < 3; ++c) light[c] = settings.lightDir[i % 8][c];
    } else {
      RandomLight(random, light);
    }
    const bool expected = ShadowBlockedBruteForce(shadows, s.sphere, s.dx, s.dy, s.nz, light);
    ASSERT_EQ(expected, ShadowBlocked(turning, s.sphere, s.dx, s.dy, s.nz, light)) << i;
    ASSERT_EQ(expected,
              Indexed(turning, scene.index, s.sphere, s.dx, s.dy, s.nz, light))
        << i;
    blocked += expected;
    ++rays;
  }
  EXPECT_GT(blocked, rays / 10);
  EXPECT_GT(rays - blocked, rays / 30);
}

// Rays that run along a face of a leaf's box where its outermost sphere touches that face,
// passing a hair inside the sphere: the tightest spots of the hierarchy, where a box or a ray
// turned back into packing coordinates that fell short would lose the blocker.
TEST(ShadowIndex, RaysAlongTheBoxesAgree) {
  for (const bool members : {false, true}) {
    SCOPED_TRACE(members ? "members turned" : "view records");
    const Scene scene({-35, 150, 60}, false, nullptr, members);
    const ShadowIndex& index = scene.index;
    const ShadowScene shadows = scene.Shadows();
    const double(&m)[3][3] = scene.turn.toView;
    std::mt19937 random(13);
    std::normal_distribution<double> gauss;
    int rays = 0, blocked = 0;
    for (const Slot& leaf : Leaves(index)) {
      const int32_t first = index.nodes[leaf.node].first[leaf.k];
      const int32_t count = index.nodes[leaf.node].count[leaf.k];
      // The member reaching farthest out along an axis, one way or the other.
      const int axis = rays % 3;
      const double sign = rays % 2 ? 1 : -1;
      int32_t outer = -1;
      double farthest = -INFINITY;
      for (int32_t k = first; k < first + count; ++k) {
        const int32_t sphere = index.order[k];
        const double reach = sign * scene.run.spheres.centres[3 * sphere + axis] +
                             std::fabs(double{scene.spheres()[sphere].radius});
        if (reach > farthest) {
          farthest = reach;
          outer = sphere;
        }
      }
      // The spot where it touches the face, a hair inside it, and a direction along the face.
      const float* c = &scene.run.spheres.centres[3 * outer];
      const double r = std::fabs(double{scene.spheres()[outer].radius});
      double spot[3] = {c[0], c[1], c[2]};
      spot[axis] += sign * (r - 2e-6);
      double w[3] = {gauss(random), gauss(random), gauss(random)};
      w[axis] = 0;
      const double length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
      double origin[3] = {}, direction[3] = {};
      for (int v = 0; v < 3; ++v) {
        for (int a = 0; a < 3; ++a) {
          origin[v] += m[v][a] * (spot[a] - 4 * r * w[a] / length);
          direction[v] += m[v][a] * w[a] / length;
        }
      }
      // Sent from the first sphere that is not the target.
      const int32_t from = outer == 0 ? 1 : 0;
      const ViewSphere& s = scene.spheres()[from];
      const float upp = Scene::unitsPerPixel();
      const float dx = static_cast<float>((origin[0] - s.viewX) / upp);
      const float dy = static_cast<float>((origin[1] - s.viewY) / upp);
      const float nz = static_cast<float>((s.viewDepth - origin[2]) / upp);
      const float light[3] = {static_cast<float>(direction[0]), static_cast<float>(direction[1]),
                              static_cast<float>(-direction[2])};
      const bool expected = ShadowBlockedBruteForce(shadows, from, dx, dy, nz, light);
      ASSERT_EQ(expected, Indexed(shadows, index, from, dx, dy, nz, light))
          << "sphere " << outer;
      ++rays;
      blocked += expected;
    }
    EXPECT_GT(rays, 1000);
    EXPECT_GT(blocked, rays / 2);
  }
}

// Every sphere sits in exactly one leaf, inside the box of that leaf and of every node above
// it, and the whole costs at most 32 bytes per sphere.
TEST(ShadowIndex, BoxesHoldTheirSpheres) {
  const Scene scene;
  const ShadowIndex& index = scene.index;
  const std::vector<Slot> parent = Parents(index);
  std::vector<int32_t> seen;
  for (const Slot& leaf : Leaves(index)) {
    const int32_t first = index.nodes[leaf.node].first[leaf.k];
    const int32_t count = index.nodes[leaf.node].count[leaf.k];
    ASSERT_LE(count, kShadowLeafSize);
    for (int32_t k = first; k < first + count; ++k) {
      const int32_t sphere = index.order[k];
      seen.push_back(sphere);
      const float* c = &scene.run.spheres.centres[3 * sphere];
      const double r = std::fabs(double{scene.spheres()[sphere].radius});
      for (Slot s = leaf; s.node >= 0; s = parent[s.node]) {
        const ShadowIndex::Node& n = index.nodes[s.node];
        for (int a = 0; a < 3; ++a) {
          ASSERT_LT(n.box[0][a][s.k], c[a] - r) << "sphere " << sphere << " node " << s.node;
          ASSERT_GT(n.box[1][a][s.k], c[a] + r) << "sphere " << sphere << " node " << s.node;
        }
      }
    }
  }
  std::sort(seen.begin(), seen.end());
  std::vector<int32_t> all(scene.count());
  for (int32_t i = 0; i < scene.count(); ++i) all[i] = i;
  EXPECT_EQ(all, seen);
  EXPECT_EQ(LongestWay(index, parent), index.depth);
  EXPECT_LE(ShadowIndexBytes(index), 32 * int64_t{scene.count()});
}

// However many threads build it, the hierarchy comes out the same.
TEST(ShadowIndex, ThreadsBuildTheSameHierarchy) {
  const Scene scene;
  for (int32_t threads : {1, 3, 4}) {
    ShadowIndex other;
    BuildShadowIndex(other, scene.run.spheres.centres, scene.spheres(), scene.count(), threads);
    EXPECT_EQ(scene.index.order, other.order) << threads;
    ASSERT_EQ(scene.index.nodes.size(), other.nodes.size());
    for (size_t i = 0; i < other.nodes.size(); ++i) {
      const ShadowIndex::Node& a = scene.index.nodes[i];
      const ShadowIndex::Node& b = other.nodes[i];
      ASSERT_TRUE(std::memcmp(&a, &b, sizeof a) == 0) << threads << " node " << i;
    }
  }
}

// Tiny lists, spheres at one point, and spheres with infinite or NaN parts, which the plain
// search treats in its own way (NaN blocks nothing): the answers still agree.
TEST(ShadowIndex, SmallAndOddScenes) {
  struct Case {
    const char* name;
    int32_t count;
    float (*radius)(int32_t);
    float (*x)(int32_t);
  } cases[] = {
      {"empty", 0, [](int32_t) { return 0.2f; }, [](int32_t i) { return 0.1f * i; }},
      {"one", 1, [](int32_t) { return 0.2f; }, [](int32_t i) { return 0.1f * i; }},
      {"row of nine", 9, [](int32_t) { return 0.2f; }, [](int32_t i) { return 0.1f * i; }},
      {"one point", 40, [](int32_t) { return 0.1f; }, [](int32_t) { return 0.0f; }},
      {"NaN radius", 12, [](int32_t i) { return i == 5 ? NAN : 0.05f; },
       [](int32_t i) { return 0.1f * i; }},
      {"NaN centre", 12, [](int32_t) { return 0.05f; },
       [](int32_t i) { return i == 3 ? NAN : 0.1f * i; }},
      {"infinite radius", 12, [](int32_t i) { return i == 7 ? INFINITY : 0.05f; },
       [](int32_t i) { return 0.1f * i; }},
      {"negative radii", 12, [](int32_t i) { return i % 2 ? -0.3f : 0.05f; },
       [](int32_t i) { return 0.05f * i; }},
  };
  std::mt19937 random(3);
  for (const Case& c : cases) {
    std::vector<float> centres(3 * static_cast<size_t>(c.count));
    std::vector<ViewSphere> spheres(c.count);
    for (int32_t i = 0; i < c.count; ++i) {
      centres[3 * i] = spheres[i].viewX = c.x(i);
      centres[3 * i + 1] = spheres[i].viewY = 0.02f * i;
      spheres[i].viewDepth = -(centres[3 * i + 2] = 0.3f - 0.05f * i);  // the turn after Calc
      spheres[i].radius = c.radius(i);
    }
    ViewState view;
    BuildViewRotation(view);
    ShadowIndex index;
    BuildShadowIndex(index, centres.data(), spheres.data(), c.count, 2);
    EXPECT_EQ(c.count == 0 ? 0 : static_cast<size_t>(c.count + kShadowLanePadding),
              index.order.size())
        << c.name;
    ShadowScene scene{spheres.data(), c.count, 0.01f,
                      nullptr,        nullptr, ShadowTurnOf(view.viewRotation)};
    int blocked = 0;
    for (int i = 0; i < 4000 && c.count > 0; ++i) {
      if (i == 2000) {
        // The members turned as the records are: the same answers again.
        for (int32_t k = 0; k < c.count; ++k) {
          RotateSphere(&centres[3 * k], view.viewRotation, spheres[k]);
        }
        PlaceShadowMembers(index, centres.data(), spheres.data(), 2);
        scene.centres = centres.data();
        scene.rotation = view.viewRotation;
      }
      std::uniform_int_distribution<int32_t> pick(0, c.count - 1);
      std::uniform_real_distribution<float> offset(-5, 5);
      const int32_t sphere = pick(random);
      float light[3];
      RandomLight(random, light);
      const float dx = offset(random), dy = offset(random), nz = offset(random);
      const bool expected = ShadowBlockedBruteForce(scene, sphere, dx, dy, nz, light);
      ASSERT_EQ(expected, Indexed(scene, index, sphere, dx, dy, nz, light))
          << c.name << " " << i;
      blocked += expected;
    }
    if (c.count > 1) EXPECT_GT(blocked, 0) << c.name;
  }
}

// A list long enough to be cut into Morton cells above the runs built by surface area, with
// the runs' subtrees joined after those cells: every sphere sits once in a leaf inside all the
// boxes above it, the threads give the same hierarchy, and rays answer as the plain search.
TEST(ShadowIndex, LongListsJoinTheirRuns) {
  const int32_t count = 300000;
  std::mt19937 random(17);
  std::uniform_real_distribution<float> place(-1, 1);
  std::exponential_distribution<float> size(300);
  std::vector<float> centres(3 * static_cast<size_t>(count));
  std::vector<ViewSphere> spheres(count);
  for (int32_t i = 0; i < count; ++i) {
    centres[3 * i] = spheres[i].viewX = place(random);
    centres[3 * i + 1] = spheres[i].viewY = place(random);
    spheres[i].viewDepth = -(centres[3 * i + 2] = place(random));  // the turn after Calc
    spheres[i].radius = i % 1000 == 0 ? 0.2f : size(random);
  }
  ShadowIndex index;
  BuildShadowIndex(index, centres.data(), spheres.data(), count, 2);
  ASSERT_LE(index.depth, kShadowIndexMaxDepth);
  EXPECT_LE(ShadowIndexBytes(index), 32 * int64_t{count});

  const std::vector<Slot> parent = Parents(index);
  std::vector<char> seen(count);
  for (const Slot& leaf : Leaves(index)) {
    const int32_t first = index.nodes[leaf.node].first[leaf.k];
    for (int32_t k = first; k < first + index.nodes[leaf.node].count[leaf.k]; ++k) {
      const int32_t sphere = index.order[k];
      ASSERT_EQ(0, seen[sphere]++) << "sphere " << sphere;
      const float* c = &centres[3 * sphere];
      const double r = spheres[sphere].radius;
      for (Slot s = leaf; s.node >= 0; s = parent[s.node]) {
        const ShadowIndex::Node& n = index.nodes[s.node];
        for (int a = 0; a < 3; ++a) {
          ASSERT_LT(n.box[0][a][s.k], c[a] - r) << "sphere " << sphere << " node " << s.node;
          ASSERT_GT(n.box[1][a][s.k], c[a] + r) << "sphere " << sphere << " node " << s.node;
        }
      }
    }
  }
  EXPECT_EQ(count, std::count(seen.begin(), seen.end(), 1));
  EXPECT_EQ(LongestWay(index, parent), index.depth);

  ShadowIndex single;
  BuildShadowIndex(single, centres.data(), spheres.data(), count, 1);
  EXPECT_EQ(index.order, single.order);
  ASSERT_EQ(index.nodes.size(), single.nodes.size());
  EXPECT_EQ(0, std::memcmp(index.nodes.data(), single.nodes.data(),
                           index.nodes.size() * sizeof(ShadowIndex::Node)));

  ViewState view;
  BuildViewRotation(view);
  ShadowScene scene{spheres.data(), count,   0.001f,
                    nullptr,        nullptr, ShadowTurnOf(view.viewRotation)};
  std::uniform_int_distribution<int32_t> pick(0, count - 1);
  std::uniform_real_distribution<float> offset(-1, 1);
  int blocked = 0;
  for (int i = 0; i < 800; ++i) {
    if (i == 400) {
      // The members turned as the records are: the same answers again.
      for (int32_t k = 0; k < count; ++k) {
        RotateSphere(&centres[3 * k], view.viewRotation, spheres[k]);
      }
      PlaceShadowMembers(index, centres.data(), spheres.data(), 2);
      EXPECT_LE(ShadowIndexBytes(index), 32 * int64_t{count});
      scene.centres = centres.data();
      scene.rotation = view.viewRotation;
    }
    const int32_t sphere = pick(random);
    float light[3];
    RandomLight(random, light);
    const float dx = offset(random), dy = offset(random), nz = offset(random);
    const bool expected = ShadowBlockedBruteForce(scene, sphere, dx, dy, nz, light);
    ASSERT_EQ(expected, Indexed(scene, index, sphere, dx, dy, nz, light)) << i;
    blocked += expected;
  }
  EXPECT_GT(blocked, 80);
  EXPECT_LT(blocked, 720);
}

// The bins of a surface-area split hold what growing each bin member by member gives, to the
// bit: runs of one bin, a bin left empty, negative radii, signed zeros met in either order, and
// members with an infinite or NaN part, which count but leave the bounds alone.
TEST(ShadowIndexBins, HoldWhatGrowingMemberByMemberGives) {
  using namespace shadow_build;
  const float inf = INFINITY, nan = NAN;
  std::vector<Member> members = {
      {{0.0f, -0.0f, 1.0f}, 0.0f, 0},   {{-0.0f, 0.0f, 1.0f}, -0.0f, 1},
      {{0.5f, 0.25f, -2.0f}, -0.5f, 2}, {{nan, 0.0f, 0.0f}, 0.1f, 3},
      {{1.0f, 1.0f, 1.0f}, inf, 4},     {{3.0f, -1.0f, 0.5f}, 0.125f, 5},
      {{-inf, 2.0f, 2.0f}, 0.5f, 6},    {{2.0f, 2.0f, 2.0f}, nan, 7},
  };
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(-1, 1);
  for (int32_t i = 0; i < 500; ++i) {
    members.push_back({{unit(random), unit(random), unit(random)}, 0.1f * unit(random), 8 + i});
  }
  // Bins by the member's number: the two signed-zero members alone in bin 0, then short runs
  // of one bin, and bin 7 never used.
  auto binOf = [](const Member& m) {
    if (m.sphere < 2) return 0;
    const int b = 1 + (m.sphere / 3) % (kBins - 1);
    return b == 7 ? 8 : b;
  };
  BinBounds bins[kBins];
  int32_t counts[kBins] = {};
  std::vector<uint8_t> binAt(members.size());
  GrowBins(members.data(), static_cast<int32_t>(members.size()), binOf, binAt.data(), bins, counts);

  Bounds expected[kBins];
  int32_t expectedCounts[kBins] = {};
  for (size_t i = 0; i < members.size(); ++i) {
    const int b = binOf(members[i]);
    EXPECT_EQ(binAt[i], b) << i;
    expected[b].Grow(ItemBounds(members[i]));
    ++expectedCounts[b];
  }
  for (int b = 0; b < kBins; ++b) {
    EXPECT_EQ(counts[b], expectedCounts[b]) << b;
    const Bounds bin = ToBounds(bins[b]);
    EXPECT_EQ(std::memcmp(&bin, &expected[b], sizeof(Bounds)), 0) << "bin " << b;
  }
}
