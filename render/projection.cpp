/*
 * Derives one Projection from the view and settings, then applies it to a band's share of the
 * sphere records, either as already rotated or rotating each first.
 */
#include "render/projection.h"

#include "packing/sphere_list.h"
#include "render/view_transform.h"

Projection ProjectionOf(const ViewState& view, const RenderSettings& settings) {
  // The eye depth must be nonzero, and negative for a positive scale: projScale 800 at eyeDepth -4
  // gives 200, which ProjectSphere halves, so radius 1 becomes 100 pixels.
  return {view.projScale / -view.eyeDepth,
          settings.fogMode > 1,  // the two cutoff modes, linear and S
          settings.fogCutoff + settings.fogStart, view.viewDepthOffset,
          view.eyeDepth + view.nearOffset};  // -cutDistance
}

void ProjectSpheres(SphereList& spheres, const ViewState& view, const RenderSettings& settings,
                    const WorkerBand& band) {
  const Projection projection = ProjectionOf(view, settings);
  const int32_t end = BandEnd(band, spheres.sphereCount);
  for (int32_t i = BandBegin(band, spheres.sphereCount); i < end; ++i) {
    ProjectSphere(spheres.viewSpheres[i], projection);
  }
}

void RotateAndProjectSpheres(SphereList& spheres, const ViewState& view,
                             const RenderSettings& settings, const WorkerBand& band) {
  const Projection projection = ProjectionOf(view, settings);
  const ViewRotation& rotation = view.viewRotation;
  const int32_t end = BandEnd(band, spheres.sphereCount);
  for (int32_t i = BandBegin(band, spheres.sphereCount); i < end; ++i) {
    ViewSphere& sphere = spheres.viewSpheres[i];
    // Must precede ProjectSphere, which reads the rotated coordinates; the index is widened before
    // tripling because 32 bits would overflow from sphere 715827883 on.
    RotateSphere(&spheres.centres[3 * static_cast<int64_t>(i)], rotation, sphere);
    ProjectSphere(sphere, projection);
  }
}
