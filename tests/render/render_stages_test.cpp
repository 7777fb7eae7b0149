#include "render/render_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "packing/calculation.h"
#include "packing/colour_schemes.h"
#include "packing/sphere_list.h"
#include "render/view_transform.h"

namespace {

// The 7-generation packing, computed once for the whole test program.
const SphereList& SevenGenerations() {
  static const std::unique_ptr<SphereList> spheres = [] {
    auto list = std::make_unique<SphereList>();
    ColourTable colours;
    BuildColourTable(colours);
    CalculationObserver observer;
    RunCalculation(CalculationContext{*list, colours, 0, 2, observer}, 7, 0, 0);
    return list;
  }();
  return *spheres;
}

// The view a Calc leaves after its run: elevation 30, azimuth 312, zoom 3, eye at -10.
ViewState CalcView() {
  ViewState view;
  view.viewElevation = 30;
  view.viewAzimuth = 312;
  BuildViewRotation(view);
  view.zoom = 3;
  view.eyeDepth = -10;
  view.nearOffset = 1;
  view.viewDepthOffset = 10;
  return view;
}

// An 800 x 700 frame of the packing, rotated and rasterized in one pass.
struct Frame {
  FrameBuffers frame;
  SphereList spheres;
  ViewState view = CalcView();

  Frame(int32_t threadCount, uint32_t seed, ProcessorFeatures features = {1, 1, 0, 0}) {
    const SphereList& packing = SevenGenerations();
    EXPECT_TRUE(ReserveSpheres(spheres, packing.sphereCount));
    spheres.sphereCount = packing.sphereCount;
    std::memcpy(spheres.viewSpheres, packing.viewSpheres,
                sizeof(ViewSphere) * packing.sphereCount);
    std::memcpy(spheres.centres, packing.centres, sizeof(float) * 3 * packing.sphereCount);

    SetRasterGeometry(frame, 800, 700);
    bool reuse = false;
    PrepareFrameBuffers(frame, view, 1600, 1400, reuse);
    view.projScale = frame.renderWidth * view.zoom;
    ClearPassBuffers(frame, 0, spheres.sphereCount);
    RotateStage(spheres, view, features, threadCount);
    RasterStage(frame, spheres, view, RenderSettings{}, features, threadCount, 0, seed);
  }

  int32_t Index(int64_t offset) const { return ReadIndexEntry(frame, 0, offset); }
};

uint64_t PlaneHash(const Frame& f) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the entries and depth bits
  const int64_t n = int64_t{f.frame.allocWidth} * f.frame.allocHeight;
  for (int64_t i = 0; i < n; ++i) {
    uint32_t depthBits;
    std::memcpy(&depthBits, &f.frame.depthBuffer[i], sizeof depthBits);
    for (uint32_t word : {static_cast<uint32_t>(f.Index(i)), depthBits}) {
      for (int byte = 0; byte < 4; ++byte) {
        hash = (hash ^ ((word >> (8 * byte)) & 0xFF)) * 1099511628211ull;
      }
    }
  }
  return hash;
}

TEST(RenderStagesTest, SevenGenerationPlaneIsGeometricallySound) {
  const Frame f(2, 1);
  ASSERT_EQ(f.spheres.sphereCount, 11159);
  ASSERT_EQ(f.frame.indexWidth, kIndex16);
  const int32_t width = f.frame.allocWidth, height = f.frame.allocHeight;
  const int32_t originX = f.frame.renderCentreX, originY = f.frame.renderCentreY;
  const float step = -f.view.eyeDepth / f.view.projScale;

  // Every drawn disc, binned by the 16 x 16 tiles its bounding box touches.
  constexpr int kTile = 16;
  const int tilesX = (width + kTile - 1) / kTile, tilesY = (height + kTile - 1) / kTile;
  std::vector<std::vector<int32_t>> tiles(tilesX * tilesY);
  for (int32_t i = 0; i < f.spheres.sphereCount; ++i) {
    const ViewSphere& s = f.spheres.viewSpheres[i];
    if (s.screenRadius <= 0) continue;
    const double cx = 2.0 * s.screenX + originX, cy = 2.0 * s.screenY + originY;
    const double R = 2.0 * s.screenRadius + 2;
    const int x0 = std::max(0, static_cast<int>(std::floor((cx - R) / kTile)));
    const int x1 = std::min(tilesX - 1, static_cast<int>(std::floor((cx + R) / kTile)));
    const int y0 = std::max(0, static_cast<int>(std::floor((cy - R) / kTile)));
    const int y1 = std::min(tilesY - 1, static_cast<int>(std::floor((cy + R) / kTile)));
    for (int ty = y0; ty <= y1; ++ty) {
      for (int tx = x0; tx <= x1; ++tx) tiles[ty * tilesX + tx].push_back(i);
    }
  }

  // The surface depth of sphere i at the cell's point, when the point lies more than a pixel
  // inside the disc; NAN on and near the rim, where rounding decides.
  auto innerDepth = [&](const ViewSphere& s, int32_t x, int32_t y) {
    const double wx = static_cast<double>(x - originX) * step - s.viewX;
    const double wy = static_cast<double>(y - originY) * step - s.viewY;
    const double distance = std::sqrt(wx * wx + wy * wy);
    if (distance >= s.radius - step) return double{NAN};
    return s.viewDepth - std::sqrt(double{s.radius} * s.radius - distance * distance);
  };

  int64_t covered = 0, failures = 0;
  for (int32_t y = 0; y < height && failures < 10; ++y) {
    for (int32_t x = 0; x < width && failures < 10; ++x) {
      const int64_t offset = int64_t{y} * width + x;
      const int32_t code = f.Index(offset);
      const float depth = f.frame.depthBuffer[offset];
      ASSERT_GE(code, 0) << "no sphere of this packing is cut open";
      if (code > 0) {
        ++covered;
        // The cell lies on the disc of its sphere (within the rounding of the chord ends).
        const ViewSphere& s = f.spheres.viewSpheres[code - 1];
        const double dx = x - originX - 2.0 * s.screenX, dy = y - originY - 2.0 * s.screenY;
        if (std::sqrt(dx * dx + dy * dy) > 2.0 * s.screenRadius + 1) {
          ADD_FAILURE() << "cell " << x << "," << y << " is off the disc of sphere " << code;
          ++failures;
        }
        const double own = innerDepth(s, x, y);
        if (!std::isnan(own) && std::fabs(own - depth) > 1e-4) {
          ADD_FAILURE() << "cell " << x << "," << y << " depth " << depth << ", surface " << own;
          ++failures;
        }
      } else if (depth != kFarDepth) {
        ADD_FAILURE() << "background cell " << x << "," << y << " has depth " << depth;
        ++failures;
      }
      // No sphere shows a surface in front of the stored one, and no background cell lies
      // inside a disc.
      for (int32_t i : tiles[(y / kTile) * tilesX + x / kTile]) {
        const double other = innerDepth(f.spheres.viewSpheres[i], x, y);
        if (!std::isnan(other) && other < depth - 1e-4) {
          ADD_FAILURE() << "cell " << x << "," << y << " shows sphere " << code << " at depth "
                        << depth << " but sphere " << i + 1 << " is nearer, at " << other;
          ++failures;
          break;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
  // The packing fills most of its bounding disc, which fills a good part of the raster.
  EXPECT_GT(covered, int64_t{width} * height / 4);
}

TEST(RenderStagesTest, ThreadCountDoesNotChangeThePlane) {
  const Frame one(1, 7);
  const Frame two(2, 7);
  const int64_t n = int64_t{one.frame.allocWidth} * one.frame.allocHeight;
  int64_t differences = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (one.Index(i) != two.Index(i) || one.frame.depthBuffer[i] != two.frame.depthBuffer[i]) {
      ++differences;
    }
  }
  EXPECT_EQ(differences, 0);
  // Pins the exact arithmetic of rotation, projection and rasterization; the plane it was
  // taken from passes the geometric checks above.
  EXPECT_EQ(PlaneHash(one), 0xe2db30082a8eea4aull);
  EXPECT_EQ(PlaneHash(two), PlaneHash(one));
}

TEST(RenderStagesTest, EveryPixelKernelDrawsThePinnedPlane) {
  // One pixel at a time (the stages then run as a single band), and eight at a time where the
  // processor can.
  EXPECT_EQ(PlaneHash(Frame(2, 7, ProcessorFeatures{1, 0, 0, 0})), 0xe2db30082a8eea4aull);
  if (DetectProcessorFeatures().cpuHasAvx2 != 0) {
    EXPECT_EQ(PlaneHash(Frame(2, 7, ProcessorFeatures{1, 1, 0, 1})), 0xe2db30082a8eea4aull);
  }
}

}  // namespace
