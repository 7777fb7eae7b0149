#pragma once
// The screen's dots per inch as the main window sees them, and what the window does when it
// moves to a screen with another DPI. The picture is always rendered at the pane's real pixels;
// only the window frame, the status bar's text and the light disc's dialog units follow the DPI.

#include <windows.h>

#include "app/shell_state.h"

// WM_DPICHANGED, named here because older headers lack it (Windows 8.1 and later send it).
inline constexpr UINT kDpiChangedMessage = 0x02E0;

// The system DPI: the screen's LOGPIXELSY, what system metrics and fonts are measured for.
UINT SystemDpi();

// The DPI of the screen the window is on: GetDpiForWindow where Windows has it (10, version
// 1607 on; looked up at run time so that the program still starts on older systems), else
// the screen's LOGPIXELSY, which is what a system-aware program works with there.
UINT WindowDpi(HWND window);

// WM_DPICHANGED: scales the dialog units and the status bar's font to the new DPI, and takes
// the rectangle Windows suggests (unless fullscreen), so that the next frame is rendered at the
// pane's new size.
void ApplyDpiChange(Application& app, UINT dpi, const RECT& suggested);
