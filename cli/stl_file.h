#pragma once
// Binary STL: an 80-byte header, the triangle count, then per triangle its unit normal, its
// three corners (float32 each, little-endian, mm) and a zero attribute word.

#include <cstdio>

#include "cli/union_mesh.h"

bool WriteBinaryStl(std::FILE* file, const TriangleMesh& mesh);
