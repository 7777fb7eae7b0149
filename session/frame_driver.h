#pragma once
// One picture: size the frame, let the buffers grow, then per pass (two for stereo, the eyes
// turned by +-0.45 degrees of azimuth) rotate, project and rasterize at twice the image
// resolution, mark outlines, shade; then smooth and convert to the display's format.
//
// The core stops at the display image: the shell blits what the result describes (the
// converted picture, or one row of the workspace colour for an empty pane) to the pane or, in
// fullscreen mode, to the screen.

#include <cstdint>
#include <functional>

#include "base/noise.h"
#include "base/processor_features.h"
#include "packing/colour_schemes.h"
#include "packing/sphere_list.h"
#include "present/display_conversion.h"
#include "present/display_format.h"
#include "present/empty_pane.h"
#include "present/gamma_tables.h"
#include "render/frame_buffers.h"
#include "render/band_rows.h"
#include "render/render_settings.h"
#include "render/shadow_index.h"
#include "render/shown_records.h"
#include "render/sphere_groups.h"
#include "render/view_state.h"

// The records a frame reads and writes. The shell owns the one instance the program uses.
struct FrameContext {
  FrameBuffers& frame;
  SphereList& spheres;
  ViewState& view;
  RenderSettings& settings;
  const GammaTables& tables;
  const ColourTable& colours;
  PresentState& present;
  DisplayFormat display;
  ProcessorFeatures features;
  int32_t threadCount = 1;
  bool fullscreenActive = false;
  int32_t fullscreenHeight = 0;    // the screen's height while fullscreenActive
  uint32_t workspaceColour = 0;    // GDI colour (red in the low byte) of the empty pane

  // Every noisy stage (rasterization, shading) draws a fresh seed from here, so consecutive
  // frames get fresh noise while a run from the same state repeats exactly.
  NoiseState stageNoise{};
  // The index planes of the last frame went through the outline pass; such planes cannot be
  // shaded again (or marked twice), so the next frame rasterizes anew whatever it asks for.
  bool planesOutlined = false;
  // Called after a pass has rasterized into index plane `pass`, before the outline pass rewrites
  // it; frame is in raster geometry (renderWidth x renderHeight = 2W x 2H). Not called when
  // the frame shades the last frame's planes again.
  std::function<void(const FrameBuffers& frame, int32_t pass)> afterRaster{};
  // Shadow rays search a hierarchy of the spheres in packing coordinates, which serves every
  // view and both eyes of a stereo pair. It is rebuilt only when the sphere list's version
  // differs from the one it was built for (after a Calc or a removal); its memory is reused.
  ShadowIndex shadowIndex{};
  // Off: shadow rays test every sphere, the plain search the hierarchy is held to.
  bool shadowSearchIndexed = true;
  // The spheres of a long list in groups of neighbours in the packing, made from the second
  // frame of a list on (the raster draws the spheres it showed first only from then on), and
  // the list the last frame drew.
  SphereGroups sphereGroups{};
  uint64_t drawnListVersion = 0;
  // The view records turned by frames that turn only those their raster and shading read.
  TurnedRecords turnedRecords{};
  // How the rows are shared out among the raster and the shading bands, learnt per pass from
  // the frames before.
  RowBalance rasterBalance[2] = {};
  BandRows rasterRows[2] = {};  // the raster's rows in the last frame
  RowBalance shadeBalance[2] = {};
  // A packing exists (Calc has run); until then frames show the empty pane.
  bool packingReady = false;
};

struct FrameRequest {
  int32_t width = 0, height = 0;   // used when both are above 0; else the pane (or preview) size
  bool reuseRaster = false;        // shade the last frame's planes again
  bool reuseRotation = false;      // keep the last frame's rotated centres
  bool presentOnly = false;        // convert and show the colour buffer as the last frame left it
};

enum class FrameOutput {
  kNothing,    // nothing to show (an empty frame size, or no pixels)
  kPicture,    // blit present.image as `picture` describes
  kEmptyPane,  // no packing yet: blit the workspace row (present.image) as `emptyPane` describes
};

// Seconds spent in each stage of the last frame, summed over the passes.
struct FrameTimes {
  double shadowIndex = 0;  // rebuilding the shadow hierarchy for a new sphere list
  double sphereGroups = 0;  // grouping the spheres of a new sphere list
  // A pass that rotates and draws projects in the rotation's pass over the list: its projection
  // counts as rotation.
  double rotation = 0, projection = 0, raster = 0, outline = 0, shading = 0, smoothing = 0,
         conversion = 0;
  double clearing = 0;  // filling the depth buffer and clearing the index planes
};

struct FrameResult {
  FrameOutput output = FrameOutput::kNothing;
  PresentedImage picture;
  EmptyPane emptyPane;
  bool toScreen = false;  // fullscreen: the target is the whole screen, not the pane
  // A frame with columns but no rows was presented: rows 0 up to rowsTo (0 or less) were asked
  // for. The shell notes it on standard output.
  bool noRows = false;
  int32_t rowsTo = 0;
  FrameTimes times;
};

FrameResult RenderFrame(FrameContext& context, const FrameRequest& request);
