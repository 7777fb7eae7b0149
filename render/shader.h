#pragma once
// The shading stage: every image pixel from its 2 x 2 block of index cells (one sample when the
// four cells agree, else one per cell), lit by Phong over up to eight lights, fogged toward the
// background grey, filtered horizontally [1 2 1] and written as 16-bit RGB (0 .. 4080) into the
// colour buffer, image row y into buffer row y + 2.
//
// Sample positions are in image pixels relative to the view axis: x grows with the columns,
// y with the rows (upward on the screen).

#include <cstdint>

#include "base/noise.h"
#include "base/worker_band.h"
#include "packing/view_sphere.h"
#include "render/fog.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"
#include "render/shadow.h"
#include "render/shadow_batch.h"
#include "render/shadow_candidates.h"
#include "render/view_state.h"

struct ColourTable;

// The per-sample routines are large, but the pixel loop calls them at every pixel: they must be
// inlined into it whatever the optimiser's size heuristics say.
#if defined(_MSC_VER)
#define SFERION_HOT_INLINE __forceinline
#else
#define SFERION_HOT_INLINE [[gnu::always_inline]] inline
#endif

// Everything the shading stage reads; none of it changes while the stage runs. The frame holds
// the image geometry (renderWidth x renderHeight, render origin) and the index planes; the view
// holds the pan, already halved into image pixels, and the stereo mode.
struct ShadeInputs {
  const FrameBuffers& frame;
  const ViewState& view;
  const RenderSettings& settings;
  const ViewSphere* spheres;
  int32_t sphereCount;
  const ColourTable& colours;
  const ShadowIndex* shadowIndex = nullptr;  // the packing's sphere hierarchy for shadow rays
  ShadowTurn shadowTurn;  // how the view records were turned from the packing
  // Phong, with shadows or without, shades the four samples of a pixel side by side where the
  // processor can; false keeps the sample-by-sample loop, which gives the same picture.
  bool fourSamplesAtOnce = true;
  // Phong without shadows shades two such pixels side by side, eight samples at once, with
  // fourSamplesAtOnce, on processors with AVX2; the picture is the same.
  bool eightSamplesAtOnce = false;
  // The packing's centres, when shadow rays are to turn the spheres they test from these by the
  // view's rotation rather than read their view records (render/shadow.h).
  const float* centres = nullptr;
  // Shadow rays test the hierarchy's boxes eight at a time (processors with AVX2).
  bool eightBoxesAtOnce = false;
};

// What one band's samples read and the little they keep: a private copy of the settings (with
// the light vectors computed should the caller not have done so), the band's noise source and
// its fog cache. The noise state is a copy, kept apart from the buffers the band writes so that
// it can stay in a register; whoever owns the context carries it back to the band's state.
struct SampleContext {
  SampleContext(const ShadeInputs& inputs, NoiseState noise);
  SampleContext(const SampleContext&) = delete;
  SampleContext& operator=(const SampleContext&) = delete;

  RenderSettings settings;
  const ViewSphere* spheres;
  const float (*colours)[3];
  ShadowScene shadow;
  ShadowCandidates shadowCandidates;
  ShadowBatch shadowBatch;  // the rays of the row being shaded, where they walk together
  NoiseState noise;
  FogCache fog;
  // Light 0 on a face toward the viewer: the flat cut faces in Phong, every toon interior.
  float flatDiffuse;
  float flatSpecular;
  bool fourSamplesAtOnce;
  bool eightSamplesAtOnce;
};

// The colour of one sample of index code `code` at (x, y), by the settings' shading mode, into
// out (0 .. 1 per channel). Returns the fog factor: the share of lit colour that survived fog,
// 0 for the background.
float ShadeSample(SampleContext& context, int32_t code, float x, float y, float out[3]);

// Shades the image rows of `band` (rows bandIndex x H / bandCount up to the next band's) with
// the view axis at image pixel (centreX, centreY). Writes only those rows of the colour buffer.
// The second pass of a stereo frame (band.pass 1) shades index plane 1: beside the first eye's
// image when the eyes lie side by side, into the green and blue channels in red/green, where
// the first pass keeps red. The band's row values and shadow candidates are its own memory:
// when they cannot be had, std::bad_alloc leaves the band, and the shading stage (RunStage)
// ends the program through FatalOutOfMemory once every band is joined.
void ShadeBand(const ShadeInputs& inputs, int32_t centreX, int32_t centreY, const WorkerBand& band,
               NoiseState& noise);

// Body of the shading stage for one band: ShadeBand around the render origin plus the pan.
// The caller computes the light vectors before the stage when lightsReady is 0.
void ShadeWorker(const ShadeInputs& inputs, const WorkerBand& band, NoiseState& noise);

// ShadeWorker for image rows first .. end - 1 of pass `pass`, whichever band shades them, with
// the noise that `noiseBands` bands (band b from BandNoise(noiseSeed, b)) draw there. A band that
// begins part-way through another's rows first counts the values that one draws before them, so
// however the rows are shared out, the picture is the one the noise bands shade.
void ShadeWorkerRows(const ShadeInputs& inputs, int32_t first, int32_t end, int32_t pass,
                     int32_t noiseBands, uint32_t noiseSeed);
