/*
 * Turns the view's angles into stored sines and cosines, and applies those to the sphere centres
 * one band at a time. RotateSpheres reads the stored rotation and not the angles, so a changed
 * angle has no effect on it until BuildViewRotation runs. SpinStep makes that call itself.
 */
#include "render/view_transform.h"

#include <cmath>

#include "packing/sphere_list.h"

namespace {

void SineAndCosine(float degrees, float& sine, float& cosine) {
  const float radians = degrees * kDegreesToRadians;
  sine = static_cast<float>(std::sin(static_cast<double>(radians)));
  cosine = static_cast<float>(std::cos(static_cast<double>(radians)));
}

}  // namespace

void BuildViewRotation(ViewState& view) {
  ViewRotation& rotation = view.viewRotation;
  SineAndCosine(view.viewElevation, rotation.sinElevation, rotation.cosElevation);
  SineAndCosine(view.viewRoll, rotation.sinRoll, rotation.cosRoll);
  SineAndCosine(view.viewAzimuth, rotation.sinAzimuth, rotation.cosAzimuth);
}

void RotateSpheres(SphereList& spheres, const ViewState& view, const WorkerBand& band) {
  const ViewRotation& rot = view.viewRotation;
  const int32_t end = BandEnd(band, spheres.sphereCount);
  for (int32_t i = BandBegin(band, spheres.sphereCount); i < end; ++i) {
    // The index is widened first because 3 x i leaves the 32-bit range once i exceeds 715,827,882.
    RotateSphere(&spheres.centres[3 * static_cast<int64_t>(i)], rot, spheres.viewSpheres[i]);
  }
}

void SpinStep(ViewState& view) {
  float azimuth = view.viewAzimuth - 0.5f;
  // One wrap is enough from an azimuth within 0 .. 360: 0.25 becomes -0.25, then 359.75.
  if (azimuth < 0) azimuth += 360;
  view.viewAzimuth = azimuth;
  BuildViewRotation(view);
}

void ShiftEye(ViewState& view, float delta) {
  float azimuth = view.viewAzimuth + delta;
  // An infinite azimuth would never wrap; leave it rather than spin forever.
  if (std::isfinite(azimuth)) {
    // Only the end the shift moves toward is wrapped: 359.75 + 0.45 passes 360 and becomes about
    // 0.2.
    if (delta > 0) {
      while (azimuth >= 360) azimuth -= 360;
    } else if (delta < 0) {
      while (azimuth < 0) azimuth += 360;
    }
  }
  view.viewAzimuth = azimuth;
}
