#pragma once
// Entry points of the settings dialogs. The three modeless dialogs return their window (null
// when it could not be created); the shell routes messages to it through IsDialogMessage until
// DialogHost::modelessClosed reports it gone. Each call opens a new instance. Every change is
// applied to the host's records at once and the picture redrawn through the host.

#include <windows.h>

#include "app/dialogs/dialog_host.h"

// "Color Options" (CrDg): hue, ambient, diffuse, specular, shininess and display gamma.
HWND ShowColourOptionsDialog(HWND owner, DialogHost& host);
// "Light Setup" (LtDg): number of lights and the direction of each on the light disc.
HWND ShowLightDialog(HWND owner, DialogHost& host);
// "Background/Fog Settings" (FgDg): fog mode, density, start, cutoff and the background grey.
HWND ShowBackgroundDialog(HWND owner, DialogHost& host);

// "Remove all > z" (RemoveZBox) and "Remove all > R" (RemoveRBox): modal; show and edit the
// shared removal threshold. True on OK (the threshold then holds the entered value, 0.0 for
// text that is not a number); false on Cancel or when the dialog could not be shown, with the
// threshold unchanged.
bool ShowRemoveZDialog(HWND owner, float& removeThreshold);
bool ShowRemoveRDialog(HWND owner, float& removeThreshold);
