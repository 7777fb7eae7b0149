#include "render/shadow_batch.h"

#include "render/shadow_candidates.h"

bool ShadowRaysWalkTogether(const ShadowScene& scene) {
  return scene.index != nullptr && scene.candidates != nullptr && scene.eightBoxesAtOnce &&
         RaysTurnMembers(scene, *scene.index) && ShadowIndexedRaysWalkTogether();
}

namespace {

// The rays toward one light waiting to walk the hierarchy, by their place in the batch.
struct Waiting {
  const float* light = nullptr;
  int count = 0;
  size_t at[kShadowRaysTogether];
};

void Walk(const ShadowScene& scene, ShadowBatch& batch, Waiting& waiting) {
  if (waiting.count == 0) return;
  int32_t spheres[kShadowRaysTogether], blockers[kShadowRaysTogether];
  float dx[kShadowRaysTogether], dy[kShadowRaysTogether], nz[kShadowRaysTogether];
  for (int k = 0; k < waiting.count; ++k) {
    const ShadowBatch::Ray& ray = batch.rays[waiting.at[k]];
    spheres[k] = ray.sphere;
    dx[k] = ray.dx;
    dy[k] = ray.dy;
    nz[k] = ray.nz;
    blockers[k] = -1;
  }
  const int blocked = ShadowBlockedIndexedTogether(scene, *scene.index, waiting.count, spheres, dx,
                                                   dy, nz, waiting.light, blockers);
  int32_t& recent = RecentBlocker(*scene.candidates, waiting.light);
  for (int k = 0; k < waiting.count; ++k) {
    if ((blocked >> k) & 1) {
      batch.blocked[waiting.at[k]] = 1;
      if (blockers[k] >= 0) recent = blockers[k];
    }
  }
  waiting.count = 0;
}

// The rays waiting toward `light`, else an empty slot, else none.
template <size_t kSlots>
Waiting* FindWaiting(Waiting (&waiting)[kSlots], const float* light) {
  for (Waiting& w : waiting) {
    if (w.count > 0 && w.light == light) return &w;
  }
  for (Waiting& w : waiting) {
    if (w.count == 0) return &w;
  }
  return nullptr;
}

}  // namespace

void AnswerShadowBatch(const ShadowScene& scene, ShadowBatch& batch) {
  batch.blocked.assign(batch.rays.size(), 0);
  batch.next = 0;
  batch.mode = ShadowBatch::Mode::kAnswering;
  // Without candidate lists every ray is asked alone; rays that cannot walk together are
  // walked one by one by ShadowBlockedIndexedTogether itself.
  if (scene.index == nullptr || scene.candidates == nullptr) {
    for (size_t i = 0; i < batch.rays.size(); ++i) {
      const ShadowBatch::Ray& ray = batch.rays[i];
      batch.blocked[i] = ShadowBlocked(scene, ray.sphere, ray.dx, ray.dy, ray.nz, ray.light);
    }
    return;
  }
  // The lights of the settings, known by their addresses.
  Waiting waiting[ShadowCandidates::kRecentLights];
  ShadowCandidates& candidates = *scene.candidates;
  for (size_t i = 0; i < batch.rays.size(); ++i) {
    const ShadowBatch::Ray& ray = batch.rays[i];
    // The recent blocker and the candidate lists answer first, as for a ray asked alone.
    int32_t& recent = RecentBlocker(candidates, ray.light);
    if (RecentBlockerBlocks(scene, recent, ray.sphere, ray.dx, ray.dy, ray.nz, ray.light)) {
      batch.blocked[i] = 1;
      continue;
    }
    // A ray its sphere's list cannot answer walks the hierarchy with the others: in a large
    // packing, most lists of large spheres hold too many candidates.
    int32_t blocker = -1;
    const CandidateAnswer answer = AnswerByCandidates(scene, *scene.index, candidates, ray.sphere,
                                                      ray.dx, ray.dy, ray.nz, ray.light, &blocker);
    if (answer != CandidateAnswer::kSearch) {
      batch.blocked[i] = answer == CandidateAnswer::kBlocked ? 1 : 0;
      if (blocker >= 0) recent = blocker;
      continue;
    }
    Waiting* slot = FindWaiting(waiting, ray.light);
    if (slot == nullptr) {  // rays toward more lights than there are slots: make room
      slot = &waiting[0];
      Walk(scene, batch, *slot);
    }
    slot->light = ray.light;
    slot->at[slot->count++] = i;
    if (slot->count == kShadowRaysTogether) Walk(scene, batch, *slot);
  }
  for (Waiting& w : waiting) Walk(scene, batch, w);
}
