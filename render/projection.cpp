#include "render/projection.h"

#include "packing/sphere_list.h"

void ProjectSpheres(SphereList& spheres, const ViewState& view, const RenderSettings& settings,
                    const WorkerBand& band) {
  const float scale = view.projScale / -view.eyeDepth;
  const bool fogCull = settings.fogMode > 1;  // the two cutoff modes, linear and S
  const float fogLimit = settings.fogCutoff + settings.fogStart;
  const float smallestRadius = view.eyeDepth + view.nearOffset;  // -cutDistance

  const int32_t end = BandEnd(band, spheres.sphereCount);
  for (int32_t i = BandBegin(band, spheres.sphereCount); i < end; ++i) {
    ViewSphere& sphere = spheres.viewSpheres[i];
    // Both culls are strict: a sphere exactly at a limit is drawn.
    if (fogCull && sphere.viewDepth + view.viewDepthOffset > fogLimit) {
      sphere.screenRadius = 0;
      continue;
    }
    if (sphere.radius < smallestRadius) {
      sphere.screenRadius = 0;
      continue;
    }
    sphere.screenX = sphere.viewX * scale * 0.5f;
    sphere.screenY = sphere.viewY * scale * 0.5f;
    sphere.screenRadius = sphere.radius * scale * 0.5f;
  }
}
