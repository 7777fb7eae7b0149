#pragma once
// View > Statistics...: a modeless window with the packing's statistics (the table of
// sphere counts per curvature band and generation), a log-log plot of N(curvature < K)
// against K with the fitted line, and the dimension estimate. It follows the packing: the
// shell tells it when a Calc run ends and after each removal. Copy puts the tables on the
// clipboard as tab-separated text.

#include <windows.h>

#include <cstdint>

#include "app/dialogs/dialog_host.h"
#include "packing/packing_statistics.h"

// Opens the window, or brings the open one forward: there is one. Null when it cannot be
// created.
HWND ShowStatisticsDialog(HWND owner, DialogHost& host);

// A Calc run ended (RunCalculation's result, -1 after a low-memory abort): notes which counts
// the run made complete, which removals do not change, and counts again.
void StatisticsAfterCalc(const SphereList& spheres, const RunExtent& extent);
// Spheres were removed: counts again.
void StatisticsAfterRemoval();
