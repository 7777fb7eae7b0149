// The printable surface: closed and manifold (every edge shared by exactly two triangles, in
// opposite directions), one shell, the volume of the grown spheres' union as an independent
// Monte Carlo count finds it, and a binary STL that reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "cli/print_model.h"
#include "cli/stl_file.h"
#include "cli/union_mesh.h"
#include "packing/removal.h"
#include "tests/support/packing_run.h"

namespace {

// Both edge counters at zero mean a closed surface whose triangles all turn the same way round.
struct MeshShape {
  int64_t edgesNotShared = 0;      // undirected edges without exactly two triangles
  int64_t edgesSameDirection = 0;  // directed edges used twice: a flipped neighbour
  // Groups of triangles joined through shared edges; touching at a single vertex does not join two
  // groups.
  int32_t shells = 0;
  // Signed: positive when the triangles face out, negative when they face in.
  double volume = 0;
};

// Root of i's group in a union-find forest, where a root is its own parent. Each step also points
// i at its grandparent, which shortens later walks, so even a lookup writes to the vector.
int32_t Find(std::vector<int32_t>& parent, int32_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// Gathers triangles under their undirected edges, then merges the triangles of each edge into
// groups to count shells. Corners are matched by vertex index, not position, so two vertices at
// the same place would leave their edges open.
MeshShape ShapeOf(const TriangleMesh& mesh) {
  MeshShape shape;
  const auto count = static_cast<int32_t>(mesh.triangles.size() / 3);
  std::map<std::pair<uint32_t, uint32_t>, std::vector<int32_t>> edges;
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (int32_t t = 0; t < count; ++t) {
    for (int k = 0; k < 3; ++k) {
      // The remainder closes the loop: k = 2 pairs corner 2 with corner 0.
      const uint32_t a = mesh.triangles[3 * t + k], b = mesh.triangles[3 * t + (k + 1) % 3];
      edges[{std::min(a, b), std::max(a, b)}].push_back(t);
      // Testing for exactly 2 counts a repeated directed edge once, even if a third triangle uses
      // it too.
      if (++directed[{a, b}] == 2) ++shape.edgesSameDirection;
    }
  }
  std::vector<int32_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0);
  for (const auto& [edge, triangles] : edges) {
    if (triangles.size() != 2) ++shape.edgesNotShared;
    // Joining each triangle to the edge's first one also works for edges with one triangle or with
    // more than two.
    for (int32_t t : triangles) parent[Find(parent, t)] = Find(parent, triangles[0]);
  }
  // Each group has exactly one root, so counting roots counts shells.
  for (int32_t t = 0; t < count; ++t) shape.shells += Find(parent, t) == t;

  for (int32_t t = 0; t < count; ++t) {
    const float* p[3];
    for (int k = 0; k < 3; ++k) p[k] = &mesh.vertices[3 * mesh.triangles[3 * t + k]];
    // A sixth of the determinant of the corners is the signed volume of the tetrahedron from the
    // origin to this triangle; corners (1,0,0), (0,1,0), (0,0,1) give 1/6. Over a closed surface
    // the parts outside cancel. The casts widen to double before multiplying.
    shape.volume += (p[0][0] * (double{p[1][1]} * p[2][2] - double{p[1][2]} * p[2][1]) -
                     p[0][1] * (double{p[1][0]} * p[2][2] - double{p[1][2]} * p[2][0]) +
                     p[0][2] * (double{p[1][0]} * p[2][1] - double{p[1][1]} * p[2][0])) /
                    6;
  }
  return shape;
}

// The union's volume above z = 0 by sampling its bounding box: each point counts when some
// sphere holds it.
double MonteCarloVolume(const PrintModel& model, int32_t samples) {
  // The fixed seed keeps the estimate the same from run to run.
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> unit(0, 1);
  int64_t inside = 0;
  for (int32_t i = 0; i < samples; ++i) {
    const double x = unit(random) * model.extent[0], y = unit(random) * model.extent[1],
                 z = unit(random) * model.extent[2];
    for (const PrintSphere& s : model.spheres) {
      const double dx = x - s.x, dy = y - s.y, dz = z - s.z;
      if (dx * dx + dy * dy + dz * dz < s.radius * s.radius) {
        ++inside;
        // A point inside several overlapping spheres must count once, or this would no longer
        // measure their union.
        break;
      }
    }
  }
  return model.extent[0] * model.extent[1] * model.extent[2] * inside / samples;
}

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed build is recorded and
// the mesh is returned regardless.
TriangleMesh MeshOf(const PrintModel& model) {
  TriangleMesh mesh;
  std::string error;
  EXPECT_TRUE(BuildUnionMesh(
      model, mesh, [](const std::string&) {}, error))
      << error;
  return mesh;
}

}  // namespace

TEST(UnionMesh, WholePackingIsOneClosedManifoldShell) {
  std::string reason;
  ASSERT_TRUE(UnionMeshAvailable(reason)) << reason;
  PackingRun run;
  ASSERT_EQ(299, run.RunGenerations(4));
  MeshOptions options;
  options.minRadius = 0.02;
  const PrintModel model = BuildPrintModel(run.spheres, options, std::nullopt);
  ASSERT_FALSE(model.cut);
  EXPECT_NEAR(100.0, *std::max_element(model.extent, model.extent + 3), 1e-9);
  const TriangleMesh mesh = MeshOf(model);
  const MeshShape shape = ShapeOf(mesh);
  EXPECT_EQ(0, shape.edgesNotShared);
  EXPECT_EQ(0, shape.edgesSameDirection);
  EXPECT_EQ(1, shape.shells);
  const double expected = MonteCarloVolume(model, 400000);
  // With half the points inside, 400000 samples have a standard error of about 0.16 %, so nearly
  // all of the 3 % is left for the voxel surface.
  EXPECT_NEAR(expected, shape.volume, 0.03 * expected);

  // The lowest point lies on the bed.
  float lowest = mesh.vertices[2];
  for (size_t i = 2; i < mesh.vertices.size(); i += 3) lowest = std::min(lowest, mesh.vertices[i]);
  EXPECT_NEAR(0.0, lowest, model.voxel);
}

TEST(UnionMesh, CutHalfHasAFlatFaceOnTheBed) {
  PackingRun run;
  run.RunGenerations(4);
  // The spheres are removed first, then the same height is passed to BuildPrintModel, which marks
  // the model as cut.
  RemoveAboveZ(run.spheres, 0.0f);
  MeshOptions options;
  options.minRadius = 0.02;
  options.printSize = 60;
  const PrintModel model = BuildPrintModel(run.spheres, options, 0.0f);
  ASSERT_TRUE(model.cut);
  const TriangleMesh mesh = MeshOf(model);
  const MeshShape shape = ShapeOf(mesh);
  EXPECT_EQ(0, shape.edgesNotShared);
  EXPECT_EQ(0, shape.edgesSameDirection);
  EXPECT_EQ(1, shape.shells);
  const double expected = MonteCarloVolume(model, 400000);
  EXPECT_NEAR(expected, shape.volume, 0.03 * expected);

  // Nothing below the bed, and a face on it: many vertices at z = 0.
  int64_t onBed = 0;
  for (size_t i = 2; i < mesh.vertices.size(); i += 3) {
    EXPECT_GE(mesh.vertices[i], -0.01 * model.voxel);
    onBed += std::fabs(mesh.vertices[i]) < 0.01 * model.voxel;
  }
  EXPECT_GT(onBed, 100);
}

TEST(UnionMesh, SmallerSpheresAreLeftOut) {
  PackingRun run;
  run.RunGenerations(4);
  MeshOptions options;
  options.minRadius = 0.1;
  const PrintModel model = BuildPrintModel(run.spheres, options, std::nullopt);
  int32_t kept = 0;
  for (int32_t i = 0; i < run.spheres.sphereCount; ++i)
    kept += run.spheres.viewSpheres[i].radius >= 0.1f;
  EXPECT_EQ(kept, static_cast<int32_t>(model.spheres.size()));
  // The voxel follows the smallest kept sphere, grown by the overlap.
  double smallest = 1e9;
  for (const PrintSphere& s : model.spheres) smallest = std::min(smallest, s.radius);
  EXPECT_NEAR(smallest / kVoxelsPerSmallestRadius, model.voxel, 1e-12);
  // No sphere of this packing is expected to reach 0.9, and the result is then an empty model.
  options.minRadius = 0.9;
  EXPECT_TRUE(BuildPrintModel(run.spheres, options, std::nullopt).spheres.empty());
}

TEST(StlFile, ReadsBack) {
  TriangleMesh mesh;
  mesh.vertices = {0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10};
  // Each face runs counterclockwise seen from outside, so the right-hand rule gives outward
  // normals.
  mesh.triangles = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(WriteBinaryStl(file, mesh));
  // An 80-byte header, a 4-byte count and 50 bytes a triangle make 284. The spare byte lets fread
  // return 285 if the file is too long.
  std::vector<unsigned char> bytes(84 + 4 * 50 + 1);
  std::rewind(file);
  ASSERT_EQ(84u + 4 * 50, std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  uint32_t count = 0;
  std::memcpy(&count, &bytes[80], 4);
  EXPECT_EQ(4u, count);
  for (uint32_t t = 0; t < count; ++t) {
    // The normal, then three corners: 48 of the record's 50 bytes.
    float values[12];
    std::memcpy(values, &bytes[84 + 50 * t], sizeof values);
    for (int k = 0; k < 3; ++k) {
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(mesh.vertices[3 * mesh.triangles[3 * t + k] + a], values[3 + 3 * k + a]);
      }
    }
    // Unit normals pointing out of the tetrahedron: away from its inner point (2.5, 2.5, 2.5).
    const float* n = values;
    EXPECT_NEAR(1.0, std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-6) << t;
    const float* c = values + 3;
    // On the sloped face, corner (10, 0, 0) gives (7.5 - 2.5 - 2.5) / sqrt(3), about 1.44; a
    // flipped normal would give the negative.
    EXPECT_GT(n[0] * (c[0] - 2.5f) + n[1] * (c[1] - 2.5f) + n[2] * (c[2] - 2.5f), 0) << t;
  }
}
