// sferion-render: the packing engine and renderer without a window.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "cli/options.h"
#include "cli/picture.h"
#include "cli/picture_output.h"
#include "cli/picture_writer.h"
#include "cli/print_model.h"
#include "cli/stl_file.h"
#include "cli/thread_memory.h"
#include "cli/union_mesh.h"
#include "packing/calculation.h"
#include "packing/colour_schemes.h"
#include "packing/memory_room.h"
#include "packing/packing_statistics.h"
#include "packing/removal.h"
#include "packing/sphere_table.h"
#include "packing/statistics_table.h"
#include "render/view_transform.h"
#include "session/pov_scene.h"

namespace {

class ConsoleObserver final : public CalculationObserver {
 public:
  explicit ConsoleObserver(bool quiet) : quiet_(quiet) {}
  void ShowStatus(const std::string& text) override {
    last_ = text;
    if (!quiet_) std::fprintf(stderr, "%s\n", text.c_str());
  }
  const std::string& last() const { return last_; }

 private:
  bool quiet_;
  std::string last_;
};

void ApplyRemoval(SphereList& spheres, const RemoveOperation& operation) {
  switch (operation.kind) {
    case RemoveKind::kAboveZ: RemoveAboveZ(spheres, operation.threshold); break;
    case RemoveKind::kOutsideR: RemoveOutsideR(spheres, operation.threshold); break;
    case RemoveKind::kInit: RemoveInitSpheres(spheres); break;
    case RemoveKind::kLarger: RemoveLargerSpheres(spheres); break;
    case RemoveKind::kGroupA: RemoveGroupA(spheres); break;
    case RemoveKind::kGroupB: RemoveGroupB(spheres); break;
  }
}

// The statistics table to a file, or to standard output for "-". Returns false with `error` set
// when it cannot be written.
bool WriteStatistics(const std::string& path, const PackingStatistics& stats, std::string& error) {
  const std::string text = FormatStatisticsTable(stats, ',');
  const auto write = [&text](std::FILE* file) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
  };
  if (path != "-") return WriteFileAtomically(path, write, error);
  if (!write(stdout) || std::fflush(stdout) != 0) {
    error = "cannot write the statistics to standard output";
    return false;
  }
  return true;
}

// The STL of the spheres left after the removals. Returns the exit status: kExitOk,
// kExitBadInput when nothing is kept or the grid would not fit the memory at hand, kExitFailed
// when the mesh or its file cannot be made.
int WriteMesh(const RenderOptions& options, const SphereList& spheres) {
  // The last above-z removal cuts the face that goes down on the bed.
  std::optional<float> cut;
  for (const RemoveOperation& operation : options.removals) {
    if (operation.kind == RemoveKind::kAboveZ) cut = operation.threshold;
  }
  const PrintModel model = BuildPrintModel(spheres, options.mesh, cut);
  if (model.spheres.empty()) {
    std::fprintf(stderr, "sferion-render: --stl: no sphere is left to print\n");
    return kExitBadInput;
  }
  const int64_t needed = EstimatedMeshBytes(model);
  const int64_t room = GrowthRoom(ReadMemoryReadings(), 0);
  if (needed > room) {
    std::fprintf(stderr,
                 "sferion-render: --stl: a voxel of %.4g mm needs about %.1f GB for %zu spheres, "
                 "and %.1f GB are at hand; give a larger --voxel or --min-radius\n",
                 model.voxel, needed / 1e9, model.spheres.size(), room / 1e9);
    return kExitBadInput;
  }
  const auto progress = [&options](const std::string& line) {
    if (!options.quiet) std::fprintf(stderr, "%s\n", line.c_str());
  };
  TriangleMesh mesh;
  std::string error;
  if (!BuildUnionMesh(model, mesh, progress, error)) {
    std::fprintf(stderr, "sferion-render: --stl: %s\n", error.c_str());
    return kExitFailed;
  }
  progress("mesh: writing " + options.mesh.stlFile);
  if (!WriteFileAtomically(options.mesh.stlFile,
                           [&mesh](std::FILE* file) { return WriteBinaryStl(file, mesh); },
                           error)) {
    std::fprintf(stderr, "sferion-render: %s\n", error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

// Writes the POV-Ray scene the options ask for, then renders the pictures and writes them. Returns the exit status: kExitOk,
// kExitFailed when a file cannot be written or nothing could be drawn, kExitBadInput when the
// packing does not fit an id map.
int WritePictures(const PictureOptions& options, SphereList& spheres, ColourTable& colours,
                  int32_t threads) {
  if (!options.idMapFile.empty() && spheres.sphereCount > kIdMapMaxSphere) {
    std::fprintf(stderr,
                 "sferion-render: --id-map holds sphere numbers up to %d; this packing has %d "
                 "spheres\n",
                 kIdMapMaxSphere, spheres.sphereCount);
    return kExitBadInput;
  }
  PictureState state;
  SetUpPicture(state, options, spheres, colours);
  if (!options.povFile.empty()) {
    // The scene frames one eye's image, as the first picture shows it.
    const int32_t width = options.width / ViewsAcross(state.view);
    const PovSceneOptions scene{options.povMinRadius, options.povIdentityColours};
    std::string error;
    if (!WriteFileAtomically(
            options.povFile,
            [&](std::FILE* file) {
              return WritePovScene(file, spheres, colours, state.view, state.settings, width,
                                   options.height, scene);
            },
            error)) {
      std::fprintf(stderr, "sferion-render: %s\n", error.c_str());
      return kExitFailed;
    }
  }
  if (options.outputFile.empty() && options.idMapFile.empty()) return kExitOk;
  FrameContext context = PictureContext(state, spheres, colours, threads);
  RgbImage idMap;
  if (!options.idMapFile.empty()) {
    context.afterRaster = [&idMap](const FrameBuffers& frame, int32_t pass) {
      if (pass == 0) idMap = IndexPlaneToIdMap(frame, 0);
    };
  }

  // Each picture is encoded and written while the next frame renders.
  PictureWriter writer;
  const int32_t frames = options.spinFrames > 0 ? options.spinFrames : 1;
  for (int32_t frame = 1; frame <= frames; ++frame) {
    if (options.spinFrames > 0) SpinStep(state.view);
    RgbImage picture = RenderPicture(state, context);
    if (picture.pixels.empty()) {
      std::fprintf(stderr, "sferion-render: nothing could be drawn at %dx%d\n", options.width,
                   options.height);
      return kExitFailed;
    }
    if (options.outputFile.empty()) continue;
    const std::string path = options.spinFrames > 0
                                 ? FrameFileName(options.outputFile, frame)
                                 : options.outputFile;
    if (!WritePictureBehind(writer, path, std::move(picture))) break;
  }
  if (!FinishWriting(writer)) {
    std::fprintf(stderr, "sferion-render: %s\n", writer.error.c_str());
    return kExitFailed;
  }
  std::string error;
  if (!options.idMapFile.empty() &&
      !WritePicture(options.idMapFile, idMap, error, writer.encoding)) {
    std::fprintf(stderr, "sferion-render: %s\n", error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  KeepThreadMemorySmall();
  const ParseResult parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "sferion-render: %s\n", parsed.error.c_str());
    return kExitBadInput;
  }
  const RenderOptions& options = parsed.options;
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (options.version) {
    std::puts("Sferion " SFERION_VERSION);
    return kExitOk;
  }

  if (options.picture.outputFile == kStandardOutput ||
      options.picture.idMapFile == kStandardOutput) {
    MakeStandardOutputBinary();
  }
  if (std::string reason; !options.mesh.stlFile.empty() && !UnionMeshAvailable(reason)) {
    std::fprintf(stderr, "sferion-render: %s\n", reason.c_str());
    return kExitBadInput;
  }

  SphereList spheres;
  ColourTable colours;
  BuildColourTable(colours);
  ConsoleObserver observer(options.quiet);
  const auto threads = options.threads > 0 ? options.threads
                        : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  const CalculationContext context{spheres, colours, 0, threads, observer};
  // A low-memory abort keeps the spheres made so far: they are still written and drawn.
  const int32_t result =
      RunCalculation(context, options.iterationCount, options.curvatureMode ? 1 : 0,
                     options.curvatureExponent);
  // Which counts are complete is a property of the run, so it is read before any removal.
  const int32_t completeExponent =
      CompleteExponent(spheres, {options.curvatureMode, options.curvatureExponent,
                                 options.iterationCount, result < 0});
  for (const RemoveOperation& operation : options.removals) ApplyRemoval(spheres, operation);

  if (!options.spheresFile.empty()) {
    std::string error;
    if (!WriteFileAtomically(options.spheresFile,
                             [&](std::FILE* file) { return WriteSphereTable(file, spheres); }, error)) {
      std::fprintf(stderr, "sferion-render: %s\n", error.c_str());
      return kExitFailed;
    }
  }
  if (!options.statsFile.empty()) {
    std::string error;
    if (!WriteStatistics(options.statsFile, ComputeStatistics(spheres, completeExponent),
                         error)) {
      std::fprintf(stderr, "sferion-render: %s\n", error.c_str());
      return kExitFailed;
    }
  }
  if (!options.mesh.stlFile.empty()) {
    if (const int status = WriteMesh(options, spheres); status != kExitOk) return status;
  }
  if (WantsPicture(options) || WantsScene(options)) {
    if (const int status = WritePictures(options.picture, spheres, colours, threads);
        status != kExitOk) {
      return status;
    }
  }
  // Standard output holds only the table when the statistics go there.
  std::fprintf(WritesToStandardOutput(options) ? stderr : stdout, "%s\n", observer.last().c_str());
  return result < 0 ? kExitLowMemory : kExitOk;
}
