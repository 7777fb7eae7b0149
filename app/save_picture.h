#pragma once
// File > Save Picture... and File > Save Poster...: PNG files of what the pane shows, written
// whole or not at all. A file that cannot be written is named in a message box.

#include "app/shell_state.h"

// The pane's picture, pixel for pixel what Edit > Copy takes.
void SavePicture(Application& app);

// Asks for a size (twice the pane's to start with), renders the poster off screen and saves it.
void SavePoster(Application& app);
