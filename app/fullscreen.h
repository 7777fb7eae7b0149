#pragma once
// Fullscreen mode: the main window covers the screen, the status bar hides, the image takes
// the screen size and frames go straight to the screen. Leaving restores all of it.

#include "app/shell_state.h"

// on = 1 enters, 0 leaves. Asking for the mode already on, or asking while a switch is in
// progress, changes nothing.
void SetFullscreen(Application& app, int on);
