#include "render/shadow.h"

bool ShadowBlocked(const ShadowScene& scene, int32_t sphere, float dx, float dy, float nz,
                   const float light[3]) {
  const ShadowRay ray = ShadowRayFrom(scene, scene.spheres[sphere], dx, dy, nz, light);
  // Two loops around the sphere itself keep the skip out of the inner loop.
  for (int32_t m = 0; m < sphere; ++m) {
    if (SphereBlocksRay(scene.spheres[m], ray)) return true;
  }
  for (int32_t m = sphere + 1; m < scene.sphereCount; ++m) {
    if (SphereBlocksRay(scene.spheres[m], ray)) return true;
  }
  return false;
}
