#pragma once
// File > Export Spheres...: the sphere list as a CSV table (the columns of sferion-render
// --spheres) or as a POV-Ray scene of the view the pane shows, chosen by the dialog's type (or
// the name's extension). Written whole or not at all; a file that cannot be written is named in
// a message box.

#include "app/shell_state.h"

void ExportSpheres(Application& app);
