#pragma once
// A Calc run: the start spheres, generation 1, then generation steps until the stopping
// criterion holds, a generation yields no child or memory runs out.
//
// The spheres of a run are ordered by generation, within a generation by parent, within a parent
// by inversion number; runs with equal settings give identical lists, whatever the thread count.

#include <cstdint>
#include <string>

#include "packing/colour_schemes.h"
#include "packing/descartes.h"
#include "packing/sphere_list.h"

// The stopping criterion a Calc run uses, as the "Stopping Criterium" dialog edits it.
struct CalculationSettings {
  int32_t iterationMode = 1;      // 1: stop after iterationCount generations; 0: curvature mode
  int32_t iterationCount = 1;     // 0 .. 13
  int32_t curvatureExponent = 4;  // the curvature limit is 2^curvatureExponent, 2 .. 11
};

// What the run asks of the program around it.
class CalculationObserver {
 public:
  virtual ~CalculationObserver() = default;
  // The run begins: wait cursor; the view turns to elevation 30, azimuth 312; a packing exists
  // from now on.
  virtual void RunStarted() {}
  // Text for part 0 of the status bar.
  virtual void ShowStatus(const std::string& /*text*/) {}
  // The spheres changed and carry the current scheme's colours. The program may change the hue
  // or the scheme meanwhile, recolouring every sphere as it does so.
  virtual void RequestRedraw() {}
  // The run is over: arrow cursor and beep.
  virtual void RunFinished() {}
};

struct CalculationContext {
  SphereList& spheres;
  ColourTable& colours;
  // Degrees, rotates the colour ramps. Read at every recolour, so that a hue chosen during the
  // run's redraws holds for the generations that follow.
  const int32_t& hue;
  int32_t threadCount;  // worker limit of the generation steps
  CalculationObserver& observer;
};

// State shared by the driver and the generation steps of one run.
struct CalculationRun {
  AcceptanceLimits limits;
  InversionSpheres inversionSpheres{};
  bool lowMemoryAbort = false;
  std::string statusText;
  // Two generation lists: slot 0 (A) and slot 1 (B); listPhase 2 names A, 1 names B as the
  // newest list.
  SphereRecord* lists[2] = {nullptr, nullptr};
  int32_t listPhase = 1;
  int32_t recordCount = 0;  // records of the newest list: the parents of the next step
  int32_t childCount = 0;      // spheres the last step stored
  int32_t keptCount = 0;       // records the last step kept for the next: none after the last
  int32_t lastGeneration = 0;  // the generation known to be the last; 0: none is known ahead
  int32_t threadCount = 1;
  bool fourAtOnce = false;  // the child search tests four parents together
  // How the step colours the spheres it stores: as the current scheme would, where it can.
  StoreColours storeColours;
};

inline int NewestSlot(int32_t listPhase) { return listPhase == 2 ? 0 : 1; }

// Returns the number of spheres, or -1 after a low-memory abort. limitCurvature nonzero:
// curvature mode with limit 2^curvatureExponent; else iterationCount generations.
int32_t RunCalculation(const CalculationContext& context, int32_t iterationCount,
                       int32_t limitCurvature, int32_t curvatureExponent);

// One generation from the newest list: the number of children (0 when none, or after a
// low-memory abort, which also shows "low memory, aborted." and releases both lists).
int32_t GenerationStep(CalculationRun& run, SphereList& spheres, CalculationObserver& observer,
                       int32_t generation);

// Stores the children of the recordCount parents in list slot parentSlot in the sphere list and,
// unless `generation` is run.lastGeneration, their records in slot childSlot, which it allocates
// and grows as needed; sets childCount and keptCount. The last generation's search reuses the
// same room for every batch of parents.
// 0 on success; 1 when memory ran out: the spheres stored so far stay valid, the records are
// incomplete, and the parents' memory may be given back in part (ReleaseFront).
int32_t ExpandGeneration(CalculationRun& run, SphereList& spheres, int parentSlot, int childSlot,
                         int32_t generation);

// Releases whichever generation lists exist.
void ReleaseGenerationLists(CalculationRun& run, SphereList& spheres);
