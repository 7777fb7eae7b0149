#include "packing/descartes.h"

InversionSpheres ComputeInversionSpheres() {
  // Each of I1 .. I4 inverts in a sphere centred opposite its start sphere, at 3 + sqrt 6 times
  // the sum of the other three start centres.
  constexpr double kScale = 3.0 / kTetrahedronDistance;
  constexpr int kOthers[5][3] = {{}, {0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  double startCentres[4][3];
  for (int k = 0; k < 4; ++k) {
    const SphereGeometry g = SphereFromRecord(kStartTable[k + 1]);
    startCentres[k][0] = g.x;
    startCentres[k][1] = g.y;
    startCentres[k][2] = g.z;
  }
  InversionSpheres spheres{};
  spheres.radiusSq[0] = kCentralRadiusSq;
  for (int i = 1; i <= 4; ++i) {
    double* centre[3] = {&spheres.centreX[i], &spheres.centreY[i], &spheres.centreZ[i]};
    for (int axis = 0; axis < 3; ++axis) {
      long double sum = 0;
      for (int other : kOthers[i]) sum += startCentres[other][axis];
      *centre[axis] = static_cast<double>(kScale * sum);
    }
    spheres.radiusSq[i] = kOuterRadiusSq;
  }
  return spheres;
}
