#pragma once
// Operations on the view: the rotation built from the three view angles, the rotation of the
// sphere centres into their view records, the spin step and the stereo eye shift.
//
// Rotation of a centre (x, y, z) with azimuth a, elevation e, roll r:
//   u = x cos a + y sin a,  v = y cos a - x sin a           (turn about the model's z axis)
//   viewDepth = v cos e - z sin e,  w = v sin e + z cos e   (tilt)
//   viewX = u cos r + w sin r,  viewY = w cos r - u sin r   (turn in the image plane)
// At elevation 90, roll 0, azimuth 0 the model's z axis points at the viewer: viewX = x,
// viewY = y, viewDepth = -z.

#include <cstdint>

#include "base/worker_band.h"
#include "packing/view_sphere.h"
#include "render/view_state.h"

struct SphereList;

// Stores the sine and cosine of each angle (converted with the single-precision factor, the
// functions evaluated in double precision). Every change of an angle must be followed by it.
void BuildViewRotation(ViewState& view);

// Rotates the centres of the band's share of the sphere list into viewX, viewDepth and viewY
// of their view records, with the current viewRotation. Writes nothing else.
void RotateSpheres(SphereList& spheres, const ViewState& view, const WorkerBand& band);

// Whether single precision is computed as such here, not in the wider registers of the x87: a
// centre turned anywhere as RotateSphere turns it (or lane by lane, operation for operation)
// then gives the values of its view record to the bit.
#if defined(__SSE_MATH__) || defined(_M_X64)
inline constexpr bool kSinglePrecisionTurns = true;
#else
inline constexpr bool kSinglePrecisionTurns = false;
#endif

// One centre (x, y, z) into its view record.
inline void RotateSphere(const float* centre, const ViewRotation& rot, ViewSphere& sphere) {
  const float x = centre[0], y = centre[1], z = centre[2];
  const float u = x * rot.cosAzimuth + y * rot.sinAzimuth;
  const float v = y * rot.cosAzimuth - x * rot.sinAzimuth;
  const float w = v * rot.sinElevation + z * rot.cosElevation;
  sphere.viewDepth = v * rot.cosElevation - z * rot.sinElevation;
  sphere.viewX = u * rot.cosRoll + w * rot.sinRoll;
  sphere.viewY = w * rot.cosRoll - u * rot.sinRoll;
}

// One spun frame: the azimuth turns by -0.5 degrees, wrapping into 0 .. 360, and the rotation
// is rebuilt.
void SpinStep(ViewState& view);

// Turns the azimuth by delta degrees for a stereo eye, wrapping into 0 .. 360. The caller
// rebuilds the rotation when it needs it.
void ShiftEye(ViewState& view, float delta);
