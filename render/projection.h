#pragma once
// Orthographic projection of the rotated spheres to discs in image pixels (half a raster
// pixel), measured from the render origin before the pan: every sphere is scaled by
// projScale / (-eyeDepth) / 2, whatever its depth. Culled spheres get screenRadius exactly 0:
// those beyond the fog cutoff (the two cutoff fog modes) and those whose radius lies below
// -cutDistance (only spheres of negative curvature can).

#include "base/worker_band.h"
#include "packing/view_sphere.h"
#include "render/render_settings.h"
#include "render/view_state.h"

struct SphereList;

// What projecting a sphere needs of the view and the settings.
struct Projection {
  float scale;
  bool fogCull;
  float fogLimit;
  float depthOffset;
  float smallestRadius;
};

Projection ProjectionOf(const ViewState& view, const RenderSettings& settings);

// Projects one rotated sphere: screenX, screenY and screenRadius, or screenRadius 0 alone when
// it is culled.
inline void ProjectSphere(ViewSphere& sphere, const Projection& p) {
  // Both culls are strict: a sphere exactly at a limit is drawn.
  if ((p.fogCull && sphere.viewDepth + p.depthOffset > p.fogLimit) ||
      sphere.radius < p.smallestRadius) {
    sphere.screenRadius = 0;
    return;
  }
  sphere.screenX = sphere.viewX * p.scale * 0.5f;
  sphere.screenY = sphere.viewY * p.scale * 0.5f;
  sphere.screenRadius = sphere.radius * p.scale * 0.5f;
}

// Projects the band's share of the sphere list. Writes only screenX, screenY and screenRadius;
// a culled sphere keeps its old screenX and screenY.
void ProjectSpheres(SphereList& spheres, const ViewState& view, const RenderSettings& settings,
                    const WorkerBand& band);

// RotateSpheres and ProjectSpheres in one pass over the band's share: the same records, written
// once instead of read and written twice.
void RotateAndProjectSpheres(SphereList& spheres, const ViewState& view,
                             const RenderSettings& settings, const WorkerBand& band);
