/*
 * Writes the sphere list to a C stream row by row and stops at the first failed write, so a false
 * result can leave a partial table behind.
 */
#include "packing/sphere_table.h"

#include "packing/sphere_list.h"

bool WriteSphereTable(std::FILE* file, const SphereList& spheres) {
  if (std::fputs("index,x,y,z,radius,generation,lineage\n", file) < 0) return false;
  for (int32_t i = 0; i < spheres.sphereCount; ++i) {
    const float* c = &spheres.centres[3 * i];
    if (std::fprintf(file, "%d,%.9g,%.9g,%.9g,%.9g,%d,%d\n", i, c[0], c[1], c[2],
                     spheres.viewSpheres[i].radius, GetGeneration(spheres, i),
                     spheres.lineageCodes[i]) < 0) {
      return false;
    }
  }
  return true;
}
