#pragma once
// The shells of a closed triangle mesh: sets of triangles joined through shared edges. The union
// of fused spheres encloses small sealed voids where grown spheres close a gap between them;
// each is a shell of its own whose triangles face inwards (negative volume). A print cannot
// empty them and slicers want one surface, so they are filled by dropping those shells.

#include <cstdint>

#include "cli/union_mesh.h"

struct ShellSummary {
  int32_t shells = 0;    // outward-facing shells: the parts of the print
  int32_t cavities = 0;  // inward-facing shells
  double volume = 0;     // signed volume of all shells, mm^3
};

ShellSummary SummariseShells(const TriangleMesh& mesh);

// Drops every shell of negative volume; returns how many went. Vertices are kept, used or not.
int32_t DropEnclosedCavities(TriangleMesh& mesh);
