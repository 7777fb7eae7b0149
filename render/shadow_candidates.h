#pragma once
// The shadow rays of one sphere toward one light all start on the sphere's lit half and run
// parallel: they stay inside the half-cylinder of the sphere's radius that begins at the
// sphere's centre and runs toward the light. Only spheres reaching into that half-cylinder can
// block any of them. A shading band collects those candidates once per sphere and light, from
// the hierarchy, and tests each ray against them alone: one packet or two instead of a walk
// through the tree. Where more than kMaxShadowCandidates reach in, or the sphere's disc is too
// small to send many rays, the rays search the hierarchy as before.
//
// The half-cylinder is widened by a margin far above the rounding of the per-sphere test and of
// the rotation (the hierarchy's bounding spheres lie in packing coordinates), and
// a ray that does not start inside it (a caller's sample off the sphere or on its unlit half)
// searches the hierarchy: the answers are those of the plain search.

#include <cstdint>
#include <vector>

#include "render/shadow.h"
#include "render/shadow_index.h"
#include "render/shadow_packet.h"

inline constexpr int32_t kMaxShadowCandidates = 64;
// Collecting a list costs about as much as some dozens of rays through the hierarchy: smaller
// discs send too few rays toward a light to repay it.
inline constexpr float kMinListedShadowRadius = 6;

// Whether the rays of sphere `sphere` go through candidate lists at all.
inline bool ShadowCandidatesListed(const ShadowScene& scene, int32_t sphere) {
  return scene.spheres[sphere].screenRadius >= kMinListedShadowRadius;
}

// One band's candidates, kept for the spheres and lights it met last: memory of the band alone,
// so bands never share it.
struct ShadowCandidates {
  struct Entry {
    int32_t sphere = -1;  // -1: empty
    float light[3] = {};
    float reach = 0;      // the half-cylinder's radius
    int32_t first = 0;    // the candidates' packets
    int32_t count = -1;   // -1: too many, search the hierarchy
  };
  std::vector<Entry> entries;                  // by a hash of sphere and light
  std::vector<ShadowPacket> packets;           // the candidates of all entries
  std::vector<int32_t> found;                  // the sphere numbers being collected
  // The sphere that last blocked a ray toward each of the lights met lately, -1 for none.
  static constexpr int kRecentLights = 8;
  const float* recentLight[kRecentLights] = {};
  int32_t recentBlocker[kRecentLights] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int recentNext = 0;
};

// The recent blocker kept for `light` (known by its address: the lights of the settings), a
// slot of its own from now on if it had none.
inline int32_t& RecentBlocker(ShadowCandidates& candidates, const float* light) {
  for (int k = 0; k < ShadowCandidates::kRecentLights; ++k) {
    if (candidates.recentLight[k] == light) return candidates.recentBlocker[k];
  }
  const int k = candidates.recentNext;
  candidates.recentNext = (k + 1) % ShadowCandidates::kRecentLights;
  candidates.recentLight[k] = light;
  candidates.recentBlocker[k] = -1;
  return candidates.recentBlocker[k];
}

// Whether `recent`, the sphere that last blocked a ray toward the same light, blocks this one
// too: neighbouring samples mostly lie in the same shadow.
inline bool RecentBlockerBlocks(const ShadowScene& scene, int32_t recent, int32_t sphere, float dx,
                                float dy, float nz, const float light[3]) {
  return recent >= 0 && recent != sphere && recent < scene.sphereCount &&
         SphereBlocksRay(ShadowSphere(scene, recent),
                         ShadowRayFrom(scene, scene.spheres[sphere], dx, dy, nz, light));
}

// What a sphere's candidate list says of a ray: blocked, clear, or nothing, where the ray must
// search the hierarchy (the list has too many candidates, the ray starts outside its
// half-cylinder, or the sphere has no list).
enum class CandidateAnswer { kBlocked, kClear, kSearch };

// The candidate list's answer for the ray, and in `blocker` the first candidate that blocks it;
// the list is collected first if it is not kept. Arguments as for ShadowBlockedByCandidates.
CandidateAnswer AnswerByCandidates(const ShadowScene& scene, const ShadowIndex& index,
                                   ShadowCandidates& candidates, int32_t sphere, float dx, float dy,
                                   float nz, const float light[3], int32_t* blocker = nullptr);

// ShadowBlocked through `candidates`, which belong to the calling band and to `index`, the
// hierarchy of the scene's spheres. The lists grow on the band's thread: when they cannot,
// std::bad_alloc leaves the band and the shading stage ends the program once it is joined.
bool ShadowBlockedByCandidates(const ShadowScene& scene, const ShadowIndex& index,
                               ShadowCandidates& candidates, int32_t sphere, float dx, float dy,
                               float nz, const float light[3], int32_t* blocker = nullptr);
