#include "app/poster.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "render/render_stages.h"

namespace {

// The pictures go to files, whatever the screen: 32-bit pixels, which convert to RGB exactly.
constexpr DisplayFormat kFileFormat{32, 0, -1};

// The records a poster's frame writes, apart from the pane's.
struct PosterRecords {
  FrameBuffers frame;
  ViewState view;
  RenderSettings settings;
  PresentState present;
};

// Whether the blocks the frame will take for a raster of the poster's size can be had now: a
// frame that runs out of memory halfway ends the program, a poster too large must not.
bool FrameMemoryThere(int32_t eyeWidth, int32_t height, int32_t width) {
  const int64_t rasterPixels = int64_t{2 * eyeWidth} * (2 * height);
  const int64_t blocks[] = {
      rasterPixels * 4,                                               // depth buffer
      rasterPixels * 8,                                               // index planes
      int64_t{3} * ColourStrideFor(2 * eyeWidth) * (height + 2) * 2,  // colour buffer
      int64_t{DisplayImagePitch(width)} * (height + 1) * 4,           // display image
  };
  std::vector<void*> taken;
  bool there = true;
  for (const int64_t bytes : blocks) {
    if (bytes <= 0 || static_cast<uint64_t>(bytes) > SIZE_MAX) {
      there = false;
      break;
    }
    void* block = std::malloc(static_cast<size_t>(bytes));
    if (!block) {
      there = false;
      break;
    }
    taken.push_back(block);
  }
  for (void* block : taken) std::free(block);
  return there;
}

// The pane's pan, in raster pixels, for a frame whose eye images are `scale` times as wide.
int32_t ScaledPan(int32_t pan, float scale) {
  return static_cast<int32_t>(std::lround(static_cast<double>(pan) * scale));
}

}  // namespace

PosterOutcome RenderPoster(Application& app, int32_t width, int32_t height, RgbImage& image) {
  const int32_t views = ViewsAcross(app.view);
  const int32_t paneEyeWidth = app.frame.imageWidth / views;
  const int32_t eyeWidth = width / views;
  if (!app.frameContext.packingReady || paneEyeWidth <= 0 || eyeWidth <= 0 || height <= 0) {
    return PosterOutcome::kNothing;
  }

  std::unique_ptr<PosterRecords> records;
  try {
    records = std::make_unique<PosterRecords>();
    image.pixels.resize(static_cast<size_t>(width) * height * 3);
  } catch (const std::bad_alloc&) {
    image = RgbImage{};
    return PosterOutcome::kOutOfMemory;
  }
  if (!FrameMemoryThere(eyeWidth, height, width)) {
    image = RgbImage{};
    return PosterOutcome::kOutOfMemory;
  }

  PosterRecords& poster = *records;
  poster.view = app.view;
  poster.settings = app.settings;
  const float scale = static_cast<float>(eyeWidth) / static_cast<float>(paneEyeWidth);
  poster.view.panX = ScaledPan(app.view.panX, scale);
  poster.view.panY = ScaledPan(app.view.panY, scale);
  FrameBuffers& frame = poster.frame;
  frame.imageWidth = poster.present.image.width = width;
  frame.imageHeight = poster.present.image.height = height;
  frame.imageCentreX = width / 2;
  frame.imageCentreY = height / 2;
  poster.present.blitWidth = BlitWidthFor(width);

  FrameContext context{frame,       app.spheres,    poster.view, poster.settings, app.gamma,
                       app.colours, poster.present, kFileFormat, app.features,    app.threadCount};
  // Whoever watches the pane's rasters sees the poster's too (at its own raster size).
  context.afterRaster = app.frameContext.afterRaster;
  context.shadowSearchIndexed = app.frameContext.shadowSearchIndexed;
  context.packingReady = true;
  FrameRequest request;
  request.width = width;
  request.height = height;
  // A single view draws the spheres as the pane last turned them; a stereo pair turns them
  // for each eye, as the pane's frames do.
  request.reuseRotation = app.view.stereoMode == kStereoOff;
  const FrameResult result = RenderFrame(context, request);

  // The poster's frame wrote its own discs into the shared view records, and a stereo pair its
  // own turns of the eyes; the pane's next frame may shade its raster again with them. The
  // pane's view still holds the rotation its last eye was drawn with.
  if (!request.reuseRotation) {
    RotateStage(app.spheres, app.view, app.features, app.threadCount);
  }
  ProjectStage(app.spheres, app.view, app.settings, app.features, app.threadCount, 0);

  if (result.output != FrameOutput::kPicture) {
    image = RgbImage{};
    return PosterOutcome::kNothing;
  }
  const RgbSize size = DisplayRgbSize(poster.present.image, result.picture.layout);
  if (size.width <= 0 || size.height <= 0 || size.width > width || size.height > height) {
    image = RgbImage{};
    return PosterOutcome::kNothing;
  }
  image.width = size.width;
  image.height = size.height;
  image.pixels.resize(static_cast<size_t>(size.width) * size.height * 3);
  for (int32_t y = 0; y < size.height; ++y) {
    DisplayRowToRgb(poster.present.image, result.picture.layout, kFileFormat,
                    poster.present.palette, app.colours, y,
                    image.pixels.data() + static_cast<size_t>(y) * size.width * 3);
  }
  return PosterOutcome::kDone;
}
