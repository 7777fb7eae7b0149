#include "render/shadow_candidates.h"

#include <bit>
#include <cmath>

namespace {

// Appends spheres numbers[0 .. count - 1] as packets of four, the last one filled up with unused
// lanes.
void AppendPackets(std::vector<ShadowPacket>& packets, const ShadowScene& scene,
                   const int32_t* numbers, int32_t count) {
  for (int32_t start = 0; start < count; start += 4) {
    ShadowPacket packet;
    for (int lane = 0; lane < 4; ++lane) {
      const bool used = start + lane < count;
      const ViewSphere s = used ? ShadowSphere(scene, numbers[start + lane]) : ViewSphere{};
      packet.x[lane] = s.viewX;
      packet.y[lane] = s.viewY;
      packet.depth[lane] = s.viewDepth;
      packet.radius[lane] = used ? s.radius : -INFINITY;
      packet.sphere[lane] = used ? numbers[start + lane] : -1;
    }
    packets.push_back(packet);
  }
}

constexpr int32_t kEntryBits = 10;
// Candidates kept at most before the band starts afresh.
constexpr size_t kMaxPackets = size_t{1} << 15;

// Far above the rounding of the per-sphere test and of the ray's start point.
constexpr double kMarginAbsolute = 1e-4;
constexpr double kMarginRelative = 1e-4;

uint32_t Slot(int32_t sphere, const float light[3]) {
  const uint32_t h = static_cast<uint32_t>(sphere) * 2654435761u ^
                     std::bit_cast<uint32_t>(light[0]) * 40503u ^
                     std::bit_cast<uint32_t>(light[1]) * 9176u ^ std::bit_cast<uint32_t>(light[2]);
  return (h * 2654435761u) >> (32 - kEntryBits);
}

// The half-cylinder of radius `reach` from `centre` along the unit vector `along`, widened by
// `margin`.
struct HalfCylinder {
  double centre[3];
  double along[3];
  double reach;
  double margin;

  // Whether a ball of radius `radius` around p may reach into it.
  bool Reaches(const double p[3], double radius) const {
    const double v[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    const double axial = v[0] * along[0] + v[1] * along[1] + v[2] * along[2];
    if (axial <= -margin - radius) return false;
    const double across2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - axial * axial;
    const double limit = reach + radius + margin;
    return across2 < limit * limit;
  }
};

// The same half-cylinder in packing coordinates.
HalfCylinder ToPacking(const ShadowTurn& turn, const HalfCylinder& view) {
  HalfCylinder packing = view;
  TurnToPacking(turn, view.centre, packing.centre);
  TurnToPacking(turn, view.along, packing.along);
  return packing;
}

// Collects into `found` the spheres (other than `self`) whose balls reach into the cylinder;
// false when there are more than kMaxShadowCandidates. The bounding spheres are met in packing
// coordinates, the spheres themselves in view coordinates, turned from their members' copies
// where the scene turns them.
bool Collect(const ShadowIndex& index, const ShadowScene& scene, const HalfCylinder& cylinder,
             int32_t self, std::vector<int32_t>& found) {
  const HalfCylinder packing = ToPacking(scene.turn, cylinder);
  const bool turnsMembers = RaysTurnMembers(scene, index);
  int32_t stack[(kShadowNodeWidth - 1) * kShadowIndexMaxDepth + 4];
  int32_t depth = 0;
  stack[depth++] = 0;
  while (depth > 0) {
    const ShadowIndex::Node& node = index.nodes[stack[--depth]];
    for (int k = 0; k < kShadowNodeWidth; ++k) {
      if (node.count[k] < 0) continue;
      // The box through its bounding ball: every sphere inside lies within it.
      double middle[3];
      double half2 = 0;
      for (int a = 0; a < 3; ++a) {
        const double lo = node.box[0][a][k], hi = node.box[1][a][k];
        middle[a] = 0.5 * (lo + hi);
        half2 += 0.25 * (hi - lo) * (hi - lo);
      }
      // An infinite box (a sphere with a non-finite part) is always opened.
      if (std::isfinite(half2) && !packing.Reaches(middle, std::sqrt(half2))) continue;
      if (node.count[k] == 0) {
        stack[depth++] = node.first[k];
        continue;
      }
      for (int32_t m = node.first[k]; m < node.first[k] + node.count[k]; ++m) {
        const int32_t sphere = index.order[m];
        if (sphere == self) continue;
        ViewSphere t;
        if (turnsMembers) {
          t.radius = index.members[m].radius;
          RotateSphere(&index.members[m].x, scene.rotation, t);
        } else {
          t = scene.spheres[sphere];
        }
        const double centre[3] = {t.viewX, t.viewY, t.viewDepth};
        if (!cylinder.Reaches(centre, std::fabs(t.radius))) continue;
        if (static_cast<int32_t>(found.size()) == kMaxShadowCandidates) return false;
        found.push_back(sphere);
      }
    }
  }
  return true;
}

const ShadowCandidates::Entry& Lookup(const ShadowScene& scene, const ShadowIndex& index,
                                      ShadowCandidates& candidates, int32_t sphere,
                                      const float light[3]) {
  if (candidates.entries.empty()) candidates.entries.resize(size_t{1} << kEntryBits);
  ShadowCandidates::Entry& entry = candidates.entries[Slot(sphere, light)];
  if (entry.sphere == sphere && entry.light[0] == light[0] && entry.light[1] == light[1] &&
      entry.light[2] == light[2]) {
    return entry;
  }
  if (candidates.packets.size() > kMaxPackets) {
    candidates.packets.clear();
    for (ShadowCandidates::Entry& e : candidates.entries) e.sphere = -1;
  }

  const ViewSphere& s = scene.spheres[sphere];
  HalfCylinder cylinder;
  cylinder.centre[0] = s.viewX;
  cylinder.centre[1] = s.viewY;
  cylinder.centre[2] = s.viewDepth;
  const double direction[3] = {light[0], light[1], -double{light[2]}};
  const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                  direction[2] * direction[2]);
  for (int a = 0; a < 3; ++a) cylinder.along[a] = direction[a] / length;
  const double size = std::fabs(double{s.radius}) + std::fabs(double{s.viewX}) +
                      std::fabs(double{s.viewY}) + std::fabs(double{s.viewDepth});
  cylinder.reach = std::fabs(double{s.radius}) * (1 + kMarginRelative);
  cylinder.margin = kMarginAbsolute + kMarginRelative * size;

  entry.sphere = sphere;
  for (int c = 0; c < 3; ++c) entry.light[c] = light[c];
  entry.reach = static_cast<float>(cylinder.reach);
  entry.first = static_cast<int32_t>(candidates.packets.size());
  entry.count = -1;
  std::vector<int32_t>& found = candidates.found;
  found.clear();
  if (!Collect(index, scene, cylinder, sphere, found)) return entry;

  AppendPackets(candidates.packets, scene, found.data(),
                static_cast<int32_t>(found.size()));
  entry.count = static_cast<int32_t>(candidates.packets.size()) - entry.first;
  return entry;
}

}  // namespace

CandidateAnswer AnswerByCandidates(const ShadowScene& scene, const ShadowIndex& index,
                                   ShadowCandidates& candidates, int32_t sphere, float dx, float dy,
                                   float nz, const float light[3], int32_t* blocker) {
  const bool off = light[0] == 0 && light[1] == 0 && light[2] == 0;
  if (off || index.nodes.empty() || !ShadowCandidatesListed(scene, sphere)) {
    return CandidateAnswer::kSearch;
  }
  const ShadowCandidates::Entry& entry = Lookup(scene, index, candidates, sphere, light);
  // The ray must start inside the half-cylinder: on the lit side and within the sphere's
  // radius of its centre.
  const float u = scene.unitsPerPixel;
  const float offset2 = (dx * dx + dy * dy + nz * nz) * (u * u);
  const bool inside =
      dx * light[0] + dy * light[1] + nz * light[2] >= 0 && offset2 <= entry.reach * entry.reach;
  if (entry.count < 0 || !inside) return CandidateAnswer::kSearch;
  const ShadowRay ray = ShadowRayFrom(scene, scene.spheres[sphere], dx, dy, nz, light);
  const ShadowPacket* packet = candidates.packets.data() + entry.first;
  for (int32_t p = 0; p < entry.count; ++p) {
    if (PacketBlocksRay(packet[p], ray, sphere)) {
      if (blocker) *blocker = FirstBlocker(scene, packet[p].sphere, 4, ray, sphere);
      return CandidateAnswer::kBlocked;
    }
  }
  return CandidateAnswer::kClear;
}

bool ShadowBlockedByCandidates(const ShadowScene& scene, const ShadowIndex& index,
                               ShadowCandidates& candidates, int32_t sphere, float dx, float dy,
                               float nz, const float light[3], int32_t* blocker) {
  switch (AnswerByCandidates(scene, index, candidates, sphere, dx, dy, nz, light, blocker)) {
    case CandidateAnswer::kBlocked:
      return true;
    case CandidateAnswer::kClear:
      return false;
    case CandidateAnswer::kSearch:
      break;
  }
  return ShadowBlockedIndexed(scene, index, sphere, dx, dy, nz, light, blocker);
}
