/*
 * Turns picture options into a view, settings, tables and frame sizes, renders a frame from them
 * and hands it back as RGB. SetUpPicture fills the PictureState, PictureContext then joins that
 * state to the spheres, colours and thread count, and RenderPicture draws through the context.
 * RenderPicture changes the state but gives the renderer only the context, so both must stem from
 * the same PictureState. IndexPlaneToIdMap works on the frame buffers alone.
 */
#include "cli/picture.h"

#include <algorithm>
#include <cstring>

#include "base/processor_features.h"
#include "render/view_transform.h"
#include "session/defaults.h"

// The third value is the number of colours at the shallow depths, two to the power of bits (8
// gives 256), and -1 above them. Depths 15 and 16 share 16-bit storage and differ in the second
// value; an unlisted depth becomes 32 bits.
DisplayFormat DisplayFormatForBits(int32_t bits) {
  switch (bits) {
    case 24: return DisplayFormat{24, 0, -1};
    case 16: return DisplayFormat{16, 1, -1};
    case 15: return DisplayFormat{16, 0, -1};
    case 8: return DisplayFormat{8, 0, 256};
    case 4: return DisplayFormat{4, 0, 16};
    case 1: return DisplayFormat{1, 0, 2};
    default: return DisplayFormat{32, 0, -1};
  }
}

void SetUpPicture(PictureState& state, const PictureOptions& options, SphereList& spheres,
                  ColourTable& colours) {
  // The view as Calc and the generation run leave it, then the options.
  ViewState& view = state.view;
  // The reset comes first so that it cannot overwrite the options, and the rotation is built once
  // both angles are in place.
  ResetCalcView(view);
  view.viewElevation = options.elevation;
  view.viewAzimuth = options.azimuth;
  BuildViewRotation(view);
  view.zoom = options.zoom;
  view.panX = options.panX;
  view.panY = options.panY;
  view.stereoMode = options.stereoMode;

  RenderSettings& settings = state.settings;
  settings.shadingMode = options.shadingMode;

  // Lights as the Light Setup dialog leaves them; the vectors follow with the first shading.
  settings.lastLightIndex = options.lightCount - 1;
  // Three lights give a last index of 2 and a scale of 1/3; the division needs a lightCount of at
  // least 1.
  settings.lightScale = 1.0f / static_cast<float>(options.lightCount);
  for (const LightAim& aim : options.lights) {
    settings.lightAzimuth[aim.light] = aim.azimuth;
    settings.lightPolar[aim.light] = aim.polar;
  }
  settings.lightsReady = 0;

  // Material and gamma as the Color Options dialog leaves them.
  settings.ambient = options.ambient.value_or(settings.ambient);
  settings.diffuse = options.diffuse.value_or(settings.diffuse);
  settings.specular = options.specular.value_or(settings.specular);
  settings.shininess = options.shininess.value_or(settings.shininess);
  settings.hue = options.hue.value_or(settings.hue);
  // The absent options above keep the value already in settings, whereas an absent gamma falls
  // back to a constant. The specular table takes the resolved specular and shininess, so it must
  // be built after them.
  BuildGammaTables(settings, *state.tables, options.gamma.value_or(kDefaultGamma));
  BuildSpecularTable(settings, settings.specular, settings.shininess);

  // Fog and background as the Background/Fog dialog leaves them.
  state.display = DisplayFormatForBits(options.displayBits);
  settings.fogMode = options.fogMode;
  settings.fogDensity = options.fogDensity.value_or(settings.fogDensity);
  settings.fogStart = options.fogStart.value_or(settings.fogStart);
  settings.fogCutoff = options.fogCutoff.value_or(settings.fogCutoff);
  // The default level depends on the display's colour count, so state.display has to be set before
  // this. The setting then keeps what SetBackgroundLevel returns, not the level asked for.
  const int32_t level = options.background.value_or(DefaultBackgroundLevel(state.display.displayColours));
  settings.backgroundLevel = SetBackgroundLevel(settings, level);

  ApplyColourScheme(colours, spheres, options.colourScheme, settings.hue);

  // The pane, as its WM_SIZE sets it.
  FrameBuffers& frame = state.frame;
  state.paneWidth = options.width;
  state.paneHeight = options.height;
  frame.imageWidth = state.present->image.width = options.width;
  frame.imageHeight = state.present->image.height = options.height;
  frame.imageCentreX = options.width / 2;
  frame.imageCentreY = options.height / 2;
  state.present->blitWidth = BlitWidthFor(options.width);
  state.preview = options.preview;
}

FrameContext PictureContext(PictureState& state, SphereList& spheres, const ColourTable& colours,
                            int32_t threadCount) {
  FrameContext context{state.frame,   spheres,       state.view,
                       state.settings, *state.tables, colours,
                       *state.present, state.display, DetectProcessorFeatures(),
                       threadCount};
  context.packingReady = true;
  return context;
}

RgbImage RenderPicture(PictureState& state, FrameContext& context) {
  FrameResult result;
  if (state.preview) {
    // A drag frame: half the pane at half the zoom, the pan in the halved raster.
    ViewState& view = state.view;
    const float zoom = view.zoom;
    const int32_t panX = view.panX, panY = view.panY;
    state.frame.previewMode = 1;
    // Integer halving drops the remainder, 7 becoming 3, so the pan is later restored from the
    // saved copies, not doubled back.
    view.panX /= 2;
    view.panY /= 2;
    view.zoom *= 0.5f;
    result = RenderFrame(context, FrameRequest{});
    view.zoom = zoom;
    view.panX = panX;
    view.panY = panY;
    state.frame.previewMode = 0;
  } else {
    result = RenderFrame(context, FrameRequest{});
  }
  if (result.output != FrameOutput::kPicture) return RgbImage{};

  RgbImage converted = DisplayImageToRgb(state.present->image, result.picture.layout, state.display,
                                         state.present->palette, context.colours);
  if (converted.width == state.paneWidth && converted.height == state.paneHeight) {
    return converted;
  }
  RgbImage pane;
  pane.width = state.paneWidth;
  pane.height = state.paneHeight;
  const auto grey =
      static_cast<uint8_t>(PaneBrushGrey(*state.tables, state.settings.backgroundLevel));
  pane.pixels.assign(static_cast<size_t>(pane.width) * pane.height * 3, grey);
  // The picture sits at the top left of the grey pane. A 320 x 240 picture in a 640 x 480 pane
  // fills 240 rows with 960 bytes each; a larger picture is cut at the right and bottom.
  const int32_t columns = std::min(converted.width, pane.width);
  const int32_t rows = std::min(converted.height, pane.height);
  for (int32_t y = 0; y < rows; ++y) {
    std::memcpy(&pane.pixels[static_cast<size_t>(y) * pane.width * 3],
                &converted.pixels[static_cast<size_t>(y) * converted.width * 3],
                static_cast<size_t>(columns) * 3);
  }
  return pane;
}

RgbImage IndexPlaneToIdMap(const FrameBuffers& frame, int32_t pass) {
  RgbImage image;
  image.width = frame.renderWidth;
  image.height = frame.renderHeight;
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
  for (int32_t y = 0; y < image.height; ++y) {
    // The raster's row 0 is the bottom row.
    const int64_t row = int64_t{image.height - 1 - y} * frame.allocWidth;
    uint8_t* out = &image.pixels[static_cast<size_t>(y) * image.width * 3];
    for (int32_t x = 0; x < image.width; ++x, out += 3) {
      // Rows lie allocWidth entries apart, which may exceed the width drawn, so the offset cannot
      // be built from renderWidth.
      const int32_t entry = ReadIndexEntry(frame, pass, row + x);
      // A negative entry marks a cut face and its magnitude is the sphere number: -5 becomes
      // 0x800005, stored as the bytes 128, 0, 5, while 5 is stored as 0, 0, 5.
      const uint32_t value =
          entry >= 0 ? static_cast<uint32_t>(entry) : static_cast<uint32_t>(-entry) | kIdMapCutFace;
      out[0] = static_cast<uint8_t>(value >> 16);
      out[1] = static_cast<uint8_t>(value >> 8);
      out[2] = static_cast<uint8_t>(value);
    }
  }
  return image;
}
