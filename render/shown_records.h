#pragma once
// A long list drawn group by group reads few of its view records in a frame: those of the
// spheres its bands showed the frame before, which are drawn first, and those of the spheres it
// shows, which are shaded. The groups turn and project the rest of the spheres for themselves,
// to the bit of their records (render/sphere_groups.h). Turning only the records read spares
// rewriting tens of millions of them every frame, and a view that holds still turns none again.

#include <cstdint>
#include <vector>

#include "render/projection.h"
#include "render/shown_spheres.h"
#include "render/view_state.h"

struct SphereList;

// The records turned so, and what they hold: valid while the list is the one of `listVersion`
// and its partialTurn is still `turn`, which no stage that turns or projects every record
// leaves as it is.
struct TurnedRecords {
  std::vector<uint64_t> bits;  // bit k - 1 for sphere k, as ShownSpheres
  uint64_t listVersion = 0;
  uint64_t turn = 0;
  ViewRotation rotation{};
  Projection projection{};
};

// Makes `turned` ready for records turned by `rotation` and projected by `projection`: kept
// where its records still hold them, else cleared. Short of memory it throws std::bad_alloc,
// and `turned` then holds no list's records.
void PrepareTurnedRecords(TurnedRecords& turned, const SphereList& spheres,
                          const ViewRotation& rotation, const Projection& projection);

// Turns and projects, as RotateAndProjectSpheres does with turned.rotation and
// turned.projection, the records of the spheres noted in any of the `noteCount` notes (each of
// the list as it stands) and not set in `turned`, and sets them there; then only these records
// are known to hold the view (SphereList::partialTurn). On up to `threadCount` threads.
void TurnNotedRecords(SphereList& spheres, const ShownSpheres* const* notes, int32_t noteCount,
                      TurnedRecords& turned, int32_t threadCount);
