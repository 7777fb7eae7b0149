#pragma once
// Storing the children a generation step found: each becomes a sphere of the list (its centre,
// radius, lineage code and generation) and, while the next generation needs it, a record again.

#include <cstdint>

#include "packing/colour_schemes.h"
#include "packing/descartes.h"
#include "packing/sphere_list.h"

// While children wait to be stored, their record carries the producing inversion in the bits
// from this one on, above the root.
inline constexpr int kInversionShift = 8;

// The generation number as the list stores it.
inline uint16_t GenerationStamp(int32_t generation) {
  return static_cast<uint16_t>((generation / 256 % 256) * 256 + generation % 256);
}

// Writes `count` found children as spheres first .. first + count - 1, with the geometry
// SphereFromRecord gives and the colours of `colours`, and, with `records`, their records with
// the plain root there (which may be where they are). With `fourAtOnce` (CanSearchFourAtOnce),
// four children are computed together, to the same bits.
void StoreChildren(SphereList& spheres, const SphereRecord* children, int32_t count, int32_t first,
                   uint16_t generation, const StoreColours& colours, SphereRecord* records,
                   bool fourAtOnce);
