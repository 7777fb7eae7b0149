// The stand-in for builds without OpenVDB.
#include "cli/union_mesh.h"

namespace {
constexpr char kAbsent[] = "--stl is not available in this build (it was built without OpenVDB)";
}

bool UnionMeshAvailable(std::string& reason) {
  reason = kAbsent;
  return false;
}

// Leaves the mesh untouched and never calls progress; the error is the same text that
// UnionMeshAvailable gives as its reason.
bool BuildUnionMesh(const PrintModel&, TriangleMesh&,
                    const std::function<void(const std::string&)>&, std::string& error) {
  error = kAbsent;
  return false;
}
