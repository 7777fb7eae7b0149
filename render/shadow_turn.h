#pragma once
// The rotation that takes packing coordinates to view coordinates, as a matrix: rows viewX,
// viewY and viewDepth, columns x, y and z. It is the exact product of the sines and cosines
// RotateSpheres uses; only the rounding of RotateSpheres' float arithmetic lies between a
// centre turned by it and the sphere's view record.

#include "render/view_state.h"

struct ShadowTurn {
  double toView[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

inline ShadowTurn ShadowTurnOf(const ViewRotation& r) {
  const double sa = r.sinAzimuth, ca = r.cosAzimuth;
  const double se = r.sinElevation, ce = r.cosElevation;
  const double sr = r.sinRoll, cr = r.cosRoll;
  ShadowTurn turn;
  double(&m)[3][3] = turn.toView;
  m[0][0] = cr * ca - sr * se * sa;
  m[0][1] = cr * sa + sr * se * ca;
  m[0][2] = sr * ce;
  m[1][0] = -cr * se * sa - sr * ca;
  m[1][1] = cr * se * ca - sr * sa;
  m[1][2] = cr * ce;
  m[2][0] = -ce * sa;
  m[2][1] = ce * ca;
  m[2][2] = -se;
  return turn;
}

// A view vector (x, y, depth) turned back into packing coordinates through the transpose, which
// is the inverse up to the rounding of the sines and cosines.
inline void TurnToPacking(const ShadowTurn& turn, const double view[3], double packing[3]) {
  for (int c = 0; c < 3; ++c) {
    packing[c] = turn.toView[0][c] * view[0] + turn.toView[1][c] * view[1] +
                 turn.toView[2][c] * view[2];
  }
}
