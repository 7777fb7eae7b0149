#pragma once
// The depth-buffer sphere rasterizer: draws every projected sphere into the raster (2W x 2H)
// with the exact depth of its surface at each raster pixel, keeping per pixel the nearest
// surface in the depth buffer and its sphere number k (1-based) in the index plane of the pass.
//
// Spheres larger than cutDistance are cut open by a plane cutDistance in front of their
// centre; the cut face is stored as -k at the plane's depth and overwrites any nearer surface
// drawn before it. Where two cut faces overlap, each pixel takes the later face with
// probability one half, which dithers the faces together.
//
// At equal depth the lower sphere number keeps the pixel. Pixels on the rim of a disc (outside
// the true circle after rounding) get a depth just in front of the centre.
//
// Each band owns the raster rows [bandIndex x renderHeight / bandCount, (bandIndex + 1) x
// renderHeight / bandCount) and walks the whole sphere list, so bands never share a pixel,
// and the result is the same for any band count, apart from pixels of overlapping cut faces.
// With 32-bit entries a band notes the spheres it showed and, in its next frame of the same
// list, draws those first, which leaves the picture as it is (render/shown_spheres.h); given
// the list's groups (render/sphere_groups.h), it takes the rest group by group.
// A band bins its discs in frame.rasterBins[bandIndex] (PrepareRasterBins), or in memory of its
// own when the frame keeps no bins for it. When the bins cannot grow, std::bad_alloc leaves the
// band; the raster stage turns it into FatalOutOfMemory once all bands are joined.

#include <cstdint>

#include "base/noise.h"
#include "base/processor_features.h"
#include "base/worker_band.h"
#include "render/frame_buffers.h"
#include "render/view_state.h"

struct RasterHierarchy;
struct SphereList;

// Draws the band's rows of index plane band.pass and of the depth buffer. A pixel at (c, r)
// from the origin is buffer entry (originY + r) x pitch + originX + c; nothing outside columns
// 0 .. pitch - 1 and the band's rows is written. cpuHasSse selects the rounding of the row
// bounds and of the last column: (x + 10000.5) truncated in single precision, minus 10000,
// instead of round-half-to-even. cpuHasSse2 and cpuHasAvx2 let spans be drawn four or eight
// pixels at a time, with the same result.
void RasterizeSpheres(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
                      int32_t originX, int32_t originY, int32_t pitch, const WorkerBand& band,
                      const ProcessorFeatures& features, NoiseState& noise);

// RasterizeSpheres for the raster rows y0 .. y1 - 1 instead of the band's share of them; the
// band still names the index plane and the bins. However the rows are shared out among bands,
// the picture is the same, apart from pixels of overlapping cut faces. With a hierarchy over
// the list or the list's groups (render/raster_hierarchy.h), the groups of spheres they show
// hidden are left out, which leaves the picture as it is.
void RasterizeRows(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
                   int32_t originX, int32_t originY, int32_t pitch, int32_t y0, int32_t y1,
                   const WorkerBand& band, const ProcessorFeatures& features, NoiseState& noise,
                   const RasterHierarchy* hierarchy = nullptr);

// Body of the raster stage's drawing half: RasterizeSpheres around the render origin plus the
// pan, at pitch allocWidth, in the frame's index width; with rows, RasterizeRows of rows y0 ..
// y1 - 1.
void RasterWorker(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
                  const ProcessorFeatures& features, const WorkerBand& band, NoiseState& noise);
void RasterWorker(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
                  const ProcessorFeatures& features, const WorkerBand& band, int32_t y0,
                  int32_t y1, NoiseState& noise, const RasterHierarchy* hierarchy = nullptr);
