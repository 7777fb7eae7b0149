/*
 * Brings up to date just the view records that the notes name, once per view. PrepareTurnedRecords
 * must run first: it sizes the bit set and stores the rotation and projection that
 * TurnNotedRecords then applies. The bits outlast a call, so a later call for the same view turns
 * only newly noted spheres.
 */
#include "render/shown_records.h"

#include <algorithm>
#include <cstring>

#include "base/parallel.h"
#include "packing/sphere_list.h"
#include "render/view_transform.h"

namespace {

// Records turned at a time: they lie scattered over the list, and their centres and records are
// asked for a stretch ahead.
constexpr int32_t kBatch = 512;
constexpr int32_t kAhead = 16;

bool SameProjection(const Projection& a, const Projection& b) {
  return a.scale == b.scale && a.fogCull == b.fogCull && a.fogLimit == b.fogLimit &&
         a.depthOffset == b.depthOffset && a.smallestRadius == b.smallestRadius;
}

}  // namespace

void PrepareTurnedRecords(TurnedRecords& turned, const SphereList& spheres,
                          const ViewRotation& rotation, const Projection& projection) {
  const auto words = static_cast<size_t>((int64_t{spheres.sphereCount} + 63) / 64);
  // The rotation is compared byte by byte, so even 0 against -0 counts as a new view.
  if (turned.listVersion == spheres.version && turned.turn != 0 &&
      turned.turn == spheres.partialTurn && turned.bits.size() == words &&
      std::memcmp(&turned.rotation, &rotation, sizeof rotation) == 0 &&
      SameProjection(turned.projection, projection)) {
    return;
  }
  // Cleared before the assign, which may throw, so that a failure cannot leave an old version
  // beside changed bits.
  turned.listVersion = 0;
  turned.turn = 0;
  turned.bits.assign(words, 0);
  turned.listVersion = spheres.version;
  turned.rotation = rotation;
  turned.projection = projection;
}

void TurnNotedRecords(SphereList& spheres, const ShownSpheres* const* notes, int32_t noteCount,
                      TurnedRecords& turned, int32_t threadCount) {
  const auto words = static_cast<int64_t>(turned.bits.size());
  spheres.partialTurn = turned.turn = NewSphereListVersion();
  const Projection projection = turned.projection;
  const ViewRotation rotation = turned.rotation;
  uint64_t* const done = turned.bits.data();
  // One thread per 4096 words, or 262144 spheres: a million spheres make 15625 words and get at
  // most 3 threads.
  const int32_t threads =
      static_cast<int32_t>(std::clamp<int64_t>(words / 4096, 1, std::max(threadCount, 1)));
  RunParallel(threads, [&](int32_t t) {
    int32_t batch[kBatch];
    int32_t size = 0;
    auto ask = [&](int32_t sphere) {
      __builtin_prefetch(&spheres.centres[3 * int64_t{sphere}]);
      __builtin_prefetch(&spheres.viewSpheres[sphere], 1);
    };
    auto turnBatch = [&] {
      for (int32_t i = 0; i < std::min(size, kAhead); ++i) ask(batch[i]);
      for (int32_t i = 0; i < size; ++i) {
        if (i + kAhead < size) ask(batch[i + kAhead]);
        ViewSphere& sphere = spheres.viewSpheres[batch[i]];
        RotateSphere(&spheres.centres[3 * int64_t{batch[i]}], rotation, sphere);
        ProjectSphere(sphere, projection);
      }
      size = 0;
    };
    // Threads split the list at whole words, so no two write the same word of `done` or the same
    // record.
    const int64_t end = words * (t + 1) / threads;
    for (int64_t word = words * t / threads; word < end; ++word) {
      uint64_t bits = 0;
      for (int32_t n = 0; n < noteCount; ++n) {
        if (static_cast<int64_t>(notes[n]->bits.size()) > word) bits |= notes[n]->bits[word];
      }
      bits &= ~done[word];
      if (bits == 0) continue;
      done[word] |= bits;
      for (; bits != 0; bits &= bits - 1) {
        // Bit 5 of word 2 gives index 133, which is sphere 134.
        batch[size++] = static_cast<int32_t>(word * 64 + __builtin_ctzll(bits));
        if (size == kBatch) turnBatch();
      }
    }
    // The last, partly filled batch is already marked in `done`, so it must be turned before the
    // thread ends.
    turnBatch();
  });
}
