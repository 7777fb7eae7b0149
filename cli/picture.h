#pragma once
// Pictures of the packing without a window: the records a window would keep, set up from the
// command line, and frames rendered into them and read back as RGB.

#include <cstdint>
#include <memory>

#include "cli/options.h"
#include "packing/colour_schemes.h"
#include "packing/sphere_list.h"
#include "present/display_conversion.h"
#include "present/display_format.h"
#include "present/display_rgb.h"
#include "present/gamma_tables.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"
#include "render/view_state.h"
#include "session/frame_driver.h"

// The largest sphere number an id map can hold beside its cut-face bit.
inline constexpr int32_t kIdMapMaxSphere = (1 << 23) - 1;
inline constexpr uint32_t kIdMapCutFace = 1u << 23;

// The screen format that `--display` names: 15 is a 5-5-5 screen of 16 bits, 4 the 16-colour
// screen, 1 the monochrome one.
DisplayFormat DisplayFormatForBits(int32_t bits);

// Everything a frame reads and writes, as the window keeps it.
struct PictureState {
  FrameBuffers frame;
  ViewState view;
  RenderSettings settings;
  std::unique_ptr<GammaTables> tables = std::make_unique<GammaTables>();
  std::unique_ptr<PresentState> present = std::make_unique<PresentState>();
  DisplayFormat display;
  int32_t paneWidth = 0, paneHeight = 0;
  bool preview = false;
};

// The state after File > Calc with the picture options applied; colours the spheres with the
// chosen scheme.
void SetUpPicture(PictureState& state, const PictureOptions& options, SphereList& spheres,
                  ColourTable& colours);

// The frame context for `state`, with a packing ready to draw; threadCount is the worker limit.
FrameContext PictureContext(PictureState& state, SphereList& spheres, const ColourTable& colours,
                            int32_t threadCount);

// Renders one frame (a drag frame in preview mode) and returns the pane as the window shows it:
// paneWidth x paneHeight pixels, top row first. Pane pixels outside the converted picture show
// the background brush. Empty when nothing could be drawn.
RgbImage RenderPicture(PictureState& state, FrameContext& context);

// Index plane `pass` in raster geometry (renderWidth x renderHeight, bottom row first) as an
// RGB picture, top row first: each pixel's 24-bit value is the sphere number k of the cell, 0
// for background, with bit 23 set for a cut face. Sphere numbers above kIdMapMaxSphere do not
// fit; the caller refuses such packings.
RgbImage IndexPlaneToIdMap(const FrameBuffers& frame, int32_t pass);
