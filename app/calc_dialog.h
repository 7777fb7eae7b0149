#pragma once
// "Stopping Criterium" (FPB): iteration count or curvature limit of the next Calc run. The
// dialog edits the settings as the controls move; Cancel does not undo those changes.

#include <windows.h>

#include "packing/calculation.h"

// Modal. True when the user pressed OK.
bool ShowCalcDialog(HWND owner, CalculationSettings& settings);

// The value a horizontal scroll code moves `value` to within lo .. hi; `thumb` is the thumb
// position the message carries. Codes other than line, page and thumb leave it as it is.
int ScrollTarget(int code, int value, int thumb, int lo, int hi);
