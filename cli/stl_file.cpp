/*
 * Writes a triangle mesh as binary STL, 84 bytes of header and count followed by 50 bytes a
 * triangle, so two triangles make 184 bytes. Normals are computed here from the corners, and the
 * first short write ends the job with false.
 */
#include "cli/stl_file.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// STL is little-endian: the values are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little);

void PutFloat(unsigned char*& out, float value) {
  std::memcpy(out, &value, 4);
  out += 4;
}

}  // namespace

bool WriteBinaryStl(std::FILE* file, const TriangleMesh& mesh) {
  unsigned char header[84] = {};
  // The limit of 80 keeps the text clear of the count at offset 80; the rest of the header stays
  // zero.
  std::snprintf(reinterpret_cast<char*>(header), 80, "Sferion packing, binary STL, mm");
  const auto count = static_cast<uint32_t>(mesh.triangles.size() / 3);
  std::memcpy(header + 80, &count, 4);
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header) return false;

  unsigned char record[50];
  for (uint32_t t = 0; t < count; ++t) {
    const float* corner[3];
    for (int k = 0; k < 3; ++k) corner[k] = &mesh.vertices[3 * mesh.triangles[3 * t + k]];
    const float u[3] = {corner[1][0] - corner[0][0], corner[1][1] - corner[0][1],
                        corner[1][2] - corner[0][2]};
    const float v[3] = {corner[2][0] - corner[0][0], corner[2][1] - corner[0][1],
                        corner[2][2] - corner[0][2]};
    // The cross product of two edges points outwards when the corners run counter-clockwise seen
    // from outside.
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle without area has no direction, so it gets a zero normal instead of a division by
    // zero.
    for (float& c : n) c = length > 0 ? c / length : 0;
    unsigned char* out = record;
    for (float c : n) PutFloat(out, c);
    for (int k = 0; k < 3; ++k) {
      for (int a = 0; a < 3; ++a) PutFloat(out, corner[k][a]);
    }
    out[0] = out[1] = 0;
    if (std::fwrite(record, 1, sizeof record, file) != sizeof record) return false;
  }
  return true;
}
