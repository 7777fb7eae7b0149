#pragma once
// The whole program: start-up, message loop, exit code.

#include <windows.h>

#include "app/shell_state.h"

// Fills the dialog host's callbacks into the shell.
void ConnectDialogHost(Application& app);

// Start-up, the remembered settings (skipped while Shift is held), the message loop, and the
// settings written back as the program closes; returns the quit code.
int RunProgram(HINSTANCE instance);
