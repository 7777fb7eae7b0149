#pragma once
// Rendering on the GUI thread: one frame through the frame driver, blitted to the view pane (or
// the screen in fullscreen mode), and RequestRedraw, the one way to ask for a new picture,
// which becomes the spin loop while "Spin" is on.

#include "app/redraw_reason.h"
#include "app/shell_state.h"

// Renders one frame and shows it. Does not pump messages.
void RenderToWindow(Application& app, const FrameRequest& request);

// Renders a frame at the current image size. While Spin is on and a packing exists it keeps
// turning the view by half a degree per frame and dispatches waiting messages between frames,
// until Spin is found off after a frame; requests made from inside that pump render one frame
// and return. WM_QUIT seen by the pump ends the process with exit code 0.
void RequestRedraw(Application& app, Redraw reason);

// Applies a background level (clamped into 0 .. 255) and gives the view pane a brush of its
// gamma-corrected grey. Returns the clamped level.
int ApplyBackgroundLevel(Application& app, int level);

// Replaces the view pane's class background brush by a solid grey one.
void SetPaneBrush(Application& app, int grey);
