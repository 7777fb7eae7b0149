#pragma once
// The main window (class Korvane): status bar and view pane, layout, keys, menu help and the
// command table.

#include <windows.h>

#include "app/shell_state.h"

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Flips a menu toggle stored as its check value (8 on, 0 off) and shows the new state.
void ToggleMenuItem(int& value, int id, HMENU menu);

// Runs one menu command. False for ids the program does not know.
bool RunCommand(Application& app, int id);

// Text of part 0 of the status bar.
void SetStatusText(Application& app, const char* text);
