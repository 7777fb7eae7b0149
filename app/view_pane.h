#pragma once
// The view pane (class CP): keeps the image size equal to its client size, repaints from the
// last frame, and turns mouse drags into view changes: left button rotates, right button pans,
// Shift with the left button zooms.

#include <windows.h>

#include <cstdint>

#include "app/shell_state.h"

LRESULT CALLBACK ViewPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The difference of two unsigned 16-bit pointer coordinates, brought into -32768 .. 32767, so
// that a captured pointer left or above the pane still gives a small delta.
int MouseDelta(int now, int before);

// A frame rendered during a drag: at half resolution while "accel mouse" is on.
void RenderDragFrame(Application& app);

// The pane's new client size: image and display geometry, then a frame.
void ResizeImage(Application& app, HWND pane, int width, int height);
