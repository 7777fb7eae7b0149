#include "render/sphere_groups.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/huge_pages.h"
#include "base/parallel.h"
#include "packing/sphere_list.h"
#include "render/shadow_bins.h"

namespace {

int32_t PartBegin(int32_t part, int32_t parts, int32_t count) {
  return static_cast<int32_t>(int64_t{part} * count / parts);
}

// The Morton code of the cell of a centre, `bits` bits an axis over [-1, 1]; coordinates
// outside it, and NaN, land in the cells at its ends.
inline uint32_t CellCode(const float* centre, int bits) {
  const float cells = static_cast<float>(1 << bits);
  uint32_t code = 0;
  for (int a = 0; a < 3; ++a) {
    const float q = (centre[a] + 1.0f) * 0.5f * cells;
    const uint32_t cell = q >= 0 ? static_cast<uint32_t>(std::min(q, cells - 1)) : 0;
    code |= shadow_build::kMortonSpread[cell] << a;
  }
  return code;
}

// About four spheres a cell, and no finer than 128 cells an axis.
int CellBits(int32_t count) {
  int bits = 1;
  while (bits < 7 && (int64_t{1} << (3 * (bits + 1))) * 4 <= count) ++bits;
  return bits;
}

}  // namespace

void BuildSphereGroups(SphereGroups& groups, const SphereList& spheres, int32_t threadCount) {
  const int32_t count = spheres.sphereCount;
  const int32_t threads = std::max(threadCount, 1);
  const int bits = CellBits(count);
  // Cells are sorted by the upper bits of their code into buckets first, then within each
  // bucket by the rest: both passes write to few places at a time, where one pass over two
  // million cells would miss the cache at every sphere. The spheres' centres and radii go
  // along, so that nothing is looked up all over the list afterwards.
  const int bucketBits = std::min(3 * bits, 9);
  const int cellBits = 3 * bits - bucketBits;
  const int32_t buckets = 1 << bucketBits;
  const int32_t cellsABucket = 1 << cellBits;
  groups.listVersion = 0;
  if (groups.order.capacity() < static_cast<size_t>(count)) {
    groups.order = {};
    groups.members = {};
    ReserveOnHugePages(groups.order, static_cast<size_t>(count));
    ReserveOnHugePages(groups.members, static_cast<size_t>(count));
  }
  groups.order.resize(static_cast<size_t>(count));
  groups.members.resize(static_cast<size_t>(count));
  const std::unique_ptr<uint32_t[]> cellOf =
      NewArrayOnHugePages<uint32_t>(static_cast<size_t>(count));

  // A stable counting sort by bucket: each thread counts its part of the list, then places it
  // after the parts before it.
  std::vector<int32_t> next(static_cast<size_t>(threads) * buckets, 0);
  RunParallel(threads, [&](int32_t t) {
    int32_t* histogram = &next[static_cast<size_t>(t) * buckets];
    for (int32_t i = PartBegin(t, threads, count); i < PartBegin(t + 1, threads, count); ++i) {
      ++histogram[CellCode(&spheres.centres[3 * int64_t{i}], bits) >> cellBits];
    }
  });
  shadow_build::PlaceCountsByThread(next.data(), buckets, threads);
  // A bucket starts where the first thread places its first sphere of it.
  std::vector<int32_t> bucketStart(next.begin(), next.begin() + buckets);
  bucketStart.push_back(count);
  RunParallel(threads, [&](int32_t t) {
    int32_t* at = &next[static_cast<size_t>(t) * buckets];
    for (int32_t i = PartBegin(t, threads, count); i < PartBegin(t + 1, threads, count); ++i) {
      const float* centre = &spheres.centres[3 * int64_t{i}];
      const uint32_t code = CellCode(centre, bits);
      const int32_t to = at[code >> cellBits]++;
      groups.order[to] = i + 1;
      GroupMember& member = groups.members[to];
      std::copy_n(centre, 3, member.centre);
      member.radius = spheres.viewSpheres[i].radius;
      cellOf[to] = code & (cellsABucket - 1);
    }
  });
  // Within each bucket, stable by cell; the threads take every other bucket.
  RunParallel(threads, [&](int32_t t) {
    std::vector<int32_t> order, at(static_cast<size_t>(cellsABucket));
    std::vector<GroupMember> members;
    std::vector<uint32_t> cells;
    for (int32_t b = t; b < buckets; b += threads) {
      const int32_t begin = bucketStart[b], end = bucketStart[b + 1];
      if (end - begin < 2) continue;
      order.assign(groups.order.begin() + begin, groups.order.begin() + end);
      members.assign(groups.members.begin() + begin, groups.members.begin() + end);
      cells.assign(cellOf.get() + begin, cellOf.get() + end);
      std::fill(at.begin(), at.end(), 0);
      for (const uint32_t cell : cells) ++at[cell];
      shadow_build::PlaceCountsByThread(at.data(), cellsABucket, 1);
      for (size_t j = 0; j < cells.size(); ++j) {
        const int32_t to = begin + at[cells[j]]++;
        groups.order[to] = order[j];
        groups.members[to] = members[j];
      }
    }
  });

  const int32_t groupCount = (count + kGroupSpheres - 1) / kGroupSpheres;
  const int32_t quadCount = (groupCount + 3) / 4;
  groups.quads.resize(static_cast<size_t>(quadCount));
  RunParallel(threads, [&](int32_t t) {
    for (int32_t q = PartBegin(t, threads, quadCount); q < PartBegin(t + 1, threads, quadCount);
         ++q) {
      GroupQuad& quad = groups.quads[q];
      for (int k = 0; k < 4; ++k) {
        const int32_t first = (4 * q + k) * kGroupSpheres;
        const int32_t n = std::max(std::min(kGroupSpheres, count - first), 0);
        quad.first[k] = first;
        quad.count[k] = n > 0 ? n : -1;
        if (n > 0) {
          shadow_build::BallsBound(groups.members.data() + first, n, quad, k);
        } else {
          for (int a = 0; a < 3; ++a) {
            quad.box[0][a][k] = INFINITY;
            quad.box[1][a][k] = -INFINITY;
          }
        }
      }
    }
  });
  const int32_t quadGroupCount = (quadCount + 4 * kQuadsALane - 1) / (4 * kQuadsALane);
  groups.quadGroups.resize(static_cast<size_t>(quadGroupCount));
  for (int32_t s = 0; s < quadGroupCount; ++s) {
    GroupQuad& node = groups.quadGroups[s];
    for (int k = 0; k < 4; ++k) {
      const int32_t first = (4 * s + k) * kQuadsALane;
      const int32_t n = std::max(std::min(kQuadsALane, quadCount - first), 0);
      node.first[k] = first;
      node.count[k] = n > 0 ? n : -1;
      for (int a = 0; a < 3; ++a) {
        float lo = INFINITY, hi = -INFINITY;
        for (int32_t q = first; q < first + n; ++q) {
          for (int lane = 0; lane < 4; ++lane) {
            lo = std::min(lo, groups.quads[q].box[0][a][lane]);
            hi = std::max(hi, groups.quads[q].box[1][a][lane]);
          }
        }
        node.box[0][a][k] = lo;
        node.box[1][a][k] = hi;
      }
    }
  }
  groups.listVersion = spheres.version;
}
