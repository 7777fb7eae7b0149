#pragma once
// Orthographic projection of the rotated spheres to discs in image pixels (half a raster
// pixel), measured from the render origin before the pan: every sphere is scaled by
// projScale / (-eyeDepth) / 2, whatever its depth. Culled spheres get screenRadius exactly 0:
// those beyond the fog cutoff (the two cutoff fog modes) and those whose radius lies below
// -cutDistance (only spheres of negative curvature can).

#include "base/worker_band.h"
#include "render/render_settings.h"
#include "render/view_state.h"

struct SphereList;

// Projects the band's share of the sphere list. Writes only screenX, screenY and screenRadius;
// a culled sphere keeps its old screenX and screenY.
void ProjectSpheres(SphereList& spheres, const ViewState& view, const RenderSettings& settings,
                    const WorkerBand& band);

// RotateSpheres and ProjectSpheres in one pass over the band's share: the same records, written
// once instead of read and written twice.
void RotateAndProjectSpheres(SphereList& spheres, const ViewState& view,
                             const RenderSettings& settings, const WorkerBand& band);
