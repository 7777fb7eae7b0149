#pragma once
// Shadow rays of "Phong+Shadow": from the sphere surface point of a sample toward a light, does
// any other sphere block the way? View coordinates are (x, y, depth), depth growing away from
// the viewer, so a light direction (L.x, L.y, L.z) runs along (L.x, L.y, -L.z).

#include <cstdint>

#include "packing/view_sphere.h"
#include "render/shadow_index.h"
#include "render/shadow_turn.h"
#include "render/view_transform.h"

// What a shadow ray reads besides the light: every sphere's view record, and the view units per
// image pixel (2 x (-eyeDepth) / projScale, the same at every depth).
struct ShadowCandidates;

struct ShadowScene {
  const ViewSphere* spheres = nullptr;
  int32_t sphereCount = 0;
  float unitsPerPixel = 0;
  const ShadowIndex* index = nullptr;  // when set, rays search this packing's hierarchy
  // With an index: the calling band's candidate lists, which let most rays skip the search.
  ShadowCandidates* candidates = nullptr;
  // How the view records were turned from the packing: the hierarchy lies in packing
  // coordinates.
  ShadowTurn turn;
  // With the packing's centres and the rotation that turned the records (where single precision
  // is computed as such), the spheres a ray tests are turned from their centres to the bit of
  // their records, and of the records only the radii and the ray's own sphere are read: the
  // others need not hold the view.
  const float* centres = nullptr;
  ViewRotation rotation{};
  // The walk of the hierarchy tests a node's eight boxes in one step: for processors with AVX2
  // only. Either way the answers are the same.
  bool eightBoxesAtOnce = false;
};

// Sphere t's position and radius as its view record holds them (the rest left out).
inline ViewSphere ShadowSphere(const ShadowScene& scene, int32_t t) {
  const ViewSphere& record = scene.spheres[t];
  ViewSphere s;
  s.radius = record.radius;
  if (kSinglePrecisionTurns && scene.centres != nullptr) {
    RotateSphere(&scene.centres[3 * int64_t{t}], scene.rotation, s);
  } else {
    s.viewX = record.viewX;
    s.viewY = record.viewY;
    s.viewDepth = record.viewDepth;
  }
  return s;
}

// Whether rays may turn the members of `index` to the bit of their view records: they are
// placed, and single precision is computed as such.
inline bool MembersTurnToTheRecords(const ShadowIndex& index) {
  return kSinglePrecisionTurns && index.membersPlaced;
}

// Whether rays through `index` turn its placed members by the scene's rotation, rather than
// read the members' view records.
inline bool RaysTurnMembers(const ShadowScene& scene, const ShadowIndex& index) {
  return MembersTurnToTheRecords(index) && scene.centres != nullptr;
}

inline float ShadowUnitsPerPixel(float eyeDepth, float projScale) {
  return 2 * (-eyeDepth) / projScale;
}

// A ray leaving surface point (x, y, depth) toward light direction `light`.
struct ShadowRay {
  float x, y, depth;
  const float* light;
};

// The ray leaving sphere S at the sample offset (dx, dy) from its projected centre, with normal
// height nz, all in image pixels.
inline ShadowRay ShadowRayFrom(const ShadowScene& scene, const ViewSphere& s, float dx, float dy,
                               float nz, const float light[3]) {
  const float u = scene.unitsPerPixel;
  return ShadowRay{s.viewX + dx * u, s.viewY + dy * u, s.viewDepth - nz * u, light};
}

// Whether the ray passes strictly inside sphere T (a ray that grazes it is not blocked). The
// cheap rejections come first: the depth comparison, the side of the ray, then each squared
// component in turn. A negative radius rejects by its sign in the depth test and by its square
// afterwards.
inline bool SphereBlocksRay(const ViewSphere& t, const ShadowRay& ray) {
  const float r = t.radius;
  const float a = t.viewDepth - ray.depth;
  if (a > r) return false;  // wholly beyond the surface point
  const float* l = ray.light;
  const float along = (t.viewX - ray.x) * l[0] + (t.viewY - ray.y) * l[1] - a * l[2];
  if (along <= 0) return false;  // behind the ray's start (or the light is switched off)
  const float r2 = r * r;
  const float ex = t.viewX - ray.x - along * l[0];
  const float ex2 = ex * ex;
  if (ex2 > r2) return false;
  const float ey = t.viewY - ray.y - along * l[1];
  const float exy2 = ex2 + ey * ey;
  if (exy2 > r2) return false;
  const float ez = a + along * l[2];
  return exy2 + ez * ez < r2;
}

// True when the ray from the surface point of sphere `sphere` seen at (dx, dy), normal height nz,
// toward `light` passes inside any other sphere of the scene (culled and off-screen ones
// included). Searches the scene's index when it has one; both searches give the same answer.
// With the band's candidate lists, the sphere that last blocked a ray toward the same light is
// tried first: neighbouring samples mostly lie in the same shadow.
bool ShadowBlocked(const ShadowScene& scene, int32_t sphere, float dx, float dy, float nz,
                   const float light[3]);

// The plain search: every sphere in list order. The reference the indexed search is held to.
bool ShadowBlockedBruteForce(const ShadowScene& scene, int32_t sphere, float dx, float dy,
                             float nz, const float light[3]);

// The indexed search over `index`, which must have been built from the scene's spheres before
// they were turned by scene.turn.
// When it finds the ray blocked and `blocker` is given, stores there a sphere that blocks it.
bool ShadowBlockedIndexed(const ShadowScene& scene, const ShadowIndex& index, int32_t sphere,
                          float dx, float dy, float nz, const float light[3],
                          int32_t* blocker = nullptr);

inline constexpr int kShadowRaysTogether = 8;

// Whether this build walks rays together at all (with AVX2); else they walk one by one.
bool ShadowIndexedRaysWalkTogether();

// ShadowBlockedIndexed for `count` (1 to kShadowRaysTogether) rays toward the same light at once:
// bit i of the result tells whether ray i, from sphere spheres[i] at (dx[i], dy[i]) with normal
// height nz[i], is blocked, and blockers[i] (when given) then holds a sphere that blocks it.
int ShadowBlockedIndexedTogether(const ShadowScene& scene, const ShadowIndex& index, int count,
                                 const int32_t* spheres, const float* dx, const float* dy,
                                 const float* nz, const float light[3],
                                 int32_t* blockers = nullptr);

// The first of `count` spheres listed in `numbers` other than `self` that blocks the ray, or -1.
int32_t FirstBlocker(const ShadowScene& scene, const int32_t* numbers, int32_t count,
                     const ShadowRay& ray, int32_t self);
