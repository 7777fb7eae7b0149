#pragma once
// The search for a generation's children: every parent under each of the five inversions,
// kept by the acceptance rule (packing/descartes.h).

#include <cstdint>

#include "packing/calculation.h"

// Writes the accepted children of parents [begin, end) to `out`, in the order of their parents
// and, for each parent, of the inversions; each child's root is its parent's, with the producing
// inversion in the bits from `inversionShift` on. Returns how many. `out` has room for four
// children per parent, which no parent exceeds; the search may write anywhere in that room. With
// run.fourAtOnce four parents are tested together, inversion by inversion; both ways give the
// same children, bit for bit.
int32_t FindChildren(const CalculationRun& run, const SphereRecord* parents, int32_t begin,
                     int32_t end, int inversionShift, SphereRecord* out);

// Whether this build and processor can test four inversions at once (AVX2).
bool CanSearchFourAtOnce();
