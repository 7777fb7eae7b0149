#pragma once
// A 64-bit digest of a sphere list's count, packing centres and radii, by which a frame tells
// whether the list it builds on is the one its shadow hierarchy was made from. Per-sphere
// digests are summed, so any split into bands gives the same stamp.

#include <cstdint>

#include "packing/view_sphere.h"

inline uint64_t SphereDigest(int32_t sphere, const float* centre, float radius) {
  uint64_t h = uint64_t{__builtin_bit_cast(uint32_t, centre[0])} * 0x9E3779B97F4A7C15ull ^
               uint64_t{__builtin_bit_cast(uint32_t, centre[1])} * 0xC2B2AE3D27D4EB4Full ^
               uint64_t{__builtin_bit_cast(uint32_t, centre[2])} * 0x165667B19E3779F9ull ^
               uint64_t{__builtin_bit_cast(uint32_t, radius)} * 0xD6E8FEB86659FD93ull ^
               uint64_t{static_cast<uint32_t>(sphere)} * 0xFF51AFD7ED558CCDull;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 29;
  return h;
}

// The stamp from the sum of the digests of all `count` spheres.
inline uint64_t FinishStamp(uint64_t digestSum, int32_t count) {
  return digestSum ^ (uint64_t{static_cast<uint32_t>(count)} * 0xA0761D6478BD642Full);
}
