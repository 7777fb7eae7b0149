#include "render/frame_buffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/out_of_memory.h"
#include "render/view_state.h"

namespace {

// A zero-byte request (an empty pane) still gets a block, so that a null result always means
// the memory ran out.
void* AllocateOrDie(int64_t bytes) {
  void* block = std::malloc(static_cast<std::size_t>(std::max<int64_t>(bytes, 1)));
  if (block == nullptr) FatalOutOfMemory();
  return block;
}

void ReallocateRaster(FrameBuffers& frame, int64_t pixels, int64_t colourMeasure,
                      int64_t colourValues) {
  std::free(frame.colourBuffer);
  std::free(frame.indexBlock);
  std::free(frame.depthBuffer);
  frame.colourBuffer = nullptr;
  frame.indexBlock = nullptr;
  frame.depthBuffer = nullptr;
  frame.pixelCapacity = pixels;
  frame.colourCapacity = colourMeasure;
  frame.depthBuffer = static_cast<float*>(AllocateOrDie(pixels * int64_t{sizeof(float)}));
  frame.indexBlock = static_cast<uint8_t*>(AllocateOrDie(8 * pixels));
  frame.colourBuffer =
      static_cast<uint16_t*>(AllocateOrDie(colourValues * int64_t{sizeof(uint16_t)}));
  frame.colourBufferValues = colourValues;
}

}  // namespace

FrameBuffers::~FrameBuffers() {
  std::free(depthBuffer);
  std::free(indexBlock);
  std::free(colourBuffer);
}

void PrepareFrameBuffers(FrameBuffers& frame, const ViewState& view, int32_t rasterWidth,
                         int32_t rasterHeight, bool& reuseRaster) {
  if (rasterWidth == frame.allocWidth && rasterHeight == frame.allocHeight) return;
  frame.allocWidth = rasterWidth;
  frame.allocHeight = rasterHeight;
  // A raster of another size can never be shaded again, whatever happens to the memory.
  reuseRaster = false;

  const int64_t pixels = int64_t{rasterWidth} * rasterHeight;
  const int64_t colourMeasure = int64_t{frame.colourStride} * rasterHeight;
  const int64_t colourValues = int64_t{frame.colourRowPitch} * (int64_t{frame.renderCentreY} + 2);

  bool reallocate;
  if (pixels > frame.pixelCapacity) {
    reallocate = true;
  } else if (pixels == frame.pixelCapacity) {
    reallocate = colourMeasure != frame.colourCapacity;
  } else if (colourMeasure >= frame.colourCapacity) {
    reallocate = true;
  } else {
    const bool mayShrink = frame.previewMode == 0 && view.stereoMode == kStereoOff;
    reallocate = mayShrink && frame.pixelCapacity >= 3 * pixels &&
                 frame.colourCapacity >= 3 * colourMeasure;
  }
  // The colour measure follows the raster height, but the buffer needs the image height plus
  // two rows: a wide, low pane after a narrow, tall one can need more than the kept block.
  if (colourValues > frame.colourBufferValues) reallocate = true;
  if (reallocate) ReallocateRaster(frame, pixels, colourMeasure, colourValues);
}

void ClearPassBuffers(FrameBuffers& frame, int32_t pass, int32_t sphereCount) {
  if (frame.depthBuffer == nullptr) return;  // no raster has been sized yet
  const int64_t pixels = int64_t{frame.allocWidth} * frame.allocHeight;
  if (pass == 0) frame.indexWidth = IndexWidthFor(sphereCount);
  const int64_t entryBytes = frame.indexWidth == kIndex8 ? 1 : frame.indexWidth == kIndex16 ? 2 : 4;
  std::memset(IndexPlane(frame, pass), 0, static_cast<std::size_t>(pixels * entryBytes));
  std::fill(frame.depthBuffer, frame.depthBuffer + pixels, kFarDepth);
}
