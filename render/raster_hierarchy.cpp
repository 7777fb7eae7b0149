#include "render/raster_hierarchy.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

void BuildDepthPyramid(DepthPyramid& pyramid, const std::vector<float>& tiles, int32_t across) {
  const int32_t down = across > 0 ? static_cast<int32_t>(tiles.size()) / across : 0;
  size_t level = 0;
  auto next = [&](int32_t levelAcross, int32_t levelDown) -> std::vector<float>& {
    if (pyramid.levels.size() <= level) {
      pyramid.levels.emplace_back();
      pyramid.across.push_back(0);
    }
    pyramid.across[level] = levelAcross;
    std::vector<float>& cells = pyramid.levels[level++];
    cells.resize(static_cast<size_t>(levelAcross) * levelDown);
    return cells;
  };
  std::vector<float>& base = next(across, down);
  std::copy(tiles.begin(), tiles.begin() + static_cast<std::ptrdiff_t>(base.size()), base.begin());
  int32_t w = across, h = down;
  while (w > 1 || h > 1) {
    const int32_t nw = (w + 1) / 2, nh = (h + 1) / 2;
    std::vector<float>& cells = next(nw, nh);  // may move the levels: the one below comes after
    const std::vector<float>& below = pyramid.levels[level - 2];
    for (int32_t y = 0; y < nh; ++y) {
      const float* row = below.data() + static_cast<size_t>(2 * y) * w;
      const float* row2 = below.data() + static_cast<size_t>(std::min(2 * y + 1, h - 1)) * w;
      for (int32_t x = 0; x < nw; ++x) {
        const int32_t x2 = std::min(2 * x + 1, w - 1);
        cells[static_cast<size_t>(y) * nw + x] =
            std::max(std::max(row[2 * x], row[x2]), std::max(row2[2 * x], row2[x2]));
      }
    }
    w = nw;
    h = nh;
  }
  pyramid.levels.resize(level);
  pyramid.across.resize(level);
}

namespace {

// Boxes of up to this many summary squares are read square by square; the pyramid's cells
// would add the far depths around them.
constexpr int32_t kSquaresReadOneByOne = 16;

// The farthest depth over squares tx0 .. tx1, ty0 .. ty1 (within the summary), or more: the
// smallest level on which they fall into two cells by two is read.
float FarthestOver(const DepthPyramid& pyramid, int32_t tx0, int32_t tx1, int32_t ty0,
                   int32_t ty1) {
  if ((tx1 - tx0 + 1) * (ty1 - ty0 + 1) <= kSquaresReadOneByOne) {
    const float* tiles = pyramid.levels[0].data();
    const int32_t across = pyramid.across[0];
    float farthest = -INFINITY;
    for (int32_t ty = ty0; ty <= ty1; ++ty) {
      for (int32_t tx = tx0; tx <= tx1; ++tx) {
        farthest = std::max(farthest, tiles[ty * across + tx]);
      }
    }
    return farthest;
  }
  // Cells of 2^l squares with 2^l above the wider span hold any range of it in two, and no
  // level below the span's highest bit does: the level is that bit's or the one above.
  const auto span = static_cast<uint32_t>(std::max(tx1 - tx0, ty1 - ty0));
  size_t l = span <= 1 ? 0 : static_cast<size_t>(std::bit_width(span) - 1);
  if ((tx1 >> l) - (tx0 >> l) > 1 || (ty1 >> l) - (ty0 >> l) > 1) ++l;
  l = std::min(l, pyramid.levels.size() - 1);
  const float* cells = pyramid.levels[l].data();
  const int32_t w = pyramid.across[l];
  const int32_t x0 = tx0 >> l, x1 = tx1 >> l, y0 = ty0 >> l, y1 = ty1 >> l;
  return std::max(std::max(cells[y0 * w + x0], cells[y0 * w + x1]),
                  std::max(cells[y1 * w + x0], cells[y1 * w + x1]));
}

// Pixels added on every side of a box: a disc's rows and columns are its bounds rounded to
// the nearest pixel.
constexpr float kPixelSlack = 1;
// Relative margin on turned coordinates: far above the rounding of the rotation and
// projection in single precision here and in the view records (a few parts in 10^7).
constexpr float kTurnMargin = 1e-5f;

// Four of a node's child boxes, from child `from` on, turned into the band's pixels: the raster
// columns and rows they can reach, the nearest depth, and which are bounded, lie beside the
// band, or may hold a sphere larger than the cut distance (bit k for child from + k).
struct ChildBoxes {
  float left[4], right[4], top[4], bottom[4], front[4];
  int bounded, beside, mayBeCut;
};

#if defined(__SSE2__) || defined(_M_X64)
template <int kWidth>
ChildBoxes TurnChildren(const BoxNode<kWidth>& node, int from, const BoxTurn& t,
                        const BandPlacement& band) {
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 signBit = _mm_set1_ps(-0.0f);
  __m128 c[3], h[3];
  __m128 size = _mm_setzero_ps();
  for (int a = 0; a < 3; ++a) {
    const __m128 lo = _mm_loadu_ps(node.box[0][a] + from);
    const __m128 hi = _mm_loadu_ps(node.box[1][a] + from);
    c[a] = _mm_mul_ps(_mm_add_ps(lo, hi), half);
    h[a] = _mm_mul_ps(_mm_sub_ps(hi, lo), half);
    size = _mm_add_ps(size, _mm_add_ps(_mm_andnot_ps(signBit, c[a]), h[a]));
  }
  const __m128 margin = _mm_mul_ps(size, _mm_set1_ps(kTurnMargin));
  __m128 centre[3], extent[3];
  for (int v = 0; v < 3; ++v) {
    centre[v] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(t.m[v][0]), c[0]),
                                      _mm_mul_ps(_mm_set1_ps(t.m[v][1]), c[1])),
                           _mm_mul_ps(_mm_set1_ps(t.m[v][2]), c[2]));
    extent[v] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(t.a[v][0]), h[0]),
                                                 _mm_mul_ps(_mm_set1_ps(t.a[v][1]), h[1])),
                                      _mm_mul_ps(_mm_set1_ps(t.a[v][2]), h[2])),
                           margin);
  }
  const __m128 scale = _mm_set1_ps(static_cast<float>(band.scale));
  const __m128 slack = _mm_set1_ps(kPixelSlack);
  const __m128 originX = _mm_set1_ps(static_cast<float>(band.originX));
  const __m128 originY = _mm_set1_ps(static_cast<float>(band.originY));
  ChildBoxes boxes;
  const __m128 left =
      _mm_sub_ps(_mm_add_ps(originX, _mm_mul_ps(_mm_sub_ps(centre[0], extent[0]), scale)), slack);
  const __m128 right =
      _mm_add_ps(_mm_add_ps(originX, _mm_mul_ps(_mm_add_ps(centre[0], extent[0]), scale)), slack);
  const __m128 top =
      _mm_sub_ps(_mm_add_ps(originY, _mm_mul_ps(_mm_sub_ps(centre[1], extent[1]), scale)), slack);
  const __m128 bottom =
      _mm_add_ps(_mm_add_ps(originY, _mm_mul_ps(_mm_add_ps(centre[1], extent[1]), scale)), slack);
  const __m128 front = _mm_sub_ps(centre[2], extent[2]);
  _mm_storeu_ps(boxes.left, left);
  _mm_storeu_ps(boxes.right, right);
  _mm_storeu_ps(boxes.top, top);
  _mm_storeu_ps(boxes.bottom, bottom);
  _mm_storeu_ps(boxes.front, front);
  // Bounded: every value finite and within a range where single precision still counts
  // pixels; x - x is 0 only for finite x.
  const __m128 limit = _mm_set1_ps(1e7f);
  __m128 bounded = _mm_cmpeq_ps(_mm_sub_ps(front, front), _mm_setzero_ps());
  for (const __m128 x : {left, right, top, bottom}) {
    bounded = _mm_and_ps(bounded, _mm_cmplt_ps(_mm_andnot_ps(signBit, x), limit));
  }
  boxes.bounded = _mm_movemask_ps(bounded);
  const __m128 beside =
      _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(right, _mm_setzero_ps()),
                          _mm_cmpgt_ps(left, _mm_set1_ps(static_cast<float>(band.pitch - 1)))),
                _mm_or_ps(_mm_cmplt_ps(bottom, _mm_set1_ps(static_cast<float>(band.y0))),
                          _mm_cmpgt_ps(top, _mm_set1_ps(static_cast<float>(band.y1 - 1)))));
  boxes.beside = _mm_movemask_ps(_mm_and_ps(beside, bounded));
  // A sphere inside a box has a radius of at most its smallest half-width; NaN counts as
  // possibly cut.
  const __m128 smallest = _mm_min_ps(_mm_min_ps(h[0], h[1]), h[2]);
  boxes.mayBeCut = 0xF & ~_mm_movemask_ps(_mm_cmple_ps(smallest, _mm_set1_ps(band.cut)));
  return boxes;
}
#else
template <int kWidth>
ChildBoxes TurnChildren(const BoxNode<kWidth>& node, int from, const BoxTurn& t,
                        const BandPlacement& band) {
  ChildBoxes boxes{};
  for (int k = 0; k < 4; ++k) {
    float c[3], h[3];
    float size = 0;
    for (int a = 0; a < 3; ++a) {
      const float lo = node.box[0][a][from + k], hi = node.box[1][a][from + k];
      c[a] = (lo + hi) * 0.5f;
      h[a] = (hi - lo) * 0.5f;
      size += std::fabs(c[a]) + h[a];
    }
    float centre[3], extent[3];
    for (int v = 0; v < 3; ++v) {
      centre[v] = t.m[v][0] * c[0] + t.m[v][1] * c[1] + t.m[v][2] * c[2];
      extent[v] = t.a[v][0] * h[0] + t.a[v][1] * h[1] + t.a[v][2] * h[2] + size * kTurnMargin;
    }
    const auto scale = static_cast<float>(band.scale);
    boxes.left[k] = band.originX + (centre[0] - extent[0]) * scale - kPixelSlack;
    boxes.right[k] = band.originX + (centre[0] + extent[0]) * scale + kPixelSlack;
    boxes.top[k] = band.originY + (centre[1] - extent[1]) * scale - kPixelSlack;
    boxes.bottom[k] = band.originY + (centre[1] + extent[1]) * scale + kPixelSlack;
    boxes.front[k] = centre[2] - extent[2];
    bool bounded = std::isfinite(boxes.front[k]);
    for (const float x : {boxes.left[k], boxes.right[k], boxes.top[k], boxes.bottom[k]}) {
      bounded = bounded && std::fabs(x) < 1e7f;
    }
    const bool beside = boxes.right[k] < 0 || boxes.left[k] > band.pitch - 1 ||
                        boxes.bottom[k] < band.y0 || boxes.top[k] > band.y1 - 1;
    boxes.bounded |= bounded << k;
    boxes.beside |= (bounded && beside) << k;
    boxes.mayBeCut |= !(std::min({h[0], h[1], h[2]}) <= band.cut) << k;
  }
  return boxes;
}
#endif

// Whether child k, bounded and not beside the band, lies behind the summary: a sphere draws a
// pixel only where its nearest depth lies before the pixel's (with `ties`, at the pixel's too).
bool BehindSummary(const ChildBoxes& boxes, int k, const BandPlacement& band,
                   const DepthPyramid& pyramid, bool ties = false) {
  const int32_t col0 = std::max(static_cast<int32_t>(std::floor(boxes.left[k])), 0);
  const int32_t col1 = std::min(static_cast<int32_t>(std::ceil(boxes.right[k])), band.pitch - 1);
  const int32_t row0 = std::max(static_cast<int32_t>(std::floor(boxes.top[k])), band.y0);
  const int32_t row1 = std::min(static_cast<int32_t>(std::ceil(boxes.bottom[k])), band.y1 - 1);
  // The square size is a power of two, and the columns and rows are not negative here.
  const int shift = std::countr_zero(static_cast<uint32_t>(band.tileSize));
  const float farthest = FarthestOver(pyramid, col0 >> shift, col1 >> shift,
                                      (row0 - band.y0) >> shift, (row1 - band.y0) >> shift);
  return ties ? boxes.front[k] > farthest : boxes.front[k] >= farthest;
}

}  // namespace

BoxTurn BoxTurnOf(const ShadowTurn& turn) {
  BoxTurn t;
  for (int v = 0; v < 3; ++v) {
    for (int c = 0; c < 3; ++c) {
      t.m[v][c] = static_cast<float>(turn.toView[v][c]);
      t.a[v][c] = std::fabs(t.m[v][c]);
    }
  }
  return t;
}

int GroupsThatMayDraw(const BoxNode<4>& quad, const BoxTurn& turn, const BandPlacement& band,
                      const DepthPyramid& pyramid) {
  const ChildBoxes boxes = TurnChildren(quad, 0, turn, band);
  int mayDraw = 0;
  for (int k = 0; k < 4; ++k) {
    if (quad.count[k] <= 0 || (boxes.beside >> k & 1) != 0) continue;
    if ((boxes.bounded >> k & 1) != 0 && BehindSummary(boxes, k, band, pyramid, true)) continue;
    mayDraw |= 1 << k;
  }
  return mayDraw;
}

bool MarkRasterCandidates(const RasterHierarchy& hierarchy, const ViewSphere* spheres,
                          int32_t count, const BandPlacement& band, int32_t drawn,
                          HierarchyWalk& walk) {
  const ShadowIndex& index = *hierarchy.index;
  std::vector<uint64_t>& candidates = walk.candidates;
  candidates.assign((static_cast<size_t>(count) + 511) / 512, 0);
  if (index.nodes.empty() || walk.pyramid.levels.empty()) return false;
  const BoxTurn turn = BoxTurnOf(hierarchy.turn);
  // Breadth first, so that the nodes and leaves next in line can be fetched ahead.
  std::vector<int32_t>& nodes = walk.nodes;
  std::vector<WalkLeaf>& leaves = walk.leaves;
  nodes.assign(1, 0);
  leaves.clear();
  size_t nextLeaf = 0;
  constexpr size_t kAhead = 8;
  auto markLeaves = [&](size_t upTo) {
    for (; nextLeaf < upTo; ++nextLeaf) {
      const WalkLeaf& leaf = leaves[nextLeaf];
      for (int32_t i = leaf.first; i < leaf.first + leaf.count; ++i) {
        const int32_t s = index.order[i];
        if (s < drawn) continue;
        if (leaf.mayBeCut && spheres[s].radius > band.cut) return false;
        if (!leaf.hidden) candidates[static_cast<size_t>(s) >> 9] |= uint64_t{1} << (s >> 3 & 63);
      }
    }
    return true;
  };
  // What has been dealt with is dropped from the front now and then, so that the queues hold
  // only the walk's frontier.
  constexpr size_t kDropAfter = 4096;
  for (size_t head = 0; head < nodes.size(); ++head) {
    if (head >= kDropAfter) {
      nodes.erase(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(head));
      head = 0;
    }
    if (head + kAhead < nodes.size()) {
      const char* ahead = reinterpret_cast<const char*>(&index.nodes[nodes[head + kAhead]]);
      for (size_t line = 0; line < sizeof(ShadowIndex::Node); line += 64) {
        __builtin_prefetch(ahead + line);
      }
    }
    const ShadowIndex::Node& node = index.nodes[nodes[head]];
    for (int from = 0; from < kShadowNodeWidth; from += 4) {
      const ChildBoxes boxes = TurnChildren(node, from, turn, band);
      for (int k = 0; k < 4; ++k) {
        const int child = from + k;
        if (node.count[child] < 0) continue;  // unused
        const bool hidden =
            (boxes.beside >> k & 1) != 0 ||
            ((boxes.bounded >> k & 1) != 0 && BehindSummary(boxes, k, band, walk.pyramid));
        const bool mayBeCut = (boxes.mayBeCut >> k & 1) != 0;
        // A hidden box that may hold a sphere to be cut open is still opened, to find it.
        if (hidden && !mayBeCut) continue;
        if (node.count[child] == 0) {
          nodes.push_back(node.first[child]);
          continue;
        }
        __builtin_prefetch(&index.order[node.first[child]]);
        leaves.push_back({node.first[child], node.count[child], hidden, mayBeCut});
      }
    }
    if (leaves.size() > nextLeaf + 2 * kAhead && !markLeaves(leaves.size() - kAhead)) return false;
    if (nextLeaf >= kDropAfter) {
      leaves.erase(leaves.begin(), leaves.begin() + static_cast<std::ptrdiff_t>(nextLeaf));
      nextLeaf = 0;
    }
  }
  return markLeaves(leaves.size());
}
