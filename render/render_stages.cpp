/*
 * Runs the sphere work of a picture in bands: turning the sphere list, projecting it, then drawing
 * it into the raster. Each stage derives a band count from the processor features and thread
 * count, then gives RunStage a lambda that does one band's share. Turning and projecting update
 * the list that drawing only reads, so they must be finished before DrawStage begins. The list's
 * partialTurn carries state between stages: while it is nonzero, ProjectStage turns the spheres as
 * well as projecting them.
 */
#include "render/render_stages.h"

#include <algorithm>
#include <chrono>

#include "base/band_stage.h"
#include "packing/sphere_list.h"
#include "render/projection.h"
#include "render/rasterizer.h"
#include "render/stage_bands.h"
#include "render/view_transform.h"

void RotateStage(SphereList& spheres, const ViewState& view, const ProcessorFeatures& features,
                 int32_t threadCount) {
  const int32_t count = RotationBandCount(features, threadCount, spheres.sphereCount);
  RunStage([&](const WorkerBand& band, NoiseState&) { RotateSpheres(spheres, view, band); },
           count, 0, 0);
  // Cleared once the bands have run, so the next ProjectStage only projects and does not turn the
  // spheres a second time.
  spheres.partialTurn = 0;
}

void RotateAndProjectStage(SphereList& spheres, const ViewState& view,
                           const RenderSettings& settings, const ProcessorFeatures& features,
                           int32_t threadCount) {
  RunStage(
      [&](const WorkerBand& band, NoiseState&) {
        RotateAndProjectSpheres(spheres, view, settings, band);
      },
      RotationBandCount(features, threadCount, spheres.sphereCount), 0, 0);
  spheres.partialTurn = 0;
}

void ProjectStage(SphereList& spheres, const ViewState& view, const RenderSettings& settings,
                  const ProcessorFeatures& features, int32_t threadCount, int32_t pass) {
  // The combined route splits by the rotation's band count and runs as pass 0, so the caller's
  // pass matters only when no turn is pending.
  if (spheres.partialTurn != 0) {
    RotateAndProjectStage(spheres, view, settings, features, threadCount);
    return;
  }
  RunStage(
      [&](const WorkerBand& band, NoiseState&) { ProjectSpheres(spheres, view, settings, band); },
      RasterBandCount(features, threadCount), pass, 0);
}

void DrawStage(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
               const ProcessorFeatures& features, int32_t threadCount, int32_t pass,
               uint32_t noiseSeed) {
  RasterBandReport report;
  DrawStage(frame, spheres, view, features, threadCount, pass, noiseSeed, BandRows{}, report);
}

void DrawStage(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
               const ProcessorFeatures& features, int32_t threadCount, int32_t pass,
               uint32_t noiseSeed, const BandRows& rows, RasterBandReport& report,
               const RasterHierarchy* hierarchy) {
  const int32_t count = RasterBandCount(features, threadCount);
  // The caller's rows are used only if they were made for this band count and end at this frame's
  // height; rows for 4 bands when count is 8, or left from before a resize, give way to an even
  // split.
  const BandRows used =
      rows.count == count && rows.start[count] == frame.renderHeight
          ? rows
          : EvenBandRows(count, frame.renderHeight);
  PrepareRasterBins(frame, count);
  // Each band writes only its own flag and its own report.seconds entry, so neither needs a lock;
  // the flags are merged after RunStage returns.
  bool dithered[kMaxBands] = {};
  RunStage(
      [&](const WorkerBand& band, NoiseState& noise) {
        const auto start = std::chrono::steady_clock::now();
        const uint32_t before = noise.state;
        RasterWorker(frame, spheres, view, features, band, used.start[band.bandIndex],
                     used.start[band.bandIndex + 1], noise, hierarchy);
        // Only dithering draws noise here, and every draw moves the state on.
        dithered[band.bandIndex] = noise.state != before;
        report.seconds[band.bandIndex] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      },
      count, pass, noiseSeed);
  report.dithered = std::any_of(dithered, dithered + count, [](bool d) { return d; });
}

void RasterStage(FrameBuffers& frame, SphereList& spheres, const ViewState& view,
                 const RenderSettings& settings, const ProcessorFeatures& features,
                 int32_t threadCount, int32_t pass, uint32_t noiseSeed) {
  ProjectStage(spheres, view, settings, features, threadCount, pass);
  DrawStage(frame, spheres, view, features, threadCount, pass, noiseSeed);
}
