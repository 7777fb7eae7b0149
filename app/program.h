#pragma once
// The whole program: start-up, message loop, exit code.

#include <windows.h>

#include "app/shell_state.h"

// Fills the dialog host's callbacks into the shell.
void ConnectDialogHost(Application& app);

// Start-up and message loop; returns the quit code.
int RunProgram(HINSTANCE instance);
