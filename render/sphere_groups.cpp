#include "render/sphere_groups.h"

#include <algorithm>
#include <cmath>

#include "base/parallel.h"
#include "packing/sphere_list.h"
#include "render/shadow_bins.h"

namespace {

int32_t PartBegin(int32_t part, int32_t parts, int32_t count) {
  return static_cast<int32_t>(int64_t{part} * count / parts);
}

// The Morton code of the cell of a centre, `bits` bits an axis over [-1, 1]; coordinates
// outside it, and NaN, land in the cells at its ends.
uint32_t CellCode(const float* centre, int bits) {
  const float cells = static_cast<float>(1 << bits);
  uint32_t code = 0;
  for (int a = 0; a < 3; ++a) {
    const float q = (centre[a] + 1.0f) * 0.5f * cells;
    const uint32_t cell = q >= 0 ? static_cast<uint32_t>(std::min(q, cells - 1)) : 0;
    code |= shadow_build::SpreadToMorton(cell) << a;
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
  const int32_t cells = 1 << (3 * bits);
  groups.listVersion = 0;
  groups.order.resize(static_cast<size_t>(count));
  groups.members.resize(static_cast<size_t>(count));

  // A stable counting sort by cell: each thread counts its part of the list, then places it
  // after the parts before it.
  std::vector<uint32_t> codes(static_cast<size_t>(count));
  std::vector<int32_t> next(static_cast<size_t>(threads) * cells, 0);
  RunParallel(threads, [&](int32_t t) {
    int32_t* histogram = &next[static_cast<size_t>(t) * cells];
    for (int32_t i = PartBegin(t, threads, count); i < PartBegin(t + 1, threads, count); ++i) {
      codes[i] = CellCode(&spheres.centres[3 * int64_t{i}], bits);
      ++histogram[codes[i]];
    }
  });
  shadow_build::PlaceCountsByThread(next.data(), cells, threads);
  RunParallel(threads, [&](int32_t t) {
    int32_t* at = &next[static_cast<size_t>(t) * cells];
    for (int32_t i = PartBegin(t, threads, count); i < PartBegin(t + 1, threads, count); ++i) {
      groups.order[at[codes[i]]++] = i + 1;
    }
  });

  const int32_t groupCount = (count + kGroupSpheres - 1) / kGroupSpheres;
  const int32_t quadCount = (groupCount + 3) / 4;
  groups.quads.resize(static_cast<size_t>(quadCount));
  RunParallel(threads, [&](int32_t t) {
    shadow_build::Member members[kGroupSpheres];
    for (int32_t q = PartBegin(t, threads, quadCount); q < PartBegin(t + 1, threads, quadCount);
         ++q) {
      ShadowIndex::Node& quad = groups.quads[q];
      for (int k = 0; k < 4; ++k) {
        const int32_t first = (4 * q + k) * kGroupSpheres;
        const int32_t n = std::max(std::min(kGroupSpheres, count - first), 0);
        quad.first[k] = first;
        quad.count[k] = n > 0 ? n : -1;
        for (int32_t m = 0; m < n; ++m) {
          const int32_t sphere = groups.order[first + m] - 1;
          GroupMember& member = groups.members[first + m];
          std::copy_n(&spheres.centres[3 * int64_t{sphere}], 3, member.centre);
          member.radius = spheres.viewSpheres[sphere].radius;
          std::copy_n(member.centre, 3, members[m].centre);
          members[m].radius = member.radius;
          members[m].sphere = sphere;
        }
        if (n > 0) {
          shadow_build::LeafBound(members, n, quad, k);
        } else {
          for (int a = 0; a < 3; ++a) {
            quad.box[0][a][k] = INFINITY;
            quad.box[1][a][k] = -INFINITY;
          }
        }
      }
    }
  });
  groups.listVersion = spheres.version;
}
