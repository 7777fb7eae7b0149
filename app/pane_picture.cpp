/*
 * Picks the source of the pane's pixels and turns it into RGB rows. PanePictureOf settles source,
 * layout and size once; PanePictureRow needs that same result for each row, and PaneImage runs the
 * two together to fill one block of memory.
 */
#include "app/pane_picture.h"

PanePicture PanePictureOf(const Application& app) {
  PanePicture picture;
  const FrameBuffers& frame = app.frame;
  if (!app.frameContext.packingReady || frame.renderWidth <= 0 || frame.renderHeight <= 0) {
    return picture;
  }
  if (app.display.displayBits == 32 || app.display.displayBits == 24) {
    const PresentContext context{app.gamma,
                                 app.settings,
                                 app.colours,
                                 app.display,
                                 ViewsAcross(app.view),
                                 app.threadCount,
                                 app.features.cpuHasSse2 != 0};
    picture.fromDisplay = true;
    picture.layout = ComputeDisplayLayout(frame, app.present, context);
    picture.size = DisplayRgbSize(app.present.image, picture.layout);
  } else {
    picture.size = ColourBufferRgbSize(frame, ViewsAcross(app.view));
  }
  // One empty side empties both, so 640 x 0 becomes 0 x 0 and PaneImage ends up with no pixels.
  if (picture.size.width <= 0 || picture.size.height <= 0) picture.size = RgbSize{};
  return picture;
}

void PanePictureRow(const Application& app, const PanePicture& picture, int32_t y, uint8_t* out) {
  if (picture.fromDisplay) {
    DisplayRowToRgb(app.present.image, picture.layout, app.display, app.present.palette,
                    app.colours, y, out);
  } else {
    ColourBufferRowToRgb(app.frame, app.gamma, picture.size.width, y, out);
  }
}

RgbImage PaneImage(const Application& app) {
  const PanePicture picture = PanePictureOf(app);
  RgbImage image;
  // The cast comes first so that the product is formed in size_t, not in int32_t: 640 x 480 gives
  // 921600 bytes.
  image.pixels.resize(static_cast<size_t>(picture.size.width) * picture.size.height * 3);
  image.width = picture.size.width;
  image.height = picture.size.height;
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  for (int32_t y = 0; y < image.height; ++y) {
    // Rows carry no padding: at width 640, row 2 starts at byte 3840.
    PanePictureRow(app, picture, y, image.pixels.data() + y * rowBytes);
  }
  return image;
}
