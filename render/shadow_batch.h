#pragma once
// The shadow rays of one image row, gathered before the row is shaded and answered together.
// Rays that leave small discs each walk the hierarchy on their own from its root, and most of
// what a walk reads and computes is what the walks of the rays beside it read and compute too:
// up to kShadowRaysTogether of them toward one light walk it at once instead. The row is
// shaded twice with the same noise: the first time only to learn which rays it casts, in what
// order, the second time taking their answers in that order. Neither which rays a sample casts
// nor where they start depends on an answer, so the two passes cast the same rays, and each
// answer is the exact one: the picture is the one that asking ray by ray gives.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/shadow.h"
#include "render/shadow_candidates.h"

struct ShadowBatch {
  enum class Mode : uint8_t {
    kAsking,     // every ray is searched when it is cast
    kGathering,  // rays are noted and taken as unblocked
    kAnswering,  // rays take the answers found for the gathered ones, in order
  };
  struct Ray {
    int32_t sphere;
    float dx, dy, nz;
    const float* light;
  };
  Mode mode = Mode::kAsking;
  // Rays cast from discs too small for candidate lists, in the row gathered or asked: those
  // walk the hierarchy.
  int32_t smallDiscRays = 0;
  std::vector<Ray> rays;
  std::vector<uint8_t> blocked;  // per gathered ray
  size_t next = 0;               // the next answer to take
};

// A row is gathered when the row before it cast at least this many rays from small discs: its
// second shading costs about what that many rays gain by walking together through the
// hierarchy of a small packing, which stays in the cache (through a large one they gain more).
inline constexpr int32_t kRaysWorthGathering = 128;

// Whether rays through the scene's hierarchy gain from being gathered: they can walk it
// together.
bool ShadowRaysWalkTogether(const ShadowScene& scene);

// ShadowBlocked as the batch's mode has it. The lists grow on the calling band's thread: when
// they cannot, std::bad_alloc leaves the band as the candidate lists do.
inline bool BatchedShadowBlocked(ShadowBatch& batch, const ShadowScene& scene, int32_t sphere,
                                 float dx, float dy, float nz, const float light[3]) {
  switch (batch.mode) {
    case ShadowBatch::Mode::kGathering:
      batch.rays.push_back({sphere, dx, dy, nz, light});
      batch.smallDiscRays += ShadowCandidatesListed(scene, sphere) ? 0 : 1;
      return false;
    case ShadowBatch::Mode::kAnswering:
      return batch.next < batch.blocked.size() && batch.blocked[batch.next++] != 0;
    case ShadowBatch::Mode::kAsking:
      batch.smallDiscRays += ShadowCandidatesListed(scene, sphere) ? 0 : 1;
      break;
  }
  return ShadowBlocked(scene, sphere, dx, dy, nz, light);
}

// Finds the answers of the gathered rays: each as ShadowBlocked would find it, except that the
// rays left to walk the hierarchy walk it together, those toward the same light in the order
// they came. Leaves the batch answering from its first ray.
void AnswerShadowBatch(const ShadowScene& scene, ShadowBatch& batch);
