#pragma once
// The sphere list as comma-separated text, one sphere per line after a header line:
//   index,x,y,z,radius,generation,lineage
// with the centres and radii as stored (nine significant digits give back the same floats).

#include <cstdio>

struct SphereList;

// Writes the table to `file`; false when the stream refused a line.
bool WriteSphereTable(std::FILE* file, const SphereList& spheres);
