/*
 * Lets a test run a calculation without a window and look at the outcome. PackingRun holds the
 * spheres, colours and observer, lends them to RunCalculation, and keeps its result next to them.
 */
#pragma once
// Runs a Calc the way the program does, recording what the status bar would show.

#include <string>
#include <vector>

#include "packing/calculation.h"
#include "packing/colour_schemes.h"

// Counts and texts add up over repeated runs, since nothing here clears them.
class RecordingObserver final : public CalculationObserver {
 public:
  void RunStarted() override { ++runsStarted; }
  void ShowStatus(const std::string& text) override { statusTexts.push_back(text); }
  void RequestRedraw() override { ++redraws; }
  void RunFinished() override { ++runsFinished; }

  std::vector<std::string> statusTexts;
  int runsStarted = 0, runsFinished = 0, redraws = 0;
};

struct PackingRun {
  SphereList spheres;
  ColourTable colours;
  RecordingObserver observer;
  int32_t result = 0;

  PackingRun() { BuildColourTable(colours); }
  // Takes the allocator for the sphere list from the test, for instance one that refuses requests.
  explicit PackingRun(Allocator& allocator) : spheres(allocator) { BuildColourTable(colours); }

  // iterations >= 0: iteration mode; otherwise curvature mode with `exponent`.
  int32_t Run(int32_t iterations, int32_t exponent = 4, int32_t threads = 1) {
    const CalculationContext context{spheres, colours, 0, threads, observer};
    // Run(5) passes 5 and 0, while Run(-1, 7) passes 0 and 1, so that the exponent sets the limit.
    result = RunCalculation(context, iterations < 0 ? 0 : iterations, iterations < 0 ? 1 : 0,
                            exponent);
    return result;
  }
  int32_t RunGenerations(int32_t n, int32_t threads = 1) { return Run(n, 4, threads); }
  int32_t RunCurvature(int32_t exponent, int32_t threads = 1) { return Run(-1, exponent, threads); }
};
