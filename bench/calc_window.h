#pragma once
// What the frame benchmarks share: a packing as File > Calc grows it, and the records a window
// keeps after Calc.

#include <cstdint>
#include <memory>

#include "packing/calculation.h"
#include "packing/colour_schemes.h"
#include "packing/sphere_list.h"
#include "present/display_conversion.h"
#include "present/gamma_tables.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"
#include "render/view_state.h"
#include "render/view_transform.h"
#include "session/defaults.h"

struct Packing {
  SphereList spheres;
  ColourTable colours;

  // generations >= 0: that many generations; otherwise curvature mode with 2^-generations.
  explicit Packing(int32_t generations) {
    BuildColourTable(colours);
    CalculationObserver observer;
    const bool curvature = generations < 0;
    RunCalculation(CalculationContext{spheres, colours, 0, 2, observer},
                   curvature ? 0 : generations, curvature ? 1 : 0, curvature ? -generations : 0);
  }
};

// The records a window keeps, in the state after File > Calc, for an 800 x 700 pane.
struct Window {
  FrameBuffers frame;
  ViewState view;
  RenderSettings settings;
  std::unique_ptr<GammaTables> tables = std::make_unique<GammaTables>();
  std::unique_ptr<PresentState> present = std::make_unique<PresentState>();

  Window() {
    SetViewAfterCalc(view);
    BuildGammaTables(settings, *tables, 1.7f);
    BuildSpecularTable(settings, settings.specular, settings.shininess);
    frame.imageWidth = present->image.width = 800;
    frame.imageHeight = present->image.height = 700;
    frame.imageCentreX = 400;
    frame.imageCentreY = 350;
    present->blitWidth = BlitWidthFor(800);
  }
};
