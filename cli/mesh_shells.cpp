/*
 * Sorts a mesh's triangles into connected shells with a union-find over shared edges, and tells
 * inward-facing shells by the sign of their volume. FindShells does this for both public
 * functions: SummariseShells adds up its volumes, while DropEnclosedCavities uses its labels to
 * compact the triangle list in place.
 */
#include "cli/mesh_shells.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace {

// Follows parents to the shell's root and shortens the path on the way, which is why parent is not
// const.
int32_t Root(std::vector<int32_t>& parent, int32_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// Six times the signed volume of the tetrahedron from the origin to triangle t.
double TriangleVolume6(const TriangleMesh& mesh, size_t t) {
  const float* a = &mesh.vertices[3 * mesh.triangles[3 * t]];
  const float* b = &mesh.vertices[3 * mesh.triangles[3 * t + 1]];
  const float* c = &mesh.vertices[3 * mesh.triangles[3 * t + 2]];
  return a[0] * (double{b[1]} * c[2] - double{b[2]} * c[1]) -
         a[1] * (double{b[0]} * c[2] - double{b[2]} * c[0]) +
         a[2] * (double{b[0]} * c[1] - double{b[1]} * c[0]);
}

// The shell of every triangle (a representative triangle index), and each shell's volume.
struct Shells {
  std::vector<int32_t> of;
  std::unordered_map<int32_t, double> volume;
};

Shells FindShells(const TriangleMesh& mesh) {
  const auto count = static_cast<int32_t>(mesh.triangles.size() / 3);
  std::vector<int32_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0);
  // The first triangle met on each undirected edge; the next one joins its shell.
  std::unordered_map<uint64_t, int32_t> firstOnEdge;
  firstOnEdge.reserve(mesh.triangles.size());
  for (int32_t t = 0; t < count; ++t) {
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = mesh.triangles[3 * t + k], b = mesh.triangles[3 * t + (k + 1) % 3];
      // The smaller index goes in the high half, so an edge walked 5 to 2 by one triangle and 2 to
      // 5 by its neighbour gives one key.
      const uint64_t key = (uint64_t{std::min(a, b)} << 32) | std::max(a, b);
      const auto [it, added] = firstOnEdge.try_emplace(key, t);
      if (!added) parent[Root(parent, t)] = Root(parent, it->second);
    }
  }
  Shells shells;
  shells.of.resize(count);
  // Roots are final only after every edge has been joined, so labels and volumes need this second
  // pass.
  for (int32_t t = 0; t < count; ++t) {
    shells.of[t] = Root(parent, t);
    shells.volume[shells.of[t]] += TriangleVolume6(mesh, t) / 6;
  }
  return shells;
}

}  // namespace

ShellSummary SummariseShells(const TriangleMesh& mesh) {
  ShellSummary summary;
  // Binding to the member keeps the whole temporary Shells alive for the loop.
  for (const auto& [shell, volume] : FindShells(mesh).volume) {
    ++(volume < 0 ? summary.cavities : summary.shells);
    summary.volume += volume;
  }
  return summary;
}

int32_t DropEnclosedCavities(TriangleMesh& mesh) {
  const Shells shells = FindShells(mesh);
  size_t kept = 0;
  for (size_t t = 0; t < shells.of.size(); ++t) {
    // The labels follow the old triangle numbers, as t does; kept never runs ahead of t, so no
    // unread triangle is overwritten. A volume of exactly zero is kept.
    if (shells.volume.at(shells.of[t]) < 0) continue;
    std::copy_n(&mesh.triangles[3 * t], 3, &mesh.triangles[3 * kept]);
    ++kept;
  }
  mesh.triangles.resize(3 * kept);
  int32_t dropped = 0;
  for (const auto& [shell, volume] : shells.volume) dropped += volume < 0;
  return dropped;
}
