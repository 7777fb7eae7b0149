#include "session/frame_driver.h"

#include <chrono>
#include <cstring>
#include <new>

#include "base/band_stage.h"
#include "render/band_rows.h"
#include "render/outline.h"
#include "render/projection.h"
#include "render/raster_hierarchy.h"
#include "render/rasterizer.h"
#include "render/render_stages.h"
#include "render/shader.h"
#include "render/shadow.h"
#include "render/shown_records.h"
#include "render/smoothing.h"
#include "render/sphere_groups.h"
#include "render/stage_bands.h"
#include "render/view_transform.h"

namespace {

using Clock = std::chrono::steady_clock;

// Adds the time from construction to destruction to `total`, in seconds.
class StageClock {
 public:
  explicit StageClock(double& total) : total_(total), start_(Clock::now()) {}
  StageClock(const StageClock&) = delete;
  StageClock& operator=(const StageClock&) = delete;
  ~StageClock() { total_ += std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  double& total_;
  Clock::time_point start_;
};

// Azimuth shift of each stereo eye, in degrees.
constexpr float kEyeShift = 0.45f;


uint16_t BackgroundLevel1020(const RenderSettings& settings) {
  return static_cast<uint16_t>(1020.0f * settings.backgroundIntensity);
}

void RunRotation(FrameContext& c, FrameTimes& times) {
  StageClock clock(times.rotation);
  RotateStage(c.spheres, c.view, c.features, c.threadCount);
}

// Lists this short have the members of their hierarchy placed in their first frame: a few
// milliseconds at most.
constexpr int32_t kPlacedInTheFirstFrame = 1 << 19;

// The hierarchy of the spheres, built anew when the list is not the one it was built from.
void BuildHierarchyIfStale(FrameContext& c) {
  ShadowIndex& index = c.shadowIndex;
  if (index.built && index.version == c.spheres.version) return;
  BuildShadowIndex(index, c.spheres.centres, c.spheres.viewSpheres, c.spheres.sphereCount,
                   c.threadCount);
  index.built = true;
  index.version = c.spheres.version;
}

// The hierarchy for the sphere list as it stands, rebuilt when the list is not the one it was
// built from. Placing its members in leaf order reads the whole list out of order, which for
// tens of millions of spheres costs more than the rays of one frame gain from it: a long list's
// are placed from its second frame on (`drawnBefore`), and serve every turn after that.
const ShadowIndex& CurrentShadowIndex(FrameContext& c, bool drawnBefore) {
  ShadowIndex& index = c.shadowIndex;
  BuildHierarchyIfStale(c);
  if (kSinglePrecisionTurns && !index.membersPlaced &&
      (c.spheres.sphereCount <= kPlacedInTheFirstFrame || drawnBefore)) {
    PlaceShadowMembers(index, c.spheres.centres, c.spheres.viewSpheres, c.threadCount);
  }
  return index;
}

// Whether the shadow rays of a frame searching `index` (null: the plain search) turn the
// spheres they test from the packing instead of reading their view records.
bool RaysTurnTheSpheres(const ShadowIndex* index) {
  return index != nullptr && MembersTurnToTheRecords(*index);
}

// Whether the view records hold the centres turned by `rotation`. The frames keep them so, but
// the shell turns them too (when a run starts, after a poster): a few are turned again and
// compared to the bit.
bool RecordsTurnedBy(const SphereList& spheres, const ViewRotation& rotation) {
  const int32_t count = spheres.sphereCount;
  for (const int32_t i : {0, count / 3, 2 * (count / 3), count - 1}) {
    if (i < 0 || i >= count) continue;
    ViewSphere turned;
    RotateSphere(&spheres.centres[3 * int64_t{i}], rotation, turned);
    const ViewSphere& record = spheres.viewSpheres[i];
    const float mine[3] = {turned.viewX, turned.viewY, turned.viewDepth};
    const float held[3] = {record.viewX, record.viewY, record.viewDepth};
    if (std::memcmp(mine, held, sizeof mine) != 0) return false;
  }
  return true;
}

// What the raster may leave spheres out by, when the view records are the view's rotation's:
// the hierarchy, when there is one for the list as it stands (indexed shadows, which need it
// anyway, have it built first), and, for a long list drawn before, the groups of the list.
// `turnedHere`: the pass turned the records it reads itself, with the view's rotation.
bool RasterHierarchyOf(FrameContext& c, RasterHierarchy& hierarchy, FrameTimes& times,
                       bool turnedHere) {
  const ShadowIndex& index = c.shadowIndex;
  const int32_t count = c.spheres.sphereCount;
  if ((!index.built || index.version != c.spheres.version) && ShadowsOn(c.settings) &&
      c.shadowSearchIndexed) {
    StageClock clock(times.shadowIndex);
    BuildHierarchyIfStale(c);
  }
  if (index.built && index.version == c.spheres.version) {
    hierarchy.index = &index;
    hierarchy.walkAfter = RasterWalkPoint(count);
  }
  if (kRasterTakesGroups && count > kMaxSpheres16 && c.drawnListVersion == c.spheres.version) {
    if (c.sphereGroups.listVersion != c.spheres.version) {
      StageClock clock(times.sphereGroups);
      // The groups only save time: short of memory for them, the raster goes without.
      try {
        BuildSphereGroups(c.sphereGroups, c.spheres, c.threadCount);
      } catch (const std::bad_alloc&) {
        c.sphereGroups = SphereGroups{};
      }
    }
    if (c.sphereGroups.listVersion == c.spheres.version) {
      hierarchy.groups = &c.sphereGroups;
      hierarchy.projection = ProjectionOf(c.view, c.settings);
    }
  }
  if (hierarchy.index == nullptr && hierarchy.groups == nullptr) return false;
  if (!turnedHere && !RecordsTurnedBy(c.spheres, c.view.viewRotation)) return false;
  hierarchy.turn = ShadowTurnOf(c.view.viewRotation);
  return true;
}

// The raster's rows move only when a border is off by this many rows or more: a sixtieth of
// the height of a 600-row pane.
constexpr int32_t kRowsWorthMoving = 20;

// Whether a pass that rotates may turn only the view records it reads (render/shown_records.h):
// a mono pass without shadows whose rays read any record, of a long list drawn before, whose
// groups are made and whose bands each noted what they showed and will draw that first, as
// they do where the spheres may be drawn in any order. Makes the record of the records turned
// ready; short of memory for it, the pass turns them all.
bool TurnsOnlyWhatItReads(FrameContext& c, int32_t pass) {
  const SphereList& spheres = c.spheres;
  const int32_t count = spheres.sphereCount;
  if (!kRasterTakesGroups || pass != 0 || c.view.stereoMode != kStereoOff ||
      count <= kMaxSpheres16 || IndexWidthFor(count) != kIndex32 ||
      c.drawnListVersion != spheres.version || c.sphereGroups.listVersion != spheres.version) {
    return false;
  }
  const ShadowIndex& index = c.shadowIndex;
  if (ShadowsOn(c.settings) &&
      !(c.shadowSearchIndexed && index.built && index.version == spheres.version &&
        RaysTurnTheSpheres(&index))) {
    return false;
  }
  const int32_t bands = RasterBandCount(c.features, c.threadCount);
  if (static_cast<int32_t>(c.frame.rasterBins.size()) < bands) return false;
  for (int32_t b = 0; b < bands; ++b) {
    if (c.frame.rasterBins[b].shown[pass].listVersion != spheres.version) return false;
  }
  if (!AnyOrderKeepsThePicture(RadiiOf(c.frame.rasterBins[0].radii, spheres),
                               CutDistance(c.view))) {
    return false;
  }
  try {
    PrepareTurnedRecords(c.turnedRecords, spheres, c.view.viewRotation,
                         ProjectionOf(c.view, c.settings));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Turns the records of the spheres the raster bands noted in plane `pass` that are not turned
// yet: before the raster, those the bands draw first; after it, those it shows.
void TurnNotedByTheBands(FrameContext& c, int32_t pass) {
  const int32_t bands = RasterBandCount(c.features, c.threadCount);
  const ShownSpheres* notes[kMaxBands];
  for (int32_t b = 0; b < bands; ++b) notes[b] = &c.frame.rasterBins[b].shown[pass];
  TurnNotedRecords(c.spheres, notes, bands, c.turnedRecords, c.threadCount);
}

// Projection and rasterization of one pass, each half of the raster stage timed on its own.
// With `rotateFirst` the projection rotates the centres too, in the same pass over the list,
// and is timed as the rotation.
void RunRaster(FrameContext& c, int32_t pass, bool rotateFirst, FrameTimes& times) {
  const bool turnsWhatItReads = rotateFirst && TurnsOnlyWhatItReads(c, pass);
  if (turnsWhatItReads) {
    StageClock clock(times.rotation);
    TurnNotedByTheBands(c, pass);
  } else if (rotateFirst) {
    StageClock clock(times.rotation);
    RotateAndProjectStage(c.spheres, c.view, c.settings, c.features, c.threadCount);
  } else {
    StageClock clock(times.projection);
    ProjectStage(c.spheres, c.view, c.settings, c.features, c.threadCount, pass);
  }
  RasterHierarchy hierarchy;
  const RasterHierarchy* walked =
      RasterHierarchyOf(c, hierarchy, times, turnsWhatItReads) ? &hierarchy : nullptr;
  const uint32_t seed = NextStageSeed(c.stageNoise);
  {
    StageClock clock(times.raster);
    RowBalance& balance = c.rasterBalance[pass];
    const int32_t count = RasterBandCount(c.features, c.threadCount);
    // The bands of a list of 32-bit entries that note what they show draw first what they
    // showed in their rows the frame before: their rows stay put.
    const int32_t listed = c.spheres.sphereCount;
    const bool notesKept = IndexWidthFor(listed) == kIndex32 && NotesShownSpheres(walked, listed);
    BandRows& before = c.rasterRows[pass];
    if (!notesKept) before = BandRows{};
    const BandRows rows =
        SteadyBandRows(balance, before, count, c.frame.renderHeight, kRowsWorthMoving);
    RasterBandReport report;
    DrawStage(c.frame, c.spheres, c.view, c.features, c.threadCount, pass, seed, rows, report,
              walked);
    if (report.dithered) {
      // Overlapping cut faces are dithered by each band's own noise, so where the bands meet
      // decides which face a pixel shows: such a frame is drawn on the even split, and the
      // frames after it too until one has no such faces.
      const BandRows even = EvenBandRows(count, c.frame.renderHeight);
      if (!(rows == even)) {
        // The bands draw first what they just noted.
        if (turnsWhatItReads) TurnNotedByTheBands(c, pass);
        ClearPassBuffers(c.frame, pass, c.spheres.sphereCount);
        DrawStage(c.frame, c.spheres, c.view, c.features, c.threadCount, pass, seed, even, report,
                  walked);
      }
      balance.evenHeld = true;
      if (notesKept) before = even;
    } else {
      balance.evenHeld = false;
      // A frame whose rows just changed hands costs what the notes lost, not what the rows do.
      if (before.count == 0 || rows == before) LearnRowBalance(balance, rows, report.seconds);
      if (notesKept) before = rows;
    }
  }
  if (turnsWhatItReads) {
    StageClock clock(times.rotation);
    TurnNotedByTheBands(c, pass);
  }
  c.drawnListVersion = c.spheres.version;
  if (c.afterRaster) c.afterRaster(c.frame, pass);
}

// `drawnBefore`: the list was drawn before this frame.
void ShadeStage(FrameContext& c, int32_t pass, bool drawnBefore, FrameTimes& times) {
  // The bands read the light vectors; they are made here, before any band starts.
  if (c.settings.lightsReady == 0) ComputeLightVectors(c.settings);
  const ShadowIndex* shadowIndex = nullptr;
  if (ShadowsOn(c.settings) && c.shadowSearchIndexed) {
    StageClock clock(times.shadowIndex);
    shadowIndex = &CurrentShadowIndex(c, drawnBefore);
  }
  // Rays that read any sphere's record need them all to hold the view; the planes' rotation is
  // the view's.
  if (ShadowsOn(c.settings) && c.spheres.partialTurn != 0 && !RaysTurnTheSpheres(shadowIndex)) {
    StageClock clock(times.rotation);
    RotateAndProjectStage(c.spheres, c.view, c.settings, c.features, c.threadCount);
  }
  // The view records are those of the rotation the view holds: this pass's, or the one a kept
  // rotation was made with.
  ShadeInputs inputs{c.frame,   c.view,    c.settings, c.spheres.viewSpheres,
                     c.spheres.sphereCount, c.colours, shadowIndex,
                     ShadowTurnOf(c.view.viewRotation)};
  if (kSinglePrecisionTurns) inputs.centres = c.spheres.centres;
  inputs.eightBoxesAtOnce = c.features.cpuHasAvx2 != 0;
  inputs.eightSamplesAtOnce = c.features.cpuHasAvx2 != 0;
  const int32_t count = ShadeBandCount(c.features, c.threadCount, c.frame.renderHeight);
  const uint32_t seed = NextStageSeed(c.stageNoise);
  StageClock clock(times.shading);
  // The noise is that of `count` even bands, wherever the rows are shared out.
  RowBalance& balance = c.shadeBalance[pass];
  const BandRows rows = BalancedBandRows(balance, count, c.frame.renderHeight);
  double seconds[kMaxBands] = {};
  RunStage(
      [&](const WorkerBand& band, NoiseState&) {
        const auto start = std::chrono::steady_clock::now();
        ShadeWorkerRows(inputs, rows.start[band.bandIndex], rows.start[band.bandIndex + 1], pass,
                        count, seed);
        seconds[band.bandIndex] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      },
      count, pass, seed);
  LearnRowBalance(balance, rows, seconds);
}

// Everything up to the smoothed colour buffer. Returns false when the frame size is empty and
// nothing is to be presented.
bool RenderPasses(FrameContext& c, const FrameRequest& request, bool reuseRaster,
                  FrameTimes& times) {
  FrameBuffers& frame = c.frame;
  ViewState& view = c.view;
  const bool ready = c.packingReady;
  c.settings.backgroundLevel1020 = BackgroundLevel1020(c.settings);

  // The frame size: the request's, else the preview size while a drag renders, else the pane.
  int32_t width = frame.imageWidth, height = frame.imageHeight;
  if (request.width > 0 && request.height > 0) {
    width = request.width;
    height = request.height;
  } else if (frame.previewMode != 0) {
    width = frame.imageCentreX;
    height = frame.imageCentreY;
  }
  frame.renderWidth = width;
  frame.renderHeight = height;
  if (width <= 0 || height <= 0) return false;

  const bool stereo = view.stereoMode != kStereoOff;
  if (EyesSideBySide(view.stereoMode)) {
    width /= 2;
    frame.renderWidth = width;
    // A pane one pixel wide leaves no column per eye.
    if (width <= 0) return false;
  }

  const int32_t savedPanX = view.panX, savedPanY = view.panY;
  const bool drawnBefore = c.drawnListVersion == c.spheres.version;
  const float eyeSign = FirstEyeTurnedLeft(view.stereoMode) ? -1.0f : 1.0f;
  // Outline codes cannot be shaded as sphere numbers, nor outlined again.
  if (c.planesOutlined) reuseRaster = false;

  for (int32_t pass = 0; pass < (stereo ? 2 : 1); ++pass) {
    // Raster geometry: 2W x 2H around (W, H).
    SetRasterGeometry(frame, width, height);
    if (pass == 0) {
      PrepareFrameBuffers(frame, view, 2 * width, 2 * height, reuseRaster);
      PrepareDisplayImage(c.present.image, DisplayBytesPerPixel(c.display.displayBits));
    }

    // Rotation, and the planes this pass draws into.
    const bool keepPlanes = !stereo && reuseRaster;
    const bool draws = !keepPlanes && ready;
    if (draws) {
      StageClock clock(times.clearing);
      ClearPassBuffers(frame, pass, c.spheres.sphereCount);
      c.planesOutlined = false;
    }
    // The mono view rotates with viewRotation as it stands; whoever changed an angle rebuilt it.
    // Each stereo eye turns the view for itself.
    const bool rotates = ready && (stereo || !request.reuseRotation);
    if (stereo && pass == 0) {
      ShiftEye(view, kEyeShift * eyeSign);
      BuildViewRotation(view);
    } else if (stereo) {
      ShiftEye(view, -2 * kEyeShift * eyeSign);
      BuildViewRotation(view);
      // Back to the azimuth the frame found; the rotation stays the second eye's.
      ShiftEye(view, kEyeShift * eyeSign);
    }

    view.projScale = static_cast<float>(frame.renderWidth) * view.zoom;
    if (frame.previewMode != 0) view.projScale *= 2;
    // A pass that draws rotates in the projection's pass over the list.
    if (rotates && !draws) RunRotation(c, times);
    if (draws) RunRaster(c, pass, rotates, times);

    // Image geometry: W x H around (W / 2, H / 2), the pan in image pixels.
    view.panX = savedPanX / 2;
    view.panY = savedPanY / 2;
    SetImageGeometry(frame, width, height);
    c.settings.backgroundLevel1020 = BackgroundLevel1020(c.settings);
    if (ready) {
      {
        StageClock clock(times.outline);
        MarkOutlines(frame, c.settings, pass);
        if (ToonActive(c.settings)) c.planesOutlined = true;
      }
      ShadeStage(c, pass, drawnBefore, times);
    }
    view.panX = savedPanX;
    view.panY = savedPanY;
  }

  if (ready) {
    StageClock clock(times.smoothing);
    SmoothColourBuffer(frame, view.stereoMode, c.threadCount, c.features.cpuHasSse2 != 0);
  }
  return true;
}

}  // namespace

FrameResult RenderFrame(FrameContext& context, const FrameRequest& request) {
  FrameResult result;
  FrameBuffers& frame = context.frame;

  // An 8-bit screen's palette belongs to the last frame's colours, so its raster is redrawn.
  bool reuseRaster = request.reuseRaster && context.display.displayBits != 8;
  if (!request.presentOnly && !RenderPasses(context, request, reuseRaster, result.times)) {
    return result;
  }

  // Present: the converted picture, or the workspace colour while there is no packing.
  result.toScreen = context.fullscreenActive;
  if (!context.packingReady) {
    result.emptyPane =
        FillEmptyPane(frame, context.present, context.display, context.workspaceColour,
                      frame.renderHeight, context.fullscreenActive ? context.fullscreenHeight : 0);
    if (result.emptyPane.filled) result.output = FrameOutput::kEmptyPane;
    return result;
  }
  if (frame.renderWidth == 0) return result;
  if (frame.renderHeight <= 0) {
    result.noRows = true;
    result.rowsTo = frame.renderHeight;
  }
  const PresentContext present{context.tables,      context.settings,
                               context.colours,     context.display,
                               ViewsAcross(context.view), context.threadCount,
                               context.features.cpuHasSse2 != 0};
  {
    StageClock clock(result.times.conversion);
    result.picture = PresentFrame(frame, context.present, present);
  }
  if (result.picture.converted) result.output = FrameOutput::kPicture;
  return result;
}
