#include "render/sphere_groups.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/packing_run.h"

// Every sphere lies in exactly one group, whose box holds its ball and whose copy holds its
// centre and radius, and every quad of groups under exactly one box of the level above;
// whatever the thread count, the groups are the same.
TEST(SphereGroups, EverySphereOnceInsideItsGroupsBox) {
  PackingRun run;
  run.RunGenerations(6);
  const SphereList& spheres = run.spheres;
  SphereGroups one;
  BuildSphereGroups(one, spheres, 1);
  SphereGroups three;
  BuildSphereGroups(three, spheres, 3);
  EXPECT_EQ(one.order, three.order);
  EXPECT_EQ(one.listVersion, spheres.version);

  std::vector<int> seen(static_cast<size_t>(spheres.sphereCount), 0);
  int32_t positions = 0;
  for (const GroupQuad& quad : one.quads) {
    for (int k = 0; k < 4; ++k) {
      if (quad.count[k] < 0) continue;
      ASSERT_EQ(quad.first[k], positions);
      ASSERT_LE(quad.count[k], kGroupSpheres);
      for (int32_t at = quad.first[k]; at < quad.first[k] + quad.count[k]; ++at) {
        const int32_t sphere = one.order[at] - 1;
        ASSERT_GE(sphere, 0);
        ASSERT_LT(sphere, spheres.sphereCount);
        ++seen[sphere];
        const GroupMember& member = one.members[at];
        EXPECT_EQ(member.radius, spheres.viewSpheres[sphere].radius);
        for (int a = 0; a < 3; ++a) {
          const float c = spheres.centres[3 * sphere + a];
          EXPECT_EQ(member.centre[a], c);
          EXPECT_LT(quad.box[0][a][k], c - spheres.viewSpheres[sphere].radius);
          EXPECT_GT(quad.box[1][a][k], c + spheres.viewSpheres[sphere].radius);
        }
      }
      positions += quad.count[k];
    }
  }
  EXPECT_EQ(positions, spheres.sphereCount);
  for (int32_t i = 0; i < spheres.sphereCount; ++i) EXPECT_EQ(seen[i], 1) << i;

  // The level above: every quad under exactly one lane, in order, inside that lane's box.
  int32_t quads = 0;
  for (const GroupQuad& above : one.quadGroups) {
    for (int k = 0; k < 4; ++k) {
      if (above.count[k] < 0) continue;
      ASSERT_EQ(above.first[k], quads);
      ASSERT_LE(above.count[k], kQuadsALane);
      for (int32_t q = above.first[k]; q < above.first[k] + above.count[k]; ++q) {
        const GroupQuad& quad = one.quads[q];
        for (int lane = 0; lane < 4; ++lane) {
          if (quad.count[lane] < 0) continue;
          for (int a = 0; a < 3; ++a) {
            EXPECT_LE(above.box[0][a][k], quad.box[0][a][lane]);
            EXPECT_GE(above.box[1][a][k], quad.box[1][a][lane]);
          }
        }
      }
      quads += above.count[k];
    }
  }
  EXPECT_EQ(quads, static_cast<int32_t>(one.quads.size()));
}
