#pragma once
// What the settings dialogs read and edit, and the few calls they make back into the shell.
// The shell owns one DialogHost for the program's lifetime and passes it to every dialog it
// opens; a modeless dialog keeps the reference until it is destroyed.

#include <windows.h>

#include <functional>

#include "app/redraw_reason.h"
#include "packing/colour_schemes.h"
#include "packing/sphere_list.h"
#include "present/gamma_tables.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"
#include "render/view_state.h"

struct DialogHost {
  RenderSettings& settings;
  GammaTables& tables;
  ColourTable& colours;
  SphereList& spheres;
  FrameBuffers& frame;
  ViewState& view;

  // Pixels per horizontal and vertical dialog unit as the shell computed them at start-up
  // (GetDialogBaseUnits x 0.25 and x 0.125). The light disc is drawn and hit-tested with them.
  // 0 leaves the dialog to compute them itself the same way.
  float dialogUnitX = 0;
  float dialogUnitY = 0;

  // RequestRedraw: a new picture, keeping what the reason allows of the last one.
  std::function<void(Redraw reason)> requestRedraw;
  // RenderFrame at the current size with every reuse flag and presentOnly set: convert the
  // colour buffer as it stands and blit it into the view pane (the empty pane without a
  // packing). The colour dialog draws its gamma test chart into the colour buffer and shows it
  // this way.
  std::function<void()> renderFrame;
  // The background level changed: re-create the view pane's background brush with this grey
  // (PaneBrushGrey of the level).
  std::function<void(int grey)> paneBrushChanged;
  // Text for part 0 of the status bar.
  std::function<void(const char* text)> setStatusText;
  // A modeless dialog is being destroyed (closed by the user): the shell forgets the handle if
  // it is the one it passes to IsDialogMessage. May be empty.
  std::function<void(HWND dialog)> modelessClosed;
};
