#pragma once
// Start-up: system colours and metrics, the two window classes, the display format (with the
// 15-bit question), the main window sized so that the view pane gets its initial size, the
// one-time settings, and the message loop.

#include <windows.h>

#include "app/shell_state.h"

inline constexpr char kMainClass[] = "Korvane";
inline constexpr char kPaneClass[] = "CP";

struct PaneSize {
  int width, height;
};

// The view pane's initial size on a screen of the given size.
PaneSize InitialPaneSize(int screenWidth, int screenHeight);

// Display gamma from the DISPLAY_GAMMA text: its value when it converts to 0.5 .. 3.0, else 1.7.
float DisplayGammaFrom(const char* text);
// Worker limit from the NUMBER_OF_PROCESSORS text (null when the variable is missing): its
// value when at least 1, else 1.
int ThreadCountFrom(const char* text);

// The colour bits GDI reports for a bitmap compatible with the screen: the bits set in the
// three masks for bit-field formats, 15 for a plain 16-bit format, else the bit count.
int ProbeDisplayBitfields();

// Reads the screen's format. Asks the user when a 16-bit screen may really have 15 bits.
void DetectDisplayFormat(Application& app);

void DetectWindowsVersion(Application& app);
void DetectProcessor(Application& app);

// Lights, gamma, worker limit, specular and colour tables, processor, background level, view
// angles, empty sphere list. Runs once; later calls do nothing.
void ApplyStartupSettings(Application& app);

// Registers the two window classes; false when either fails.
bool RegisterWindowClasses(Application& app, HINSTANCE instance);
void UnregisterWindowClasses(HINSTANCE instance);

// Everything before the message loop. A start-up failure shows the system's text for the
// error and ends the process with exit code 1.
void StartProgram(Application& app, HINSTANCE instance);

// Runs until WM_QUIT, then calls `closing` (when given) while the main window still exists,
// destroys the window and returns the quit code.
int RunMessageLoop(Application& app, void (*closing)(Application&) = nullptr);

// The handler the core calls when an allocation fails: "memerr", exit code 1.
void InstallOutOfMemoryHandler();
