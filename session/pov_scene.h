#pragma once
// The packing as a POV-Ray 3.7 scene of the view on screen: an orthographic camera that frames
// what the picture frames, the lights in use as parallel lights, each sphere in its scheme's
// colour with the material as finishes, the background grey, and the fog of each sphere baked
// into it. Written in one pass, sphere by sphere, so that packings of any size can be exported.
//
// Render at the picture's size (or twice it, the raster's size) with anti-aliasing off and the
// display gamma as the file gamma, for example
//   povray +Ipacking.pov +Opacking.png +W800 +H700 -A File_Gamma=1.7 Display=off

#include <cstdint>
#include <cstdio>

#include "packing/colour_schemes.h"
#include "packing/sphere_list.h"
#include "render/render_settings.h"
#include "render/view_state.h"

struct PovSceneOptions {
  float minRadius = 0;  // spheres of smaller radius are left out
  // Each sphere a flat, unlit colour that holds its sphere number k (red the high byte, blue
  // the low one; the background 0), as the id maps do; no fog. Rendered with File_Gamma=1.0
  // every pixel names the sphere it shows.
  bool identityColours = false;
};

// Writes the scene of the spheres as a frame of imageWidth x imageHeight pixels (one eye's
// image) would draw them with `view` (its built rotation, zoom, eye depth and pan) and
// `settings` (lights, material, fog, background); the colours are those the spheres' colour
// indices hold in `colours`. Spheres the frame culls are left out. False when the stream
// refused to take the text.
bool WritePovScene(std::FILE* file, const SphereList& spheres, const ColourTable& colours,
                   const ViewState& view, const RenderSettings& settings, int32_t imageWidth,
                   int32_t imageHeight, const PovSceneOptions& options);
