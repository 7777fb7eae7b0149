// Finds the OpenVDB module beside the program, or where the build put it, and calls into it.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "cli/union_mesh.h"

namespace {

using Builder = bool (*)(const PrintModel&, TriangleMesh&,
                         const std::function<void(const std::string&)>&, std::string&);

// The outcome of the one loading attempt. Whether the module can be used is told by build, not by
// an empty reason.
struct Module {
  bool tried = false;
  Builder build = nullptr;
  std::string reason;
};

// The folder of the running program, with a trailing '/'; empty when unknown.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  // readlink does not end the path with a null, so the string is built from the length it
  // returned.
  const std::string exe(path, static_cast<size_t>(length));
  return exe.substr(0, exe.rfind('/') + 1);
}

// The attempt is made once and a failure is remembered, so later calls neither search again nor
// succeed after one. The folder of the program is tried before the build's path, and if both fail
// the reason is that of the second.
Module& LoadedModule() {
  static Module module;
  if (module.tried) return module;
  module.tried = true;
  void* handle = nullptr;
  for (const std::string& path :
       {ProgramFolder() + SFERION_MESH_MODULE_NAME, std::string(SFERION_MESH_MODULE_PATH)}) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) break;
    const char* why = dlerror();
    module.reason = std::string("--stl is not available: ") + (why ? why : path.c_str());
  }
  if (!handle) return module;
  // The name must match the extern "C" function of the module exactly. The handle is never closed,
  // which keeps this pointer valid until the program ends.
  module.build = reinterpret_cast<Builder>(dlsym(handle, "SferionBuildUnionMesh"));
  if (!module.build) module.reason = "--stl is not available: the mesh module is incomplete";
  return module;
}

}  // namespace

bool UnionMeshAvailable(std::string& reason) {
  const Module& module = LoadedModule();
  reason = module.reason;
  return module.build != nullptr;
}

bool BuildUnionMesh(const PrintModel& model, TriangleMesh& mesh,
                    const std::function<void(const std::string&)>& progress, std::string& error) {
  if (!UnionMeshAvailable(error)) return false;
  return LoadedModule().build(model, mesh, progress, error);
}
