#include "session/frame_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "packing/removal.h"
#include "present/display_rgb.h"
#include "render/raster_hierarchy.h"
#include "render/render_stages.h"
#include "render/stage_bands.h"
#include "render/view_transform.h"
#include "session/defaults.h"
#include "tests/support/packing_run.h"

namespace {

// A packing, the records a window keeps for it, and the view a Calc leaves: elevation 30,
// azimuth 312, zoom 3, eye at -10. The pane is width x height on a 32-bit screen.
struct FrameScene {
  PackingRun packing;
  FrameBuffers frame;
  ViewState view;
  RenderSettings settings;
  std::unique_ptr<GammaTables> tables = std::make_unique<GammaTables>();
  std::unique_ptr<PresentState> present = std::make_unique<PresentState>();
  DisplayFormat display;
  ProcessorFeatures features = DetectProcessorFeatures();
  bool packingReady = true;

  FrameScene(int32_t generations, int32_t width, int32_t height) {
    packing.RunGenerations(generations, 2);
    SetViewAfterCalc(view);
    BuildGammaTables(settings, *tables, 1.7f);
    BuildSpecularTable(settings, settings.specular, settings.shininess);
    SetPane(width, height);
  }

  void SetPane(int32_t width, int32_t height) {
    frame.imageWidth = present->image.width = width;
    frame.imageHeight = present->image.height = height;
    frame.imageCentreX = width / 2;
    frame.imageCentreY = height / 2;
    present->blitWidth = BlitWidthFor(width);
  }

  void SetStereo(StereoMode mode) { view.stereoMode = mode; }

  FrameContext Context(int32_t threadCount) {
    FrameContext context{frame,    packing.spheres, view,     settings, *tables,  packing.colours,
                         *present, display,         features, threadCount};
    context.packingReady = packingReady;
    return context;
  }

  SphereList& spheres() { return packing.spheres; }
};

// Counts the passes that rasterized, and what the raster geometry was then.
struct RasterLog {
  struct Pass {
    int32_t pass, width, height;
  };
  std::vector<Pass> passes;
  void Attach(FrameContext& context) {
    context.afterRaster = [this](const FrameBuffers& frame, int32_t pass) {
      passes.push_back({pass, frame.renderWidth, frame.renderHeight});
    };
  }
};

// A copy of a rasterized pass: its index plane (as 32-bit entries) and depth buffer.
struct PlaneCopy {
  int32_t width = 0, height = 0;
  std::vector<int32_t> codes;
  std::vector<float> depth;

  static PlaneCopy Of(const FrameBuffers& frame, int32_t pass) {
    PlaneCopy copy;
    copy.width = frame.renderWidth;
    copy.height = frame.renderHeight;
    for (int32_t y = 0; y < copy.height; ++y) {
      for (int32_t x = 0; x < copy.width; ++x) {
        const int64_t offset = int64_t{y} * frame.allocWidth + x;
        copy.codes.push_back(ReadIndexEntry(frame, pass, offset));
        copy.depth.push_back(frame.depthBuffer[offset]);
      }
    }
    return copy;
  }
};

// Every pass of `planes` has the codes and depths of the same pass of `reference`.
void ExpectSamePlanes(const std::vector<PlaneCopy>& planes,
                      const std::vector<PlaneCopy>& reference) {
  ASSERT_EQ(reference.size(), planes.size());
  for (size_t pass = 0; pass < planes.size(); ++pass) {
    EXPECT_TRUE(planes[pass].codes == reference[pass].codes) << "pass " << pass;
    EXPECT_TRUE(planes[pass].depth == reference[pass].depth) << "pass " << pass;
  }
}

void KeepPlanes(FrameContext& context, std::vector<PlaneCopy>& planes) {
  context.afterRaster = [&planes](const FrameBuffers& frame, int32_t pass) {
    planes.resize(std::max<size_t>(planes.size(), static_cast<size_t>(pass) + 1));
    planes[pass] = PlaneCopy::Of(frame, pass);
  };
}

// Channel values of the smoothed colour buffer: image pixel (x, y), n pixels per row.
uint16_t Colour(const FrameBuffers& frame, int32_t x, int32_t y, int32_t channel) {
  return frame.colourBuffer[int64_t{y} * frame.colourRowPitch + 3 * x + channel];
}

// Whether two frames' smoothed colour buffers hold the same image: three values per pixel of
// each row.
bool SameImage(const FrameBuffers& x, const FrameBuffers& y) {
  if (x.renderWidth != y.renderWidth || x.renderHeight != y.renderHeight) return false;
  for (int32_t row = 0; row < x.renderHeight; ++row) {
    const uint16_t* p = x.colourBuffer + int64_t{row} * x.colourRowPitch;
    if (!std::equal(p, p + 3 * x.renderWidth, y.colourBuffer + int64_t{row} * y.colourRowPitch)) {
      return false;
    }
  }
  return true;
}

// Mean brightness (0 .. 255, the mean of the three channels) of the picture's pixels whose
// distance from (cx, cy) lies in [inner, outer).
double MeanBrightness(const RgbImage& image, double cx, double cy, double inner, double outer) {
  double sum = 0;
  int64_t count = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d < inner || d >= outer) continue;
      const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
      sum += (p[0] + p[1] + p[2]) / 3.0;
      ++count;
    }
  }
  return count > 0 ? sum / static_cast<double>(count) : -1;
}

RgbImage Picture(const FrameScene& scene, const FrameResult& result) {
  return DisplayImageToRgb(scene.present->image, result.picture.layout, scene.display,
                           scene.present->palette, scene.packing.colours);
}

}  // namespace

// A 640 x 480 pane: mono and red/green rasterize 1280 x 960 per eye; parallel and cross give
// each eye 320 x 480 (raster 640 x 960), side by side in one 640-pixel picture.
TEST(FrameDriver, PaneSizesPerStereoMode) {
  struct Case {
    StereoMode stereoMode;
    int32_t eyeWidth;
    int32_t passes;
  } cases[] = {
      {kStereoOff, 640, 1},
      {kStereoParallel, 320, 2},
      {kStereoCross, 320, 2},
      {kStereoRedGreen, 640, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stereoMode);
    FrameScene scene(3, 640, 480);
    scene.SetStereo(c.stereoMode);
    FrameContext context = scene.Context(2);
    RasterLog log;
    log.Attach(context);
    const FrameResult result = RenderFrame(context, FrameRequest{});

    ASSERT_EQ(static_cast<size_t>(c.passes), log.passes.size());
    for (int32_t pass = 0; pass < c.passes; ++pass) {
      EXPECT_EQ(pass, log.passes[pass].pass);
      EXPECT_EQ(2 * c.eyeWidth, log.passes[pass].width);
      EXPECT_EQ(960, log.passes[pass].height);
    }
    EXPECT_EQ(2 * c.eyeWidth, scene.frame.allocWidth);
    EXPECT_EQ(960, scene.frame.allocHeight);
    EXPECT_EQ(c.eyeWidth, scene.frame.renderWidth);
    EXPECT_EQ(480, scene.frame.renderHeight);
    EXPECT_EQ(c.eyeWidth / 2, scene.frame.renderCentreX);
    EXPECT_EQ(240, scene.frame.renderCentreY);

    ASSERT_EQ(FrameOutput::kPicture, result.output);
    EXPECT_FALSE(result.toScreen);
    EXPECT_EQ(640, result.picture.layout.imageColumns);
    EXPECT_EQ(480, result.picture.layout.imageRows);
    EXPECT_EQ(480, result.picture.blitHeight);
    // Every pass rotates: its projection runs in the rotation's pass over the list.
    for (double seconds : {result.times.rotation, result.times.raster, result.times.shading,
                           result.times.smoothing, result.times.conversion}) {
      EXPECT_GT(seconds, 0);
    }
    EXPECT_EQ(0, result.times.projection);

    // Each eye's image holds the packing at its centre: brighter than the background corner.
    const RgbImage picture = Picture(scene, result);
    const int32_t views = 640 / c.eyeWidth;
    for (int32_t eye = 0; eye < views; ++eye) {
      const double cx = c.eyeWidth * (eye + 0.5);
      const double centre = MeanBrightness(picture, cx, 240, 0, 40);
      const double corner = MeanBrightness(picture, cx - c.eyeWidth / 2.0 + 10, 10, 0, 10);
      EXPECT_GT(centre, corner + 30) << "eye " << eye;
    }
  }
}

// reuseRaster shades the last planes again: honoured at an unchanged raster size without
// stereo, not on an 8-bit screen, and never on planes the outline pass has rewritten.
TEST(FrameDriver, ReuseRasterOnlyWhereThePlanesStillHold) {
  struct Case {
    const char* label;
    StereoMode stereoMode;
    int32_t displayBits;
    ShadingMode firstShading;  // shading of the frame that leaves the planes
    bool resize;
    int32_t expectedPasses;
  } cases[] = {
      {"mono keeps", kStereoOff, 32, kShadingPhong, false, 0},
      {"red/green redraws", kStereoRedGreen, 32, kShadingPhong, false, 2},
      {"parallel redraws", kStereoParallel, 32, kShadingPhong, false, 2},
      {"8-bit screen redraws", kStereoOff, 8, kShadingPhong, false, 1},
      {"resize redraws", kStereoOff, 32, kShadingPhong, true, 1},
      {"outlined planes redraw", kStereoOff, 32, kShadingToon, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FrameScene scene(3, 160, 120);
    scene.SetStereo(c.stereoMode);
    scene.display = DisplayFormat{c.displayBits, 0, c.displayBits == 8 ? 256 : -1};
    scene.settings.shadingMode = c.firstShading;
    FrameContext context = scene.Context(2);
    RenderFrame(context, FrameRequest{});

    // A mark in plane 0 that only a new pass would clear.
    scene.frame.indexBlock[0] = 0x55;
    if (c.resize) scene.SetPane(150, 120);
    scene.settings.shadingMode = kShadingPhong;
    RasterLog log;
    log.Attach(context);
    FrameRequest request;
    request.reuseRaster = true;
    const FrameResult result = RenderFrame(context, request);
    EXPECT_EQ(static_cast<size_t>(c.expectedPasses), log.passes.size());
    EXPECT_EQ(c.expectedPasses == 0, scene.frame.indexBlock[0] == 0x55);
    EXPECT_EQ(c.expectedPasses == 0, result.times.raster == 0);
    EXPECT_EQ(FrameOutput::kPicture, result.output);
  }
}

// A stereo frame turns the eyes by +-0.45 degrees and leaves the azimuth where it found it,
// also across the wrap at 0 / 360. The rotation left behind is the second eye's: turned by
// +0.45 in red/green and cross (whose first eye is turned left), -0.45 in parallel.
TEST(FrameDriver, StereoFrameRestoresTheAzimuth) {
  for (StereoMode mode : {kStereoRedGreen, kStereoParallel, kStereoCross}) {
    for (float azimuth : {0.0f, 0.2f, 312.0f, 359.8f}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " azimuth " << azimuth);
      FrameScene scene(2, 64, 48);
      scene.SetStereo(mode);
      scene.view.viewAzimuth = azimuth;
      BuildViewRotation(scene.view);
      FrameContext context = scene.Context(2);
      RenderFrame(context, FrameRequest{});

      const double change = std::remainder(scene.view.viewAzimuth - azimuth, 360.0);
      EXPECT_NEAR(0.0, change, 1e-4);
      EXPECT_GE(scene.view.viewAzimuth, 0.0f);
      EXPECT_LT(scene.view.viewAzimuth, 360.0f);

      const double secondEye = (azimuth + (mode == kStereoParallel ? -0.45 : 0.45)) * M_PI / 180;
      EXPECT_NEAR(std::sin(secondEye), scene.view.viewRotation.sinAzimuth, 1e-5);
      EXPECT_NEAR(std::cos(secondEye), scene.view.viewRotation.cosAzimuth, 1e-5);
    }
  }
}

// A frame of no size leaves renderWidth or renderHeight at that size; presenting it afterwards
// draws nothing, and a frame with columns but no rows says so in its result.
TEST(FrameDriver, EmptyFrameSizesPresentNothing) {
  struct Case {
    int32_t paneWidth, paneHeight;
    StereoMode stereoMode;
    bool noRows;
  } cases[] = {
      {0, 0, kStereoOff, false},
      {0, 120, kStereoOff, false},
      {100, 0, kStereoOff, true},
      {1, 120, kStereoParallel, false},  // one column leaves none per eye
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.paneWidth << "x" << c.paneHeight);
    FrameScene scene(2, 64, 48);
    FrameContext context = scene.Context(2);
    ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
    const DisplayImage& image = scene.present->image;
    const std::vector<uint8_t> before(image.pixels, image.pixels + image.byteCapacity);

    scene.SetPane(c.paneWidth, c.paneHeight);
    scene.SetStereo(c.stereoMode);
    RasterLog log;
    log.Attach(context);
    EXPECT_EQ(FrameOutput::kNothing, RenderFrame(context, FrameRequest{}).output);
    EXPECT_TRUE(log.passes.empty());

    FrameRequest presentOnly;
    presentOnly.presentOnly = true;
    testing::internal::CaptureStdout();
    const FrameResult result = RenderFrame(context, presentOnly);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());  // the core prints nothing
    EXPECT_EQ(c.noRows, result.noRows);
    EXPECT_EQ(0, result.rowsTo);
    EXPECT_EQ(FrameOutput::kNothing, result.output);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), image.pixels));
  }
}

// Without a packing the pane gets the workspace colour, as many rows as the frame has; a frame
// of no rows asks for the whole target, which in fullscreen mode is the screen. No stage runs.
TEST(FrameDriver, NoPackingFillsTheEmptyPane) {
  struct Case {
    bool fullscreen;
    int32_t paneHeight;
    int32_t rows;
  } cases[] = {{false, 150, 150}, {true, 150, 150}, {true, 0, 768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fullscreen << ", " << c.paneHeight);
    FrameScene scene(2, 200, 150);
    scene.packingReady = false;
    for (int32_t i = 0; i < scene.spheres().sphereCount; ++i) {
      scene.spheres().viewSpheres[i].viewX = 1234;
      scene.spheres().viewSpheres[i].screenRadius = 5678;
    }
    FrameContext context = scene.Context(2);
    context.fullscreenActive = c.fullscreen;
    context.fullscreenHeight = 768;
    context.workspaceColour = 0x00C0A080;
    RasterLog log;
    log.Attach(context);
    FrameResult result = RenderFrame(context, FrameRequest{});
    if (c.paneHeight == 0) {
      // Buffers exist now; a frame of no rows returns early, and a repaint presents it.
      scene.SetPane(200, 0);
      EXPECT_EQ(FrameOutput::kNothing, RenderFrame(context, FrameRequest{}).output);
      FrameRequest presentOnly;
      presentOnly.presentOnly = true;
      result = RenderFrame(context, presentOnly);
    }

    ASSERT_EQ(FrameOutput::kEmptyPane, result.output);
    EXPECT_TRUE(result.emptyPane.filled);
    EXPECT_EQ(c.rows, result.emptyPane.rows);
    EXPECT_EQ(c.fullscreen, result.toScreen);
    EXPECT_TRUE(log.passes.empty());
    const FrameTimes& t = result.times;
    EXPECT_EQ(0, t.rotation + t.projection + t.raster + t.outline + t.shading + t.smoothing +
                     t.conversion + t.clearing);
    for (int32_t i = 0; i < scene.spheres().sphereCount; ++i) {
      ASSERT_EQ(1234, scene.spheres().viewSpheres[i].viewX);
      ASSERT_EQ(5678, scene.spheres().viewSpheres[i].screenRadius);
    }
  }
}

// Worker bands own disjoint rows and spheres, so the thread count must not change the planes:
// whole 800 x 700 frames of the 7-generation packing, mono and both red/green eyes.
TEST(FrameDriver, ThreadCountsDrawTheSamePlanes) {
  for (StereoMode mode : {kStereoOff, kStereoRedGreen}) {
    std::vector<PlaneCopy> reference;
    for (int32_t threads : {1, 2, 4}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << threads << " threads");
      FrameScene scene(7, 800, 700);
      scene.SetStereo(mode);
      FrameContext context = scene.Context(threads);
      std::vector<PlaneCopy> planes;
      KeepPlanes(context, planes);
      ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
      ASSERT_EQ(mode == kStereoOff ? 1u : 2u, planes.size());
      if (threads == 1) {
        reference = planes;
        continue;
      }
      ExpectSamePlanes(planes, reference);
    }
  }
}

// The raster rows are shared out among the bands by what they cost on earlier frames, which
// changes nothing drawn; but overlapping cut faces are dithered by each band's own noise, so a
// frame that has them is drawn again on the even split, and later frames keep to it.
TEST(FrameDriver, OverlappingCutFacesKeepTheEvenSplit) {
  // Two large spheres through each other at the middle of the picture, cut open by a near
  // plane 0.4 in front of their centres.
  auto addCutSpheres = [](FrameScene& scene) {
    for (double x : {0.0, 0.1}) {
      StoreSphere(scene.spheres(), 1, x, x / 2, x, 0.7, 0);
      scene.spheres().viewSpheres[scene.spheres().sphereCount - 1].colourIndex = 0;
    }
    scene.view.nearOffset = -scene.view.eyeDepth - 0.4f;
  };
  auto scene = std::make_unique<FrameScene>(5, 320, 240);
  addCutSpheres(*scene);
  const int32_t threads = 2;
  RowBalance uneven;
  uneven.count = RasterBandCount(scene->features, threads);
  ASSERT_EQ(uneven.count, 2);
  uneven.share[0] = 0.45;
  uneven.share[1] = 0.55;

  // The scene is one where the split shows: the same seed gives other dithering.
  FrameContext context = scene->Context(threads);
  std::vector<PlaneCopy> planes;
  KeepPlanes(context, planes);
  ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
  const PlaneCopy evenPlanes = planes[0];
  SetRasterGeometry(scene->frame, 320, 240);
  ASSERT_EQ(scene->frame.renderHeight, 480);
  const BandRows rows = BalancedBandRows(uneven, 2, scene->frame.renderHeight);
  ASSERT_EQ(rows.start[1], 216);
  std::vector<PlaneCopy> drawn;
  for (const BandRows& split : {EvenBandRows(2, 480), rows}) {
    ClearPassBuffers(scene->frame, 0, scene->spheres().sphereCount);
    RasterBandReport report;
    DrawStage(scene->frame, scene->spheres(), scene->view, scene->features, threads, 0, 77, split,
              report);
    EXPECT_TRUE(report.dithered);
    drawn.push_back(PlaneCopy::Of(scene->frame, 0));
  }
  ASSERT_FALSE(drawn[0].codes == drawn[1].codes);

  // A frame on the uneven split is drawn again on the even one: the same planes as a frame
  // that never left it.
  FrameScene again(5, 320, 240);
  addCutSpheres(again);
  FrameContext balanced = again.Context(threads);
  balanced.rasterBalance[0] = uneven;
  std::vector<PlaneCopy> redrawn;
  KeepPlanes(balanced, redrawn);
  ASSERT_EQ(FrameOutput::kPicture, RenderFrame(balanced, FrameRequest{}).output);
  EXPECT_TRUE(redrawn[0].codes == evenPlanes.codes);
  EXPECT_TRUE(redrawn[0].depth == evenPlanes.depth);
  EXPECT_TRUE(balanced.rasterBalance[0].evenHeld);
  EXPECT_TRUE(BalancedBandRows(balanced.rasterBalance[0], 2, 480) == EvenBandRows(2, 480));
}

// Without cut faces a frame learns how to share out the rows and draws what the even split
// draws.
TEST(FrameDriver, FramesLearnTheRasterSplitWithoutChangingThePlanes) {
  FrameScene scene(7, 320, 240);
  FrameContext context = scene.Context(2);
  std::vector<PlaneCopy> planes;
  KeepPlanes(context, planes);
  ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
  const PlaneCopy first = planes[0];
  EXPECT_EQ(context.rasterBalance[0].count, 2);
  EXPECT_FALSE(context.rasterBalance[0].evenHeld);
  context.rasterBalance[0].share[0] = 0.2;  // as if the top had been far cheaper
  context.rasterBalance[0].share[1] = 0.8;
  ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
  EXPECT_TRUE(planes[0].codes == first.codes);
  EXPECT_TRUE(planes[0].depth == first.depth);
}

// A list of 32-bit entries is drawn, from its second frame on, with the spheres each band
// showed first and the rest group by group, their records turned and projected again from the
// groups' copies, on raster rows that stay from frame to frame; from its third frame on, a mono
// frame turns only the records of the spheres drawn first and of those it shows. The planes
// must be those of a first frame, which draws in list order and turns every record, and the
// picture too, with the same noise. Held, turned, zoomed in and panned, with the fog culling
// the far half, and in stereo; on one band and on three.
TEST(FrameDriver, LongListsDrawTheFirstFramesPlanesFromFrameToFrame) {
  struct Case {
    const char* label;
    void (*change)(FrameScene&);
  } cases[] = {
      {"held", [](FrameScene&) {}},
      {"turned",
       [](FrameScene& s) {
         s.view.viewAzimuth += 7;
         s.view.viewElevation -= 11;
         BuildViewRotation(s.view);
       }},
      {"zoomed and panned",
       [](FrameScene& s) {
         s.view.zoom = 9;
         s.view.panX = 37;
         s.view.panY = -52;
       }},
      {"fog culling",
       [](FrameScene& s) {
         s.settings.fogMode = kFogLinear;
         s.settings.fogStart = 9;
         s.settings.fogCutoff = 1;
       }},
      {"cross stereo", [](FrameScene& s) { s.SetStereo(kStereoCross); }},
      // Nearly every disc below a pixel, most of those that show not shown before.
      {"zoomed out and turned",
       [](FrameScene& s) {
         s.view.zoom = 0.6f;
         s.view.viewAzimuth += 3;
         BuildViewRotation(s.view);
       }},
  };
  for (const int32_t threads : {1, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.label << ", " << threads << " threads");
      FrameScene later(8, 200, 150);
      ASSERT_GT(later.spheres().sphereCount, kMaxSpheres16);
      FrameContext context = later.Context(threads);
      std::vector<PlaneCopy> planes;
      KeepPlanes(context, planes);
      for (int frame = 0; frame < 3; ++frame) {
        if (frame == 2) {
          c.change(later);
          context.stageNoise = NoiseState{};  // the noise of a first frame
        }
        ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
      }
      EXPECT_EQ(context.sphereGroups.listVersion, later.spheres().version) << "groups in use";
      EXPECT_EQ(later.spheres().partialTurn != 0, later.view.stereoMode == kStereoOff)
          << "only the records read turned";

      FrameScene first(8, 200, 150);
      c.change(first);
      FrameContext fresh = first.Context(threads);
      std::vector<PlaneCopy> reference;
      KeepPlanes(fresh, reference);
      ASSERT_EQ(FrameOutput::kPicture, RenderFrame(fresh, FrameRequest{}).output);
      ExpectSamePlanes(planes, reference);
      EXPECT_TRUE(SameImage(later.frame, first.frame));
    }
  }
}

// After frames that turned only the records they read, a frame whose view holds turns none
// again, and whatever reads the others turns them all first: a frame that keeps the rotation
// and projects anew (zoomed), and the plain search of shadow rays, which reads any record.
// Shadow rays through the hierarchy turn the spheres they test themselves, on kept planes and
// in frames that turn only what they read; and a frame after every record was turned elsewhere
// (as a poster's stereo pair turns them) must not take them for its own. Each picture must be
// the first frame's of the same view, with the same noise.
TEST(FrameDriver, FramesThatTurnOnlyWhatTheyReadLeaveTheRestToWhoeverReadsIt) {
  FrameScene later(8, 200, 150);
  FrameContext context = later.Context(2);
  std::vector<PlaneCopy> planes;
  KeepPlanes(context, planes);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
  }
  ASSERT_NE(later.spheres().partialTurn, 0u);

  struct Step {
    const char* label;
    void (*change)(FrameScene&);
    FrameRequest request;
    bool frameBefore;      // a frame of the changed view before the one compared
    bool turnedElsewhere;  // every record turned by another rotation before it
    bool plainSearch;      // shadow rays test every sphere
    bool allTurned;        // every record turned by the end of the frame
  } steps[] = {
      {"held", [](FrameScene&) {}, FrameRequest{}, false, false, false, false},
      {"turned, then held",
       [](FrameScene& s) {
         s.view.viewAzimuth += 5;
         BuildViewRotation(s.view);
       },
       FrameRequest{}, true, false, false, false},
      {"zoomed", [](FrameScene& s) { s.view.zoom = 4; }, FrameRequest{}, false, false, false,
       false},
      {"zoomed, rotation kept", [](FrameScene& s) { s.view.zoom = 5; },
       FrameRequest{0, 0, false, true}, false, false, false, true},
      {"held after every record was turned elsewhere", [](FrameScene&) {}, FrameRequest{},
       false, true, false, false},
      {"shadows on the kept planes",
       [](FrameScene& s) { s.settings.shadingMode = kShadingShadow; },
       FrameRequest{0, 0, true, true}, false, false, false, false},
      {"shadows, turned",
       [](FrameScene& s) {
         s.view.viewAzimuth += 3;
         BuildViewRotation(s.view);
       },
       FrameRequest{}, false, false, false, false},
      {"the plain shadow search on the kept planes", [](FrameScene&) {},
       FrameRequest{0, 0, true, true}, false, false, true, true},
  };
  std::vector<void (*)(FrameScene&)> changes;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    step.change(later);
    changes.push_back(step.change);
    if (step.frameBefore) {
      ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
    }
    if (step.turnedElsewhere) {
      ViewState other = later.view;
      other.viewAzimuth += 40;
      BuildViewRotation(other);
      RotateStage(later.spheres(), other, later.features, 2);
    }
    context.shadowSearchIndexed = !step.plainSearch;
    // The noise of a first frame: one seed for its raster, then one for its shading.
    context.stageNoise = NoiseState{};
    if (step.request.reuseRaster) NextStageSeed(context.stageNoise);
    ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, step.request).output);
    EXPECT_EQ(later.spheres().partialTurn == 0, step.allTurned);

    FrameScene first(8, 200, 150);
    for (const auto change : changes) change(first);
    FrameContext fresh = first.Context(2);
    fresh.shadowSearchIndexed = !step.plainSearch;
    std::vector<PlaneCopy> reference;
    KeepPlanes(fresh, reference);
    ASSERT_EQ(FrameOutput::kPicture, RenderFrame(fresh, FrameRequest{}).output);
    if (!step.request.reuseRaster) ExpectSamePlanes(planes, reference);
    EXPECT_TRUE(SameImage(later.frame, first.frame));
  }
}

// In Phong+Shadow a list long enough for the raster to walk the shadow hierarchy walks it on
// its first frame, and from then on the bands note what they show and take the rest group by
// group, as in Phong: the planes stay those of the first frame of the same view.
TEST(FrameDriver, LongShadowListsTakeTheGroupsAfterTheirFirstFrame) {
  auto shadows = [](FrameScene& s) { s.settings.shadingMode = kShadingShadow; };
  FrameScene later(11, 200, 150);
  ASSERT_GT(later.spheres().sphereCount, RasterWalkPoint(later.spheres().sphereCount) +
                                             kLeftForTheHierarchy);
  shadows(later);
  FrameContext context = later.Context(2);
  std::vector<PlaneCopy> planes;
  KeepPlanes(context, planes);
  for (int frame = 0; frame < 3; ++frame) {
    if (frame == 2) {
      later.view.viewAzimuth += 7;
      BuildViewRotation(later.view);
    }
    ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
  }
  EXPECT_EQ(context.sphereGroups.listVersion, later.spheres().version) << "groups made";
  for (const RasterBandScratch& band : later.frame.rasterBins) {
    EXPECT_EQ(band.shown[0].listVersion, later.spheres().version) << "shown spheres noted";
  }

  FrameScene first(11, 200, 150);
  shadows(first);
  first.view.viewAzimuth += 7;
  BuildViewRotation(first.view);
  FrameContext fresh = first.Context(2);
  std::vector<PlaneCopy> reference;
  KeepPlanes(fresh, reference);
  ASSERT_EQ(FrameOutput::kPicture, RenderFrame(fresh, FrameRequest{}).output);
  ExpectSamePlanes(planes, reference);
}

namespace {

// An independent picture of what the raster must show: each raster pixel's nearest sphere
// surface along the view axis, found by casting a ray against every sphere near it.
class RayCaster {
 public:
  // azimuth in degrees; scale = raster pixels per world unit; (originX, originY) the raster
  // pixel of the view axis.
  RayCaster(const SphereList& spheres, const ViewState& view, float azimuth, double scale,
            int32_t originX, int32_t originY, int32_t width, int32_t height)
      : scale_(scale), originX_(originX), originY_(originY), columns_((width + kCell - 1) / kCell),
        rows_((height + kCell - 1) / kCell), cells_(static_cast<size_t>(columns_) * rows_) {
    const double a = azimuth * kDegreesToRadians, e = view.viewElevation * kDegreesToRadians;
    for (int32_t i = 0; i < spheres.sphereCount; ++i) {
      const double r = spheres.viewSpheres[i].radius;
      if (r <= 0) continue;  // the bounding sphere is seen from inside and never drawn
      const float* c = &spheres.centres[3 * i];
      const double u = c[0] * std::cos(a) + c[1] * std::sin(a);
      const double v = c[1] * std::cos(a) - c[0] * std::sin(a);
      const Sphere s{i + 1, u, v * std::sin(e) + c[2] * std::cos(e),
                     v * std::cos(e) - c[2] * std::sin(e), r};
      spheres_.push_back(s);
      // Every cell the disc (plus a pixel) reaches.
      const double px = originX + s.x * scale, py = originY + s.y * scale, pr = r * scale + 2;
      for (int32_t cy = std::max(0, Cell(py - pr)); cy <= std::min(rows_ - 1, Cell(py + pr)); ++cy) {
        for (int32_t cx = std::max(0, Cell(px - pr)); cx <= std::min(columns_ - 1, Cell(px + pr));
             ++cx) {
          cells_[static_cast<size_t>(cy) * columns_ + cx].push_back(
              static_cast<int32_t>(spheres_.size() - 1));
        }
      }
    }
  }

  struct Hit {
    int32_t code = 0;
    double depth = kFarDepth;
  };

  // The ray through the centre of raster pixel (column, row).
  Hit Cast(int32_t column, int32_t row) const {
    Hit hit;
    const int32_t cx = std::clamp(column / kCell, 0, columns_ - 1);
    const int32_t cy = std::clamp(row / kCell, 0, rows_ - 1);
    const double x = (column - originX_) / scale_, y = (row - originY_) / scale_;
    for (int32_t index : cells_[static_cast<size_t>(cy) * columns_ + cx]) {
      const Sphere& s = spheres_[index];
      const double t = s.r * s.r - (x - s.x) * (x - s.x) - (y - s.y) * (y - s.y);
      if (t <= 0) continue;
      const double depth = s.depth - std::sqrt(t);
      if (depth < hit.depth) hit = Hit{s.code, depth};
    }
    return hit;
  }

 private:
  static constexpr int32_t kCell = 16;
  struct Sphere {
    int32_t code;
    double x, y, depth, r;
  };
  int32_t Cell(double pixel) const { return static_cast<int32_t>(std::floor(pixel / kCell)); }

  double scale_;
  int32_t originX_, originY_, columns_, rows_;
  std::vector<Sphere> spheres_;
  std::vector<std::vector<int32_t>> cells_;
};

}  // namespace

// The raster of whole frames against the ray caster, wherever a pixel's neighbourhood shows
// one surface (rounding at disc edges is the rasterizer's own business): mono, panned and
// zoomed, a preview frame, and both eyes of the stereo modes, whose eyes are turned by
// +-0.45 degrees of azimuth.
TEST(FrameDriver, RasterMatchesRayCasting) {
  struct Case {
    const char* label;
    StereoMode stereoMode;
    int32_t panX, panY;
    float zoom;
    bool preview;
  } cases[] = {
      {"mono", kStereoOff, 0, 0, 3, false},
      {"panned and zoomed", kStereoOff, 60, -38, 5, false},
      {"preview", kStereoOff, 30, 18, 1.5f, true},
      {"red/green", kStereoRedGreen, 0, 0, 3, false},
      {"parallel", kStereoParallel, -20, 0, 3, false},
      {"cross", kStereoCross, 0, 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FrameScene scene(7, 400, 350);
    scene.SetStereo(c.stereoMode);
    scene.view.panX = c.panX;
    scene.view.panY = c.panY;
    scene.view.zoom = c.zoom;
    scene.frame.previewMode = c.preview ? 1 : 0;
    FrameContext context = scene.Context(2);
    std::vector<PlaneCopy> planes;
    KeepPlanes(context, planes);
    ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
    EXPECT_EQ(c.panX, scene.view.panX);
    EXPECT_EQ(c.panY, scene.view.panY);

    // The eye width, the raster scale (projScale / -eyeDepth) and the eyes' azimuths.
    int32_t width = c.preview ? 200 : 400;
    const int32_t height = c.preview ? 175 : 350;
    if (EyesSideBySide(c.stereoMode)) width /= 2;
    const double scale = 2.0 * width * c.zoom * (c.preview ? 2 : 1) / 10;
    const float turn = c.stereoMode == kStereoOff ? 0 : c.stereoMode == kStereoParallel ? 0.45f
                                                                                          : -0.45f;
    ASSERT_EQ(c.stereoMode == kStereoOff ? 1u : 2u, planes.size());
    for (size_t pass = 0; pass < planes.size(); ++pass) {
      SCOPED_TRACE(testing::Message() << "pass " << pass);
      const PlaneCopy& plane = planes[pass];
      ASSERT_EQ(2 * width, plane.width);
      ASSERT_EQ(2 * height, plane.height);
      const RayCaster caster(scene.spheres(), scene.view, 312 + (pass == 0 ? turn : -turn), scale,
                             width + c.panX, height + c.panY, plane.width, plane.height);
      int64_t checked = 0, spheres = 0, mismatches = 0;
      for (int32_t row = 1; row + 1 < plane.height; row += 3) {
        for (int32_t column = 1; column + 1 < plane.width; column += 3) {
          // Only where the 3 x 3 neighbourhood agrees.
          const RayCaster::Hit hit = caster.Cast(column, row);
          double low = hit.depth, high = hit.depth;
          bool agree = true;
          for (int32_t dy = -1; dy <= 1 && agree; ++dy) {
            for (int32_t dx = -1; dx <= 1 && agree; ++dx) {
              const RayCaster::Hit near = caster.Cast(column + dx, row + dy);
              agree = near.code == hit.code;
              low = std::min(low, near.depth);
              high = std::max(high, near.depth);
            }
          }
          if (!agree) continue;
          ++checked;
          const size_t at = static_cast<size_t>(row) * plane.width + column;
          if (plane.codes[at] != hit.code) {
            if (++mismatches <= 5) {
              ADD_FAILURE() << "pixel " << column << "," << row << ": " << plane.codes[at]
                            << " instead of " << hit.code;
            }
            continue;
          }
          if (hit.code == 0) continue;
          ++spheres;
          EXPECT_GE(plane.depth[at], low - 1e-3) << column << "," << row;
          EXPECT_LE(plane.depth[at], high + 1e-3) << column << "," << row;
        }
      }
      EXPECT_EQ(0, mismatches);
      // Most of the frame is checked, and a good part of it shows spheres.
      const int64_t sampled = int64_t{(plane.width - 1) / 3} * ((plane.height - 1) / 3);
      EXPECT_GT(checked, sampled / 2);
      EXPECT_GT(spheres, checked / 20);
    }
  }
}

namespace {

// A 320 x 280 Phong frame of the 7-generation packing, as the picture the window shows, as the
// smoothed colour buffer and as the raster before the outline pass. The packing's outline has a
// radius of about 0.3 x 320 pixels around the image centre.
struct ShadedFrame {
  FrameScene scene{7, 320, 280};
  FrameResult result;
  RgbImage picture;
  std::vector<PlaneCopy> planes;

  static constexpr double kCentreX = 160, kCentreY = 140, kRadius = 96;

  template <typename Setup>
  explicit ShadedFrame(Setup setup) {
    setup(scene);
    FrameContext context = scene.Context(2);
    KeepPlanes(context, planes);
    result = RenderFrame(context, FrameRequest{});
    EXPECT_EQ(FrameOutput::kPicture, result.output);
    picture = Picture(scene, result);
  }
  ShadedFrame() : ShadedFrame([](FrameScene&) {}) {}

  // Mean red, green, blue of the picture inside the packing's outline.
  std::array<double, 3> MeanColour() const {
    std::array<double, 3> sum{};
    int64_t count = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
      for (int32_t x = 0; x < picture.width; ++x) {
        if (std::hypot(x + 0.5 - kCentreX, y + 0.5 - kCentreY) >= 0.9 * kRadius) continue;
        const uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 3];
        for (int k = 0; k < 3; ++k) sum[k] += p[k];
        ++count;
      }
    }
    for (double& s : sum) s /= static_cast<double>(count);
    return sum;
  }
};

// Pixels (colour buffer, all three channels summed) that differ between two frames by more than
// `threshold`, counted by the sign of the difference.
struct Differences {
  int64_t darker = 0, brighter = 0, total = 0;
};
Differences Compare(const ShadedFrame& base, const ShadedFrame& other, int32_t threshold) {
  Differences d;
  const FrameBuffers& a = base.scene.frame;
  const FrameBuffers& b = other.scene.frame;
  for (int32_t y = 0; y < a.renderHeight; ++y) {
    for (int32_t x = 0; x < a.renderWidth; ++x) {
      int32_t delta = 0;
      for (int k = 0; k < 3; ++k) delta += Colour(b, x, y, k) - Colour(a, x, y, k);
      d.darker += delta < -threshold;
      d.brighter += delta > threshold;
      ++d.total;
    }
  }
  return d;
}

}  // namespace

// The picture: background grey around the packing, lit spheres inside.
TEST(FrameDriver, PictureShowsLitSpheresOnTheBackground) {
  const ShadedFrame frame;
  const double grey = PaneBrushGrey(*frame.scene.tables, 15);
  const double border = MeanBrightness(frame.picture, 160, 140, 1.25 * ShadedFrame::kRadius, 1e9);
  const double inside = MeanBrightness(frame.picture, 160, 140, 0, 0.8 * ShadedFrame::kRadius);
  EXPECT_NEAR(grey, border, 1.0);
  EXPECT_GT(inside, border + 30);
}

// Frames with the same stage noise are identical; the next frame draws fresh noise, which moves
// shading samples but not the raster.
TEST(FrameDriver, NoiseDecidesOnlyTheShading) {
  FrameScene first(7, 320, 280), second(7, 320, 280);
  FrameContext a = first.Context(2), b = second.Context(2);
  std::vector<PlaneCopy> planesA, planesB;
  KeepPlanes(a, planesA);
  KeepPlanes(b, planesB);
  RenderFrame(a, FrameRequest{});
  RenderFrame(b, FrameRequest{});
  EXPECT_TRUE(SameImage(first.frame, second.frame));

  const std::vector<PlaneCopy> before = planesB;
  RenderFrame(b, FrameRequest{});
  EXPECT_TRUE(planesB[0].codes == before[0].codes);
  EXPECT_FALSE(SameImage(first.frame, second.frame));
}

// Shading rows shared out unevenly among the bands draw the picture of the even split: a band
// that begins inside another's rows goes on with that band's noise, in every shading mode and
// stereo pair, across several bands at once.
TEST(FrameDriver, ShadingRowsSharedOutUnevenlyDrawTheSamePicture) {
  struct Case {
    const char* name;
    ShadingMode shading;
    StereoMode stereo;
    bool preview;
    int32_t threads;
    std::vector<double> shares;
  } cases[] = {
      {"phong", kShadingPhong, kStereoOff, false, 2, {0.3, 0.7}},
      {"shadow", kShadingShadow, kStereoOff, false, 2, {0.62, 0.38}},
      {"toon", kShadingToon, kStereoOff, false, 2, {0.3, 0.7}},
      {"red/green", kShadingPhong, kStereoRedGreen, false, 2, {0.7, 0.3}},
      {"parallel", kShadingShadow, kStereoParallel, false, 2, {0.3, 0.7}},
      {"preview", kShadingPhong, kStereoOff, true, 2, {0.4, 0.6}},
      {"four bands", kShadingPhong, kStereoOff, false, 4, {0.05, 0.8, 0.1, 0.05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint16_t>> images;
    for (bool uneven : {false, true}) {
      FrameScene scene(7, 320, 280);
      scene.settings.shadingMode = c.shading;
      scene.SetStereo(c.stereo);
      scene.frame.previewMode = c.preview ? 1 : 0;
      FrameContext context = scene.Context(c.threads);
      if (uneven) {
        for (RowBalance& balance : context.shadeBalance) {
          balance.count = static_cast<int32_t>(c.shares.size());
          std::copy(c.shares.begin(), c.shares.end(), balance.share);
        }
      }
      ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
      ASSERT_EQ(context.shadeBalance[0].count, static_cast<int32_t>(c.shares.size()));
      const FrameBuffers& frame = scene.frame;
      const int32_t values = 3 * frame.renderWidth * (EyesSideBySide(c.stereo) ? 2 : 1);
      images.emplace_back();
      for (int32_t y = 0; y < frame.renderHeight; ++y) {
        const uint16_t* row = frame.colourBuffer + int64_t{y + 2} * frame.colourRowPitch;
        images.back().insert(images.back().end(), row, row + values);
      }
    }
    EXPECT_TRUE(images[0] == images[1]);
  }
}

// The pan moves the whole picture: by half the pan in image pixels (the pan counts raster
// pixels), rasterized and shaded alike. Compared with the unpanned frame away from the image
// edges; shading noise lands on other pixels, so small differences are allowed.
TEST(FrameDriver, PanMovesTheWholePicture) {
  const ShadedFrame still;
  for (auto [panX, panY] : {std::pair{40, -24}, std::pair{-28, 16}}) {
    SCOPED_TRACE(testing::Message() << panX << "," << panY);
    const ShadedFrame panned([panX = panX, panY = panY](FrameScene& s) {
      s.view.panX = panX;
      s.view.panY = panY;
    });
    const FrameBuffers& a = still.scene.frame;
    const FrameBuffers& b = panned.scene.frame;
    const int32_t dx = panX / 2, dy = panY / 2;
    int64_t compared = 0, different = 0;
    for (int32_t y = 3; y + 3 < a.renderHeight; ++y) {
      for (int32_t x = 3; x + 3 < a.renderWidth; ++x) {
        const int32_t u = x + dx, v = y + dy;
        if (u < 3 || v < 3 || u + 3 >= b.renderWidth || v + 3 >= b.renderHeight) continue;
        int32_t delta = 0;
        for (int k = 0; k < 3; ++k) delta += std::abs(Colour(b, u, v, k) - Colour(a, x, y, k));
        different += delta > 600;
        ++compared;
      }
    }
    EXPECT_GT(compared, a.renderWidth * a.renderHeight / 2);
    EXPECT_LT(different, compared / 100) << different << " of " << compared;
  }
}

// Each colour scheme gives the packing other colours than "Group".
TEST(FrameDriver, ColourSchemesChangeTheColours) {
  const std::array<double, 3> group = ShadedFrame().MeanColour();
  for (ColourScheme scheme : {kSchemeInversion, kSchemeIteration, kSchemeRadius, kSchemeZ,
                         kSchemeIndex, kSchemeR}) {
    const ShadedFrame frame([scheme](FrameScene& scene) {
      ApplyColourScheme(scene.packing.colours, scene.spheres(), scheme, 0);
    });
    const std::array<double, 3> mean = frame.MeanColour();
    double change = 0;
    for (int k = 0; k < 3; ++k) change = std::max(change, std::abs(mean[k] - group[k]));
    EXPECT_GT(change, 10) << "scheme " << scheme;
  }
}

// Red/green stereo: red holds the first eye's grey, green and blue the second's, so green and
// blue agree everywhere but the outer columns, and red differs from them where the eyes see
// different spheres.
TEST(FrameDriver, RedGreenStereoPutsTheEyesIntoChannels) {
  const ShadedFrame frame([](FrameScene& scene) { scene.SetStereo(kStereoRedGreen); });
  const FrameBuffers& buffers = frame.scene.frame;
  int64_t differing = 0, pixels = 0;
  for (int32_t y = 0; y < buffers.renderHeight; ++y) {
    for (int32_t x = 1; x <= buffers.renderWidth - 3; ++x) {
      ASSERT_EQ(Colour(buffers, x, y, 1), Colour(buffers, x, y, 2)) << x << "," << y;
      differing += std::abs(Colour(buffers, x, y, 0) - Colour(buffers, x, y, 1)) > 200;
      ++pixels;
    }
  }
  EXPECT_GT(differing, pixels / 200);
}

// Shadows and fog take light away: many pixels darker than in the plain Phong frame, hardly any
// brighter (beyond what the noise changes).
TEST(FrameDriver, ShadowsAndFogDarkenThePicture) {
  const ShadedFrame phong;
  struct Case {
    const char* label;
    void (*setup)(FrameScene&);
  } cases[] = {
      {"shadow",
       [](FrameScene& s) {
         s.settings.shadingMode = kShadingShadow;
       }},
      {"linear fog",
       [](FrameScene& s) {
         s.settings.fogMode = kFogLinear;
         s.settings.fogStart = 9;
         s.settings.fogCutoff = 1;
       }},
  };
  for (const Case& c : cases) {
    const ShadedFrame other(c.setup);
    const Differences d = Compare(phong, other, 300);
    EXPECT_GT(d.darker, d.total / 50) << c.label;
    EXPECT_LT(d.brighter, d.darker / 10) << c.label;
  }
}

// Toon shading: one flat tone per sphere, and dark outlines where spheres meet. Judged against
// the raster as the rasterizer left it (before the outline pass): inside a sphere every pixel
// has the same colour; a pixel on the border of two spheres is darker than the brighter tone.
TEST(FrameDriver, ToonDrawsFlatTonesWithDarkOutlines) {
  const ShadedFrame frame([](FrameScene& s) {
    s.settings.shadingMode = kShadingToon;
    s.view.zoom = 6;  // larger spheres, more interior
  });
  ASSERT_EQ(1u, frame.planes.size());
  const PlaneCopy& plane = frame.planes[0];
  const FrameBuffers& buffers = frame.scene.frame;
  auto code = [&](int32_t column, int32_t row) {
    return plane.codes[static_cast<size_t>(row) * plane.width + column];
  };
  auto value = [&](int32_t x, int32_t y) {
    return Colour(buffers, x, y, 0) + Colour(buffers, x, y, 1) + Colour(buffers, x, y, 2);
  };

  // Tones of the spheres' interiors: pixels whose 3 x 3 neighbourhood, which the smoothing
  // mixes, lies inside one sphere, one raster cell away from any border the outline pass marks.
  std::vector<int32_t> tone(static_cast<size_t>(frame.scene.packing.spheres.sphereCount) + 1, -1);
  int64_t interiors = 0;
  for (int32_t y = 2; y + 2 < buffers.renderHeight; ++y) {
    for (int32_t x = 2; x + 2 < buffers.renderWidth; ++x) {
      const int32_t k = code(2 * x, 2 * y);
      bool inside = k > 0;
      for (int32_t row = 2 * y - 3; row <= 2 * y + 4 && inside; ++row) {
        for (int32_t column = 2 * x - 3; column <= 2 * x + 4 && inside; ++column) {
          inside = code(column, row) == k;
        }
      }
      if (!inside) continue;
      ++interiors;
      if (tone[k] < 0) tone[k] = value(x, y);
      ASSERT_EQ(tone[k], value(x, y)) << "sphere " << k << " at " << x << "," << y;
    }
  }
  EXPECT_GT(interiors, 1000);

  // Border pixels: their 2 x 2 block shows exactly two spheres, both with a known tone.
  int64_t borders = 0, darker = 0;
  for (int32_t y = 1; y + 1 < buffers.renderHeight; ++y) {
    for (int32_t x = 1; x + 1 < buffers.renderWidth; ++x) {
      const int32_t cells[4] = {code(2 * x, 2 * y), code(2 * x + 1, 2 * y),
                                code(2 * x, 2 * y + 1), code(2 * x + 1, 2 * y + 1)};
      const int32_t k = cells[0];
      int32_t j = 0;
      bool two = k > 0;
      for (int32_t c : cells) {
        if (c == k) continue;
        if (c <= 0 || (j != 0 && c != j)) two = false;
        j = c;
      }
      if (!two || j == 0 || tone[k] < 0 || tone[j] < 0) continue;
      ++borders;
      darker += value(x, y) < 0.9 * std::max(tone[k], tone[j]);
    }
  }
  EXPECT_GT(borders, 100);
  EXPECT_GT(darker, borders * 9 / 10);
}

// Shadow rays through the sphere hierarchy decide exactly as the plain search over all spheres:
// whole frames, several views and light sets, both eyes of a stereo pair, come out identical.
TEST(FrameDriver, IndexedShadowsDrawTheSameFrames) {
  struct Case {
    int32_t generations;
    float azimuth, elevation;
    int32_t lights;
    StereoMode stereo;
  } cases[] = {{7, 312, 30, 1, kStereoOff},
               {5, 45, -60, 3, kStereoOff},
               {5, 200, 85, 8, kStereoRedGreen},
               {6, 0, 0, 2, kStereoParallel}};
  for (const Case& c : cases) {
    std::vector<uint16_t> images[2];
    for (bool indexed : {true, false}) {
      FrameScene scene(c.generations, 200, 160);
      scene.view.viewAzimuth = c.azimuth;
      scene.view.viewElevation = c.elevation;
      BuildViewRotation(scene.view);
      scene.SetStereo(c.stereo);
      scene.settings.shadingMode = kShadingShadow;
      scene.settings.lastLightIndex = c.lights - 1;
      scene.settings.lightScale = 1.0f / c.lights;
      scene.settings.lightPolar[2] = 89;  // one light switched off where three or more shine
      FrameContext context = scene.Context(2);
      context.shadowSearchIndexed = indexed;
      ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
      const FrameBuffers& f = scene.frame;
      for (int32_t row = 0; row < f.renderHeight; ++row) {
        const uint16_t* p = f.colourBuffer + int64_t{row} * f.colourRowPitch;
        images[indexed].insert(images[indexed].end(), p, p + 3 * f.renderWidth * ViewsAcross(scene.view));
      }
    }
    EXPECT_TRUE(images[0] == images[1]) << c.azimuth << " " << c.elevation << " " << c.lights;
  }
}

// Rows whose shadow rays are gathered and then walk the hierarchy together (processors with
// AVX2, once the hierarchy's members are placed) draw the frames that rows asking ray by ray
// draw: small discs under eight lights, held and turning, plain and red/green.
TEST(FrameDriver, GatheredShadowRaysDrawTheSameFrames) {
  for (const StereoMode stereo : {kStereoOff, kStereoRedGreen}) {
    std::vector<uint16_t> images[2];
    for (const bool together : {true, false}) {
      FrameScene scene(7, 320, 240);
      if (!together) scene.features.cpuHasAvx2 = 0;
      scene.SetStereo(stereo);
      scene.settings.shadingMode = kShadingShadow;
      scene.settings.lastLightIndex = 7;
      scene.settings.lightScale = 1.0f / 8;
      FrameContext context = scene.Context(2);
      for (int frame = 0; frame < 4; ++frame) {
        if (frame == 3) {
          scene.view.viewAzimuth += 1;
          BuildViewRotation(scene.view);
        }
        ASSERT_EQ(FrameOutput::kPicture, RenderFrame(context, FrameRequest{}).output);
        const FrameBuffers& f = scene.frame;
        for (int32_t row = 0; row < f.renderHeight; ++row) {
          const uint16_t* p = f.colourBuffer + int64_t{row} * f.colourRowPitch;
          images[together].insert(images[together].end(), p,
                                  p + 3 * f.renderWidth * ViewsAcross(scene.view));
        }
      }
    }
    EXPECT_TRUE(images[0] == images[1]) << "stereo " << stereo;
  }
}

// One window turning the packing and back, both eyes of a stereo pair, then removing spheres:
// the hierarchy is built once for the packing, once more for each list a removal leaves and
// for each new Calc, and every frame still matches the plain search.
TEST(FrameDriver, ShadowHierarchyFollowsTheTurns) {
  FrameScene scene(6, 200, 160);
  scene.settings.shadingMode = kShadingShadow;
  FrameContext indexed = scene.Context(2);
  FrameContext plain = scene.Context(2);
  plain.shadowSearchIndexed = false;
  auto image = [&](FrameContext& context, const FrameRequest& request) {
    EXPECT_EQ(FrameOutput::kPicture, RenderFrame(context, request).output);
    const FrameBuffers& f = scene.frame;
    std::vector<uint16_t> pixels;
    for (int32_t row = 0; row < f.renderHeight; ++row) {
      const uint16_t* p = f.colourBuffer + int64_t{row} * f.colourRowPitch;
      pixels.insert(pixels.end(), p, p + 3 * f.renderWidth * ViewsAcross(scene.view));
    }
    return pixels;
  };
  struct Step {
    float azimuth;
    StereoMode stereo;
    void (*remove)(SphereList&);
    bool keepRotation;
    int32_t calcGenerations;  // 0: no new Calc
    int32_t builds;
  } steps[] = {{312, kStereoOff, nullptr, false, 0, 1},
               {312, kStereoOff, nullptr, false, 0, 1},
               {100, kStereoOff, nullptr, false, 0, 1},
               {100, kStereoRedGreen, nullptr, false, 0, 1},
               {312, kStereoOff, RemoveLargerSpheres, false, 0, 2},
               {200, kStereoParallel, nullptr, false, 0, 2},
               {200, kStereoOff, nullptr, false, 0, 2},
               // The view records move with their spheres, so the rotation may be kept.
               {200, kStereoOff, RemoveGroupA, true, 0, 3},
               {200, kStereoOff, nullptr, false, 5, 4},
               // The same Calc again: the same count, likely in the same memory.
               {200, kStereoOff, nullptr, false, 5, 5}};
  for (const Step& step : steps) {
    scene.SetStereo(step.stereo);
    if (step.remove) step.remove(scene.spheres());
    if (step.calcGenerations > 0) scene.packing.RunGenerations(step.calcGenerations, 2);
    FrameRequest request;
    request.reuseRotation = step.keepRotation;
    plain.stageNoise = indexed.stageNoise;
    // A stereo frame may leave the azimuth a rounding away from where it found it.
    scene.view.viewAzimuth = step.azimuth;
    BuildViewRotation(scene.view);
    const std::vector<uint16_t> fast = image(indexed, request);
    if (!step.keepRotation) {
      scene.view.viewAzimuth = step.azimuth;
      BuildViewRotation(scene.view);
    }
    EXPECT_TRUE(fast == image(plain, request)) << step.azimuth;
    EXPECT_EQ(step.builds, indexed.shadowIndex.buildCount) << step.azimuth;
  }
}
