#include "packing/calculation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/out_of_memory.h"
#include "packing/child_search.h"
#include "packing/colour_schemes.h"

namespace {

double ReadClock() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Recolours the spheres made since the last report (colouredCount) and shows the progress.
void ShowProgress(const CalculationContext& context, const std::string& text,
                  int32_t& colouredCount) {
  RecolourSpheres(context.colours, context.spheres, context.hue, colouredCount);
  colouredCount = context.spheres.sphereCount;
  context.observer.RequestRedraw();
  // A removal during the redraw moves the last spheres into the holes and shortens the list;
  // those left keep their colours, and the next spheres are stored from the new end on.
  colouredCount = std::min(colouredCount, context.spheres.sphereCount);
  context.observer.ShowStatus(text);
}

// The four inner start spheres. The very first allocation of the list may fail; the run then
// ends as a low-memory abort with nothing stored.
bool StoreStartSpheres(SphereList& spheres, double& lastStartRadius) {
  for (int row = 1; row <= 4; ++row) {
    const SphereGeometry g = SphereFromRecord(kStartTable[row]);
    if (StoreSphere(spheres, LineageCode(row, row - 1), g.x, g.y, g.z, g.radius, 0) != 0) {
      return false;
    }
    lastStartRadius = g.radius;
  }
  return true;
}

// Generation 1: every start-table row, the outer sphere included, under each inversion; the
// candidates smaller than a start sphere are the five first children.
bool MakeFirstGeneration(CalculationRun& run, SphereList& spheres, double lastStartRadius) {
  run.lists[1] = static_cast<SphereRecord*>(spheres.allocator->Allocate(5 * sizeof(SphereRecord), MemoryUse::kGenerationList));
  if (!run.lists[1]) FatalOutOfMemory();
  run.listPhase = 1;
  run.recordCount = 0;
  for (int row = 0; row <= 4; ++row) {
    for (int e = 0; e < kInversionCount; ++e) {
      SphereRecord child = Invert(kStartTable[row], e);
      const SphereGeometry g = SphereFromRecord(child);
      if (!(g.radius > 0 && g.radius < lastStartRadius)) continue;
      child.root = row;
      run.lists[1][run.recordCount++] = child;
      if (StoreSphere(spheres, LineageCode(row, e), g.x, g.y, g.z, g.radius, 1) != 0) return false;
    }
  }
  return true;
}

}  // namespace

int32_t RunCalculation(const CalculationContext& context, int32_t iterationCount,
                       int32_t limitCurvature, int32_t curvatureExponent) {
  SphereList& spheres = context.spheres;
  CalculationObserver& observer = context.observer;
  const double startTime = ReadClock();

  CalculationRun run;
  run.threadCount = context.threadCount;
  run.limits.limitCurvature = limitCurvature != 0;
  run.fourAtOnce = CanSearchFourAtOnce();
  if (limitCurvature == 0) run.lastGeneration = iterationCount;
  observer.RunStarted();
  ReleaseSphereList(spheres);

  int32_t colouredCount = 0;
  double lastStartRadius = 0;
  bool stored = StoreStartSpheres(spheres, lastStartRadius);
  run.limits.curvatureLimit = 1.0;
  for (int i = 0; i < curvatureExponent; ++i) run.limits.curvatureLimit *= 2;

  bool firstGenerationRan = false;
  if (stored) {
    run.inversionSpheres = ComputeInversionSpheres();

    char text[96];
    std::snprintf(text, sizeof text, "iteration %d:   now 4.", 0);
    ShowProgress(context, text, colouredCount);

    if (limitCurvature != 0 || iterationCount > 0) {
      firstGenerationRan = true;
      stored = MakeFirstGeneration(run, spheres, lastStartRadius);
      if (stored) {
        std::snprintf(text, sizeof text, "iteration %d: %d.", 1, run.recordCount + 1);
        ShowProgress(context, text, colouredCount);
      }
    }
  }

  if (!stored) {
    observer.ShowStatus("low memory, aborted.");
    ReleaseGenerationLists(run, spheres);
    run.lowMemoryAbort = true;
  } else {
    // Iteration mode stops after iterationCount generations, curvature mode when a generation
    // has no child below the limit; both stop at a generation without children.
    // A step colours its spheres as it stores them where the scheme allows: nothing can change
    // the scheme before the recolouring it spares.
    for (int32_t g = 2; firstGenerationRan && (run.limits.limitCurvature || g <= iterationCount);
         ++g) {
      run.storeColours = StoreColoursOf(context.colours.colourScheme, g);
      const bool colouredAsStored =
          run.storeColours.kind != StoreColours::kNone && colouredCount == spheres.sphereCount;
      const int32_t children = GenerationStep(run, spheres, observer, g);
      if (colouredAsStored) colouredCount = spheres.sphereCount;
      if (children == 0) break;
      ShowProgress(context, run.statusText, colouredCount);
    }
  }
  ReleaseGenerationLists(run, spheres);

  char text[96];
  std::snprintf(text, sizeof text, "%d spheres, %.1f sec%s", spheres.sphereCount,
                ReadClock() - startTime, run.lowMemoryAbort ? ", aborted: low mem!" : ".");
  observer.ShowStatus(text);
  if (spheres.sphereCount > 0) ReserveSpheres(spheres, spheres.sphereCount);
  RecolourSpheres(context.colours, spheres, context.hue, colouredCount);
  observer.RunFinished();
  return run.lowMemoryAbort ? -1 : spheres.sphereCount;
}
