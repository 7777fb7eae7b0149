#include "cli/mesh_shells.h"

#include <gtest/gtest.h>

namespace {

// A tetrahedron with corners at `origin` and `origin` + size along each axis, facing out, or in.
void AddTetrahedron(TriangleMesh& mesh, float x, float y, float z, float size, bool outward) {
  const auto first = static_cast<uint32_t>(mesh.vertices.size() / 3);
  mesh.vertices.insert(mesh.vertices.end(),
                       {x, y, z, x + size, y, z, x, y + size, z, x, y, z + size});
  const uint32_t faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  for (const auto& f : faces) {
    mesh.triangles.insert(mesh.triangles.end(), {first + f[0], first + (outward ? f[1] : f[2]),
                                                 first + (outward ? f[2] : f[1])});
  }
}

}  // namespace

TEST(MeshShells, VoidsAreFilledAndPartsKept) {
  TriangleMesh mesh;
  AddTetrahedron(mesh, 0, 0, 0, 6, true);               // the body, 36 mm^3
  AddTetrahedron(mesh, 1, 1, 1, 1.5, false);            // a void inside it
  AddTetrahedron(mesh, 0.5f, 0.5f, 0.5f, 0.3f, false);  // another
  AddTetrahedron(mesh, 20, 0, 0, 3, true);              // a second part, 4.5 mm^3
  const ShellSummary before = SummariseShells(mesh);
  EXPECT_EQ(2, before.shells);
  EXPECT_EQ(2, before.cavities);
  EXPECT_NEAR(36 + 4.5 - 1.5 * 1.5 * 1.5 / 6 - 0.3 * 0.3 * 0.3 / 6, before.volume, 1e-5);

  EXPECT_EQ(2, DropEnclosedCavities(mesh));
  EXPECT_EQ(8u * 3, mesh.triangles.size());
  const ShellSummary after = SummariseShells(mesh);
  EXPECT_EQ(2, after.shells);
  EXPECT_EQ(0, after.cavities);
  EXPECT_NEAR(40.5, after.volume, 1e-5);
  EXPECT_EQ(0, DropEnclosedCavities(mesh));
}
