#pragma once
// The per-sphere view record. The sphere list owns the array (index = sphere number);
// the packing engine writes `radius`, the colour schemes `colourIndex`, and every frame
// the rotation and projection stages fill the rest.

#include <cstdint>

struct ViewSphere {
  float viewX = 0;         // rotated centre, screen-horizontal, world units
  float viewDepth = 0;     // rotated centre along the view axis; larger is farther
  float viewY = 0;         // rotated centre, screen-vertical; image rows grow with it
  float screenX = 0;       // projected centre, image pixels from the render origin
  float screenY = 0;
  float screenRadius = 0;  // projected radius in image pixels; exactly 0 means culled
  float radius = 0;        // negative for a sphere of negative curvature
  uint16_t colourIndex = 0;
};

static_assert(sizeof(ViewSphere) == 32, "view records are packed for the stored-sphere budget");
