#pragma once
// The Soddy-Gosset identity of five mutually tangent spheres, (sum k)^2 = 3 sum k^2 for their
// signed curvatures k, checked exactly on the integer records.
//
// k = s u + m with s = a+b+c+d and u = 1/(2 sqrt 6), so u^2 = 1/24 and u is irrational. Both
// sides are then p + q u with rational p and q, and they are equal exactly when, times 24, the
// parts without u and the parts with u agree separately:
//   S^2 + 24 M^2 = 3 sum (s^2 + 24 m^2)   and   S M = 3 sum s m   (S = sum s, M = sum m).
#include <array>
#include <cstdint>

#include "packing/descartes.h"

// Both differences (left side minus right side); zero for a Descartes configuration.
struct DescartesDefect {
  int64_t rational = 0;
  int64_t irrational = 0;
};

inline DescartesDefect DescartesIdentityDefect(const std::array<SphereRecord, 5>& spheres) {
  int64_t sumS = 0, sumM = 0, sumSquares = 0, sumProducts = 0;
  for (const SphereRecord& r : spheres) {
    const int64_t s = int64_t{r.a} + r.b + r.c + r.d;
    sumS += s;
    sumM += r.m;
    sumSquares += s * s + 24 * int64_t{r.m} * r.m;
    sumProducts += s * r.m;
  }
  return {sumS * sumS + 24 * sumM * sumM - 3 * sumSquares, sumS * sumM - 3 * sumProducts};
}
