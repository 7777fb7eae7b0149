#pragma once
// Turns the smoothed colour buffer (16 bits per channel, 0 .. 4080, bottom row first) into the
// display image: the screen's own pixel format, top row first, laid out exactly as the shell's
// device-dependent bitmap wants it. Gamma is applied here, and the loss of precision is hidden
// by error diffusion or dithering chosen per format.
//
// Display image rows (N = converted pixels per row: n = W x viewsAcross, 2n in preview mode;
// pad = background columns right of them):
//   32 bits   4 bytes per pixel (blue, green, red, 0), N + pad pixels per row
//   24 bits   3 bytes (blue, green, red), 3 (N + pad) bytes, plus 1 when N + pad is odd
//   16 bits   5-6-5 or 5-5-5 words, red highest; imageWidth pixels per row
//   8 bits    one palette byte; imageWidth rounded up to even bytes per row
//   16 colours four bit planes per row, each ((N + 15) / 16) x 2 bytes, bit k of the colour
//             number in plane k, most significant bit leftmost
//   mono      one bit per pixel, ((N + 15) / 16) x 2 bytes, most significant bit leftmost
// At full resolution image row r is display row H - 1 - r; in preview mode each image pixel
// becomes a 2 x 2 block in display rows 2H - 2 - 2r and 2H - 1 - 2r.
//
// The blit itself (bitmap, memory device context, palette realization) is the shell's: it
// copies `bitmapBytes` bytes of the display image into an imageWidth x imageHeight bitmap and
// blits `blitWidth` x `blitHeight` pixels of it.

#include <cstdint>

#include "base/noise.h"
#include "base/worker_band.h"
#include "packing/colour_schemes.h"
#include "present/display_format.h"
#include "present/display_image.h"
#include "present/gamma_tables.h"
#include "present/palette.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"

inline constexpr int32_t kMaxConversionBands = 8;
inline constexpr uint32_t kConversionSeed = 1;

// State of the presentation that lives from frame to frame; the shell owns one.
struct PresentState {
  DisplayImage image;
  // Pixels per row the shell blits: imageWidth rounded down to a multiple of 8, plus 8; the
  // screen width in fullscreen mode. Kept by the shell when the pane or the mode changes.
  int32_t blitWidth = 360;
  int32_t extraRow = 0;     // preview mode on a pane of odd height: one background row below
  int32_t paletteBank = 1;  // 8-bit screens: the bank the next frame writes (1 = A, 0 = B)
  FramePalette palette;
  // The 16-bit preview's weight jitter: a generator per band, each on its own stretch of the
  // sequence, never reseeded.
  NoiseState bandNoise[kMaxConversionBands] = {
      BandNoise(kConversionSeed, 0), BandNoise(kConversionSeed, 1), BandNoise(kConversionSeed, 2),
      BandNoise(kConversionSeed, 3), BandNoise(kConversionSeed, 4), BandNoise(kConversionSeed, 5),
      BandNoise(kConversionSeed, 6), BandNoise(kConversionSeed, 7)};
};

// What one conversion reads besides the frame buffers.
struct PresentContext {
  const GammaTables& gamma;
  const RenderSettings& settings;  // backgroundLevel1020
  const ColourTable& colours;      // entries 0 .. 15: the colours of a 16-colour screen
  DisplayFormat format;
  int32_t viewsAcross = 1;         // 2 when the stereo pair stands side by side
  int32_t threadCount = 1;         // worker limit
  bool cpuHasSse2 = true;          // without it the conversion stays on the calling thread
};

// Geometry of the display image for the current frame.
struct DisplayLayout {
  DisplayPath path = DisplayPath::kNone;
  int32_t imageColumns = 0;   // n: colour buffer pixels per row
  int32_t imageRows = 0;      // H
  int32_t scale = 1;          // 2 in preview mode: every pixel becomes a 2 x 2 block
  int32_t convertedWidth = 0; // N = n x scale
  int32_t padColumns = 0;
  int32_t extraRow = 0;
  int32_t rowBytes = 0;       // distance of two display rows in bytes
  int32_t displayRows = 0;    // H x scale + extraRow
  int64_t bitmapBytes = 0;    // bytes the shell copies into its bitmap
};

DisplayLayout ComputeDisplayLayout(const FrameBuffers& frame, const PresentState& present,
                                   const PresentContext& context);

// Bands of one conversion: up to 8 for tall frames, one for the formats that convert the whole
// image at once (8 bits, 16 colours, monochrome) and without SSE2.
int32_t ConversionBandCount(DisplayPath path, int32_t imageRows, int32_t threadCount,
                            bool cpuHasSse2);

// The result of PresentFrame: what the shell blits.
struct PresentedImage {
  bool converted = false;  // false: nothing to blit (no pixels, or the buffers are too small)
  DisplayLayout layout;
  int32_t bands = 0;
  int32_t blitWidth = 0, blitHeight = 0;
  // 8-bit screens: realize present.palette.entries[0 .. entryCount - 1] before the blit.
  bool realizePalette = false;
};

// Converts the frame into present.image, band 0 on the calling thread. On 8-bit screens it
// also builds the frame palette and then flips paletteBank for the next frame.
PresentedImage PresentFrame(FrameBuffers& frame, PresentState& present,
                            const PresentContext& context);

// One band of the conversion: display rows of image rows [BandBegin, BandEnd) of H. Bands
// write disjoint rows and use their own error rows and noise, so they may run at once.
void ConvertBand(FrameBuffers& frame, PresentState& present, const PresentContext& context,
                 const DisplayLayout& layout, const WorkerBand& band);

// The gamma-corrected background grey, 0 .. 255, that pads rows on 32-, 24- and 16-bit screens.
int32_t BackgroundGrey8(const GammaTables& gamma, const RenderSettings& settings);

// Blit width for a pane imageWidth pixels wide.
inline int32_t BlitWidthFor(int32_t imageWidth) { return imageWidth - imageWidth % 8 + 8; }
