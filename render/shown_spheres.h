#pragma once
// The spheres a raster band showed in its last frame. From one frame to the next a held or
// turning view shows nearly the same spheres; drawn first, they hide most of the rest of a
// long list before it is tested, so that far fewer discs are drawn only to be covered later.
//
// Drawing out of list order leaves the picture as it is only where the order cannot matter.
// With no sphere cut open, and no radius below the rim's offset, a sphere's depth at any pixel
// lies at or behind its front (centre depth minus radius), so a pixel ends with the nearest
// surface drawn at it and, among equal ones, the lowest sphere number, in whatever order the
// spheres come: as long as the spheres drawn after others keep a tie for the lower number.

#include <cstdint>
#include <vector>

struct SphereList;

// Rim pixels (on or just outside the circle) lie this far in front of the sphere's centre.
inline constexpr float kRimOffset = 0.0001f;

// Bit k - 1 is set for sphere k shown in the band's rows of one index plane, read from the
// list of the given version (0: nothing noted).
struct ShownSpheres {
  uint64_t listVersion = 0;
  std::vector<uint64_t> bits;
};

// The smallest positive and the largest radius of the list of the given version; a radius
// that is not a number makes the largest infinite.
struct RadiusRange {
  uint64_t listVersion = 0;
  float smallest = 0;
  float largest = 0;
};

// Notes the spheres whose surface or cut face shows in rows y0 .. y1 - 1 of `plane`, whose
// rows are `pitch` entries apart.
void NoteShownSpheres(ShownSpheres& shown, const SphereList& spheres, const int32_t* plane,
                      int32_t pitch, int32_t y0, int32_t y1);

// The radius range of `spheres`, kept in `range` until the list changes.
const RadiusRange& RadiiOf(RadiusRange& range, const SphereList& spheres);

// Whether the spheres of a list of these radii may be drawn in any order, ties aside, for a
// view that cuts open the spheres larger than `cut`.
inline bool AnyOrderKeepsThePicture(const RadiusRange& radii, float cut) {
  // Below 1e18 a radius squared stays finite, and so does the depth of its surface.
  return radii.smallest >= kRimOffset && radii.largest <= cut && radii.largest < 1e18f;
}
