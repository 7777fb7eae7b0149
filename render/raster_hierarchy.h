#pragma once
// Leaving out whole groups of spheres that draw no pixel of a raster band. Once the large
// spheres at the start of the list have been drawn, most of a big packing lies behind them;
// the sphere hierarchy (built in packing coordinates for the shadow rays) is walked with each
// node's box turned into the view, and a node whose box lies beside the band or behind the
// depths already drawn is not opened. What remains is a set of candidates, which the raster
// then draws in list order exactly as it would draw the whole list: the candidates are a
// superset of the spheres that can still win a pixel, so the picture does not change.
//
// The tests are conservative by a margin far above the rounding between a box turned here and
// the view records the rotation wrote: a sphere is left out only when its disc, as the raster
// would compute it, provably lies beside the band or no nearer than the summary.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "packing/view_sphere.h"
#include "render/projection.h"
#include "render/shadow_index.h"
#include "render/shadow_turn.h"
#include "render/view_transform.h"

struct SphereGroups;

// The hierarchy over the sphere list, the rotation its view records were made with, and how
// many spheres of the list are drawn before it is walked: the later, the more the spheres
// drawn hide, and the fewer are left to leave out. Either the hierarchy or the groups of the
// list (render/sphere_groups.h), or both, may be given; with the groups, how the view records
// were projected.
struct RasterHierarchy {
  const ShadowIndex* index = nullptr;
  ShadowTurn turn;
  int32_t walkAfter = 0;
  const SphereGroups* groups = nullptr;
  Projection projection{};
};

// Whether the raster takes the spheres group by group: it turns and projects their view records
// again, which gives the rotation's and the projection's to the bit where single precision is
// computed as such.
inline constexpr bool kRasterTakesGroups = kSinglePrecisionTurns;

// The hierarchy is walked only when at least this many spheres are left after the summary it
// is walked with: for fewer, the walk costs more than the eight-at-a-time test of them all.
inline constexpr int32_t kLeftForTheHierarchy = 1 << 18;

// Whether a band walks the hierarchy for a list of `count` spheres.
inline bool WalksHierarchy(const RasterHierarchy* hierarchy, int32_t count) {
  return hierarchy != nullptr && hierarchy->index != nullptr &&
         count - hierarchy->walkAfter >= kLeftForTheHierarchy;
}

// Whether the bands of a list of 32-bit entries note the spheres they show, to draw those first
// next time and the rest after them: where the hierarchy is not walked, and wherever the list's
// groups are at hand, which leave out more than the walk does.
inline bool NotesShownSpheres(const RasterHierarchy* hierarchy, int32_t count) {
  return !WalksHierarchy(hierarchy, count) || (kRasterTakesGroups && hierarchy->groups != nullptr);
}

// Where the walk pays most for a list of `count` spheres: after a sixteenth of it, and after a
// million spheres at least.
inline int32_t RasterWalkPoint(int32_t count) {
  return std::max(count / 16, int32_t{1} << 20);
}

// The farthest depth drawn so far in each square of a band's summary (`across` squares a row,
// kTileSize pixels each way), and the same of ever larger aligned blocks: level l holds the
// farthest of 2^l by 2^l squares.
struct DepthPyramid {
  std::vector<std::vector<float>> levels;
  std::vector<int32_t> across;  // cells a row, per level
};

// Makes `pyramid` from the square summary `tiles` of `across` squares a row; its memory is
// reused.
void BuildDepthPyramid(DepthPyramid& pyramid, const std::vector<float>& tiles, int32_t across);

// Where a band lies and how the view maps to its pixels: a view position (x, y) falls on the
// raster pixel (originX + x * scale, originY + y * scale) of a buffer `pitch` pixels wide; the
// band holds buffer rows y0 .. y1 - 1 and its summary squares start at row y0.
struct BandPlacement {
  double scale;
  int32_t originX, originY, pitch, y0, y1;
  int32_t tileSize;  // pixels a side of the summary's squares, a power of two
  float cut;  // spheres larger than this are cut open
};

// What a band's walk works with: the summary it tests against, its queues of nodes and leaves,
// and what it leaves in. The memory is kept from frame to frame.
struct WalkLeaf {
  int32_t first, count;  // positions in the hierarchy's order
  bool hidden, mayBeCut;
};
struct HierarchyWalk {
  DepthPyramid pyramid;
  std::vector<int32_t> nodes;
  std::vector<WalkLeaf> leaves;
  std::vector<uint64_t> candidates;
};

// The rotation in single precision, and its entries' magnitudes, which turn a box's half-widths
// into the half-widths of the box around it in the view.
struct BoxTurn {
  float m[3][3];
  float a[3][3];
};
BoxTurn BoxTurnOf(const ShadowTurn& turn);

// Of the four boxes of `quad` (lane k a box in packing coordinates, with a count above 0),
// those that may hold a sphere whose disc reaches the band no farther back than the pyramid's
// depths, as bits (bit k for lane k): the spheres of the others lie beside the band or behind
// what is drawn, and draw nothing there in any order, not even a sphere whose front lies
// exactly at a depth drawn before it.
int GroupsThatMayDraw(const BoxNode<4>& quad, const BoxTurn& turn, const BandPlacement& band,
                      const DepthPyramid& pyramid);

// Sets bit g of walk.candidates (sized here for `count` spheres) for every group of eight
// sphere indices 8g .. 8g + 7 that holds one from `drawn` on whose disc may reach the band in
// front of walk.pyramid's depths, leaving the rest clear: the raster tests the spheres eight at
// a time, and a bit per group keeps the bits in the processor's cache while the walk sets them.
// Returns false, with the candidates of no use, when a sphere from `drawn` on is larger than
// the cut distance: its cut face would draw over nearer depths, so no summary holds after it.
// `spheres` are the view records, read only for the radius of such spheres.
bool MarkRasterCandidates(const RasterHierarchy& hierarchy, const ViewSphere* spheres,
                          int32_t count, const BandPlacement& band, int32_t drawn,
                          HierarchyWalk& walk);
