#pragma once
// The rotation and raster stages of a frame, each spread over worker bands and joined before it
// returns. The caller (the frame driver, or the generation driver when a run starts) must not
// change anything a stage reads while it runs; nothing else runs during a stage.

#include <cstdint>

#include "base/band_stage.h"
#include "base/processor_features.h"
#include "render/frame_buffers.h"
#include "render/band_rows.h"
#include "render/render_settings.h"
#include "render/view_state.h"

struct RasterHierarchy;
struct SphereList;

// Rotates all sphere centres with the current viewRotation; then every record holds it.
void RotateStage(SphereList& spheres, const ViewState& view, const ProcessorFeatures& features,
                 int32_t threadCount);

// The raster stage's two halves, each with the raster stage's band count: every sphere
// projected to its image disc, then every disc drawn into index plane `pass` and the depth
// buffer. noiseSeed seeds the bands' noise for overlapping cut faces. Where only some records
// hold the view's rotation (SphereList::partialTurn), the projection turns them all too.
void ProjectStage(SphereList& spheres, const ViewState& view, const RenderSettings& settings,
                  const ProcessorFeatures& features, int32_t threadCount, int32_t pass);
void DrawStage(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
               const ProcessorFeatures& features, int32_t threadCount, int32_t pass,
               uint32_t noiseSeed);

// What the bands of a DrawStage did: how long each took, and whether any drew a cut face over
// another, which it dithers with its own noise (so that where the bands meet shows).
struct RasterBandReport {
  double seconds[kMaxBands] = {};
  bool dithered = false;
};

// DrawStage with the rows of each band given (for RasterBandCount's bands over the raster's
// height; other rows, an empty BandRows among them, are replaced by the even split), reporting
// what the bands did. With a hierarchy over the list or the list's groups, whose rotation
// and projection made the view records, the bands leave out the groups of spheres they show
// hidden; the picture is the same.
void DrawStage(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
               const ProcessorFeatures& features, int32_t threadCount, int32_t pass,
               uint32_t noiseSeed, const BandRows& rows, RasterBandReport& report,
               const RasterHierarchy* hierarchy = nullptr);

// RotateStage and ProjectStage in one pass, with the rotation stage's band count.
void RotateAndProjectStage(SphereList& spheres, const ViewState& view,
                           const RenderSettings& settings, const ProcessorFeatures& features,
                           int32_t threadCount);

// ProjectStage, then DrawStage: projects all spheres, then rasterizes them into index plane `pass` and the depth buffer, two
// sub-stages with the same band count, the projection fully joined before drawing begins.
// noiseSeed seeds the bands' noise for overlapping cut faces.
void RasterStage(FrameBuffers& frame, SphereList& spheres, const ViewState& view,
                 const RenderSettings& settings, const ProcessorFeatures& features,
                 int32_t threadCount, int32_t pass, uint32_t noiseSeed);
