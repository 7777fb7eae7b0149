#pragma once
// Working memory of the raster bands, kept with the frame so that once the sizes have settled
// drawing a frame allocates nothing.

#include <cstdint>
#include <vector>

#include "render/raster_hierarchy.h"
#include "render/shown_spheres.h"

// What drawing needs of a sphere whose disc reaches a band: the disc in raster pixels (centre
// cx, cy from the render origin, radius R), the rotated sphere, and its rows clipped to the
// band (buffer rows).
struct DrawDisc {
  float cx, cy, R;
  float viewX, viewY, viewDepth, radius;
  int32_t number;  // sphere number, 1-based
  int32_t firstRow, lastRow;
};

// One band's discs of the current segment of the sphere list, per chunk of rows, each chunk's
// in the order they were binned: a disc reaching several chunks is in each of them.
struct RasterBandScratch {
  std::vector<std::vector<DrawDisc>> chunkDiscs;  // at least one per chunk; those past unused
  int64_t binned = 0;                             // discs of the segment
  std::vector<float> tiles;           // the band's depth summary, by squares of pixels
  std::vector<float> tileBlocks;      // the same by blocks of two squares by two
  std::vector<float> wideTileBlocks;  // and by blocks of four squares by four
  HierarchyWalk walk;                 // what the hierarchy's walk left in, and its memory
  ShownSpheres shown[2];              // what the band showed in each index plane last time
  RadiusRange radii;                  // of the list drawn last
  std::vector<int32_t> shownNumbers;  // the numbers of the spheres shown, in list order
};
