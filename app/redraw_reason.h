#pragma once
// Why a new picture is asked for. Each reason says how much of the last frame's work the new
// one may keep; FrameRequestFor turns it into the frame driver's request.

#include "session/frame_driver.h"

enum class Redraw {
  kEverything,  // the packing, the view or the stereo mode changed: rotate, rasterize, shade
  kColours,     // sphere colours: shade the last raster again
  kShading,     // lights, material or gamma: shade the last raster of the last rotation again
  kFog,         // fog or background: rasterize again (fog culls spheres), keep the rotation
};

inline FrameRequest FrameRequestFor(Redraw reason) {
  FrameRequest request;
  request.reuseRaster = reason == Redraw::kColours || reason == Redraw::kShading;
  request.reuseRotation = reason == Redraw::kShading || reason == Redraw::kFog;
  return request;
}
