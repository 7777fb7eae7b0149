#include "render/shadow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ViewSphere At(float x, float y, float depth, float radius) {
  ViewSphere s;
  s.viewX = x;
  s.viewY = y;
  s.viewDepth = depth;
  s.radius = radius;
  return s;
}

// Sphere 0 is the shadowed one: centre depth 10, and with one view unit per image pixel the
// sample at its centre (nz 5) starts its ray at (0, 0, 5).
struct Scene {
  std::vector<ViewSphere> spheres{At(0, 0, 10, 5)};

  bool Blocked(const float light[3], float dx = 0, float dy = 0, float nz = 5) const {
    const ShadowScene scene{spheres.data(), static_cast<int32_t>(spheres.size()),
                            ShadowUnitsPerPixel(-1, 2)};
    return ShadowBlocked(scene, 0, dx, dy, nz, light);
  }
};

const float kTowardViewer[3] = {0, 0, 1};

TEST(ShadowBlocked, SphereBetweenSurfaceAndLight) {
  const struct {
    const char* name;
    ViewSphere other;
    bool blocked;
  } cases[] = {
      {"hovering in front, on the ray", At(0, 0, 2, 1), true},
      {"in front, beside the ray", At(3, 0, 2, 1), false},
      {"beside the ray in y", At(0, -3, 2, 1), false},
      {"nearest point just beyond the surface point", At(0, 0, 6.01f, 1), false},
      {"wholly behind the surface point", At(0, 0, 20, 3), false},
      // Squared distance of the ray from the centre exactly r^2: grazing is not blocking.
      {"grazing", At(3, 0, -10, 3), false},
      {"just inside the graze", At(3, 0, -10, 3.001f), true},
      // A negative radius passes the depth test only with its centre at least |r| nearer.
      {"negative radius, |r| nearer", At(0, 0, 3, -2), true},
      {"negative radius, less than |r| nearer", At(0, 0, 3.5f, -2), false},
      {"positive radius at the same place", At(0, 0, 3.5f, 2), true},
  };
  for (const auto& c : cases) {
    Scene scene;
    scene.spheres.push_back(c.other);
    EXPECT_EQ(scene.Blocked(kTowardViewer), c.blocked) << c.name;
  }
}

TEST(ShadowBlocked, FollowsTheLightDirection) {
  Scene scene;
  scene.spheres.push_back(At(0, 0, 2, 1));
  const float sideways[3] = {0.8660254f, 0, 0.5f};  // polar 60 to the right
  EXPECT_FALSE(scene.Blocked(sideways));
  scene.spheres.push_back(At(3.4641f, 0, 3, 1));  // four units along that light's ray
  EXPECT_TRUE(scene.Blocked(sideways));

  const float up[3] = {0, 0.8660254f, 0.5f};
  EXPECT_FALSE(scene.Blocked(up));
  scene.spheres.push_back(At(0, 3.4641f, 3, 1));
  EXPECT_TRUE(scene.Blocked(up));
}

TEST(ShadowBlocked, SwitchedOffLightIsNeverBlocked) {
  Scene scene;
  scene.spheres.push_back(At(0, 0, 2, 1));
  scene.spheres.push_back(At(0, 0, 5, 50));  // even a sphere around the surface point
  const float off[3] = {0, 0, 0};
  EXPECT_FALSE(scene.Blocked(off));
}

TEST(ShadowBlocked, SampleOffsetMovesTheSurfacePoint) {
  // With two view units per pixel the sample at (2, -1) pixels, nz 1, starts at (4, -2, 8).
  std::vector<ViewSphere> spheres{At(0, 0, 10, 5), At(4, -2, 4, 1)};
  const ShadowScene scene{spheres.data(), 2, ShadowUnitsPerPixel(-2, 2)};
  EXPECT_TRUE(ShadowBlocked(scene, 0, 2, -1, 1, kTowardViewer));
  EXPECT_FALSE(ShadowBlocked(scene, 0, 0, 0, 1, kTowardViewer));
}

}  // namespace
