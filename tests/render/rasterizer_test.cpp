#include "render/rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "packing/sphere_list.h"
#include "render/projection.h"
#include "render/raster_hierarchy.h"
#include "render/shadow_index.h"
#include "render/view_transform.h"

namespace {

// A 32 x 32 raster around (16, 16) where one raster pixel is one world unit, so that a sphere's
// view coordinates are its pixel coordinates. The eye at -10 with the near plane 1 in front
// of it cuts open spheres larger than 9.
struct Raster {
  FrameBuffers frame;
  SphereList spheres;
  ViewState view;
  ProcessorFeatures features{1, 1, 0, 0};

  explicit Raster(int32_t sphereSlots = 8) {
    SetRasterGeometry(frame, 16, 16);
    bool reuse = false;
    PrepareFrameBuffers(frame, view, 32, 32, reuse);
    view.eyeDepth = -10;
    view.nearOffset = 1;
    view.projScale = 10;
    EXPECT_TRUE(ReserveSpheres(spheres, sphereSlots));
  }

  void Add(float x, float y, float depth, float radius) {
    ViewSphere& s = spheres.viewSpheres[spheres.sphereCount++];
    s = ViewSphere{};
    s.viewX = x;
    s.viewY = y;
    s.viewDepth = depth;
    s.radius = radius;
  }

  // Projects and draws all spheres into plane 0 in `bandCount` bands, one after the other,
  // leaving out what the hierarchy shows hidden when one is given.
  void Draw(int32_t cpuHasSse = 1, int32_t bandCount = 1, uint32_t seed = 5,
            int32_t sphereCountForWidth = -1, const RasterHierarchy* hierarchy = nullptr) {
    ClearPassBuffers(frame, 0,
                     sphereCountForWidth < 0 ? spheres.sphereCount : sphereCountForWidth);
    ProjectSpheres(spheres, view, RenderSettings{}, WorkerBand{});
    features.cpuHasSse = cpuHasSse;
    PrepareRasterBins(frame, bandCount);
    for (int32_t b = 0; b < bandCount; ++b) {
      NoiseState noise = BandNoise(seed, b);
      const WorkerBand band{b, bandCount, 0};
      RasterWorker(frame, spheres, view, features, band, BandBegin(band, 32),
                   BandEnd(band, 32), noise, hierarchy);
    }
  }

  int64_t Offset(int32_t c, int32_t r) const { return int64_t{r + 16} * 32 + c + 16; }
  int32_t Index(int32_t c, int32_t r) const { return ReadIndexEntry(frame, 0, Offset(c, r)); }
  float Depth(int32_t c, int32_t r) const { return frame.depthBuffer[Offset(c, r)]; }
};

TEST(RasterizerTest, SphereCoversItsDiscWithTheExactSurfaceDepth) {
  Raster raster;
  const float x = 0.4f, y = -0.3f, depth = 2, radius = 5.3f;
  raster.Add(x, y, depth, radius);
  raster.Draw();
  int covered = 0;
  for (int32_t r = -16; r < 16; ++r) {
    for (int32_t c = -16; c < 16; ++c) {
      const double d = std::hypot(c - x, r - y);
      const int32_t index = raster.Index(c, r);
      if (d < radius - 1) {
        ASSERT_EQ(index, 1) << c << "," << r;
        EXPECT_NEAR(raster.Depth(c, r), depth - std::sqrt(radius * radius - d * d), 1e-4)
            << c << "," << r;
        ++covered;
      } else if (d > radius + 1) {
        ASSERT_EQ(index, 0) << c << "," << r;
        EXPECT_EQ(raster.Depth(c, r), kFarDepth) << c << "," << r;
      } else if (index == 1) {
        // The rim: no nearer than the surface would be, never behind the centre.
        EXPECT_GE(raster.Depth(c, r), depth - radius) << c << "," << r;
        EXPECT_LT(raster.Depth(c, r), depth) << c << "," << r;
      }
    }
  }
  EXPECT_GT(covered, 40);
  EXPECT_NEAR(raster.Depth(0, 0), depth - std::sqrt(radius * radius - x * x - y * y), 1e-5);
}

TEST(RasterizerTest, RimPixelsSitJustInFrontOfTheCentre) {
  // Radius 3: pixel (3, 0) lies exactly on the circle. Radius 2.6: (3, 0) is inside the rounded
  // chord but outside the circle.
  for (float radius : {3.0f, 2.6f}) {
    Raster raster;
    raster.Add(0, 0, 4, radius);
    raster.Draw();
    EXPECT_EQ(raster.Index(3, 0), 1) << radius;
    EXPECT_EQ(raster.Depth(3, 0), 4 - 0.0001f) << radius;
    EXPECT_EQ(raster.Depth(0, 0), 4 - radius) << radius;
  }
}

TEST(RasterizerTest, TiesGoToTheLowerSphereNumber) {
  // Two spheres touching at pixel (0, 0), where both have the rim depth of the same centre
  // depth; and two coincident spheres, equal everywhere.
  struct Case {
    float x1, x2;
  };
  for (const Case& c : {Case{-3, 3}, Case{3, -3}, Case{0, 0}}) {
    Raster raster;
    raster.Add(c.x1, 0, 1, 3);
    raster.Add(c.x2, 0, 1, 3);
    raster.Draw();
    EXPECT_EQ(raster.Index(0, 0), 1) << c.x1;
    EXPECT_EQ(raster.Index(static_cast<int32_t>(c.x2), 0), c.x1 == c.x2 ? 1 : 2) << c.x1;
  }
  // The nearer sphere wins whatever the order.
  Raster raster;
  raster.Add(0, 0, 5, 3);
  raster.Add(0, 0, 1, 2);
  raster.Add(0, 0, 3, 4);
  raster.Draw();
  EXPECT_EQ(raster.Index(0, 0), 2);
  EXPECT_EQ(raster.Depth(0, 0), -1);
  EXPECT_EQ(raster.Index(3, 0), 3);  // outside sphere 2, sphere 3 is nearer than sphere 1
}

TEST(RasterizerTest, TiesGoToTheLowerSphereNumberInLongLists) {
  // Long lists are drawn a stretch at a time; equal spheres spread over the whole list must
  // still leave every pixel to the first of them, whichever band draws it.
  constexpr int32_t kCount = 200000;
  for (int32_t bandCount : {1, 3}) {
    Raster raster(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
      if (i % 7 == 3) {
        raster.Add(0, 0, 1, -2);  // negative discs in between draw nothing
      } else {
        raster.Add(static_cast<float>(i % 2 == 0 ? -4 : 4), 0, 1, 6);
      }
    }
    raster.Draw(1, bandCount);
    EXPECT_EQ(raster.Index(-4, 0), 1) << bandCount;
    EXPECT_EQ(raster.Index(4, -5), 2) << bandCount;
    EXPECT_EQ(raster.Index(-9, 0), 1) << bandCount;
    EXPECT_EQ(raster.Index(9, 0), 2) << bandCount;
  }
}

// Spheres hidden behind those drawn from earlier stretches of a long list are left out; the
// planes must be those of drawing everything. Without ties the depth test does not depend on
// the order, so the same spheres drawn with the small ones first (where nothing can be left
// out yet) give the reference.
TEST(RasterizerTest, HiddenSpheresLeaveThePictureAsItWas) {
  struct Placed {
    float x, y, depth, radius;
  };
  uint32_t state = 99;
  auto uniform = [&](float low, float high) {
    state = state * 1664525u + 1013904223u;
    return low + (high - low) * static_cast<float>(state >> 8) / 16777216.0f;
  };
  std::vector<Placed> occluders, small;
  for (int i = 0; i < 12; ++i) {
    occluders.push_back({uniform(-16, 16), uniform(-16, 16), uniform(-3, 3), uniform(3, 7)});
  }
  for (int i = 0; i < 3000; ++i) {
    small.push_back({uniform(-18, 18), uniform(-18, 18), uniform(-6, 6), uniform(0.2f, 2.5f)});
  }
  constexpr int32_t kFiller = 70000;  // negative discs: nothing drawn, but a long list
  auto draw = [&](bool smallFirst, const ProcessorFeatures& kernel,
                  std::vector<int32_t>& identity) {
    auto raster = std::make_unique<Raster>(kFiller + 3100);
    raster->features = kernel;
    std::vector<int32_t> idOf;  // sphere number - 1 -> index into occluders, then small
    auto add = [&](const std::vector<Placed>& group, int32_t base) {
      for (size_t i = 0; i < group.size(); ++i) {
        raster->Add(group[i].x, group[i].y, group[i].depth, group[i].radius);
        idOf.push_back(base + static_cast<int32_t>(i));
      }
    };
    if (smallFirst) add(small, 100);
    add(occluders, 0);
    for (int32_t i = 0; i < kFiller; ++i) {
      raster->Add(0, 0, 0, -1);
      idOf.push_back(-1);
    }
    if (!smallFirst) add(small, 100);
    raster->Draw(1, 2);
    std::vector<float> depth(raster->frame.depthBuffer, raster->frame.depthBuffer + 32 * 32);
    for (int32_t i = 0; i < 32 * 32; ++i) {
      const int32_t code = ReadIndexEntry(raster->frame, 0, i);
      identity.push_back(code > 0 ? idOf[code - 1] : code);
    }
    return depth;
  };
  // Each span kernel leaves spheres out its own way: sphere by sphere, or eight at a time where
  // the processor has AVX2.
  std::vector<ProcessorFeatures> kernels = {{1, 0, 0, 0}, {1, 1, 0, 0}};
  if (DetectProcessorFeatures().cpuHasAvx2 != 0) kernels.push_back({1, 1, 0, 1});
  std::vector<int32_t> reference;
  const std::vector<float> referenceDepth = draw(true, kernels[0], reference);
  for (const ProcessorFeatures& kernel : kernels) {
    std::vector<int32_t> culled;
    EXPECT_EQ(draw(false, kernel, culled), referenceDepth) << kernel.cpuHasAvx2;
    EXPECT_EQ(culled, reference) << kernel.cpuHasAvx2;
  }
  // Small spheres win pixels both in front of the large ones and in the gaps between them.
  EXPECT_GT(std::count_if(reference.begin(), reference.end(), [](int32_t id) { return id >= 100; }),
            50);
}

// Discs smaller than a pixel over an uneven surface drawn before them, many of them hidden
// at some of their pixels and not at others: what is left out unseen must leave the planes as
// drawing everything does.
TEST(RasterizerTest, DiscsBelowAPixelLeaveThePlanesAsDrawingThemAll) {
  uint32_t state = 4242;
  auto uniform = [&](float low, float high) {
    state = state * 1664525u + 1013904223u;
    return low + (high - low) * static_cast<float>(state >> 8) / 16777216.0f;
  };
  constexpr int32_t kStretch = 65536;
  constexpr int32_t kTiny = 2000;
  std::vector<std::array<float, 4>> surface, tiny;
  for (int i = 0; i < 300; ++i) {
    surface.push_back({uniform(-17, 17), uniform(-17, 17), uniform(-3, 3), uniform(0.5f, 3)});
  }
  for (int i = 0; i < kTiny; ++i) {
    tiny.push_back({uniform(-17, 17), uniform(-17, 17), uniform(-4, 4), uniform(0.02f, 0.5f)});
  }
  std::vector<ProcessorFeatures> kernels = {{1, 0, 0, 0}, {1, 1, 0, 0}};
  if (DetectProcessorFeatures().cpuHasAvx2 != 0) kernels.push_back({1, 1, 0, 1});
  std::vector<int32_t> referenceCodes;
  std::vector<float> referenceDepth;
  for (const ProcessorFeatures& kernel : kernels) {
    auto raster = std::make_unique<Raster>(kStretch + kTiny);
    raster->features = kernel;
    for (const auto& s : surface) raster->Add(s[0], s[1], s[2], s[3]);
    while (raster->spheres.sphereCount < kStretch) raster->Add(0, 0, 0, -1);
    for (const auto& s : tiny) raster->Add(s[0], s[1], s[2], s[3]);
    raster->Draw(1, 3);
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < 32 * 32; ++i) codes.push_back(ReadIndexEntry(raster->frame, 0, i));
    std::vector<float> depth(raster->frame.depthBuffer, raster->frame.depthBuffer + 32 * 32);
    if (referenceCodes.empty()) {
      referenceCodes = codes;
      referenceDepth = depth;
      EXPECT_GT(std::count_if(codes.begin(), codes.end(), [](int32_t c) { return c > kStretch; }),
                100);
    } else {
      EXPECT_EQ(codes, referenceCodes) << kernel.cpuHasSse2 << kernel.cpuHasAvx2;
      EXPECT_EQ(depth, referenceDepth) << kernel.cpuHasSse2 << kernel.cpuHasAvx2;
    }
  }
}

// A disc whose box of summary squares is covered except in one square is seen there, whichever
// square it is: every square it reaches is looked at before it is left out. Small discs reach
// two squares each way, the others up to four.
TEST(RasterizerTest, ADiscSeenInOneSquareOfItsBoxIsDrawn) {
  struct Case {
    float occluderX1, occluderY1, occluderX2, occluderY2;  // centres of two huge spheres
    float discX, radius;                                   // the disc's centre is (discX, 4)
    int32_t seenC, seenR;                                  // a pixel of the disc left uncovered
    int32_t coveredC, coveredR;                            // a pixel under both huge spheres
  };
  // Squares are four raster pixels from the raster's corner: column 0 and row 4 begin squares.
  // Huge spheres end between two columns (left or right of them) and between two rows.
  constexpr float kHuge = 10000;
  const Case cases[] = {
      {-kHuge - 0.6f, 4, 0, 3.4f - kHuge, 0, 1.5f, 1, 4, -1, 3},  // left and top covered
      {kHuge - 0.4f, 4, 0, 3.4f - kHuge, 0, 1.5f, -1, 4, 1, 3},   // right and top
      {-kHuge - 0.6f, 4, 0, 3.6f + kHuge, 0, 1.5f, 1, 3, -1, 4},  // left and bottom
      {kHuge - 0.4f, 4, 0, 3.6f + kHuge, 0, 1.5f, -1, 3, 1, 4},   // right and bottom
      // Columns -7 .. 7 and rows -3 .. 11: seen only in the last column or row of squares.
      {3.4f - kHuge, 4, 0, 3.4f - kHuge, 0, 5.5f, 4, 4, -3, 2},   // columns to 3, rows to 3
      {0, 7.4f - kHuge, -kHuge - 0.6f, 4, 0, 5.5f, 0, 8, -3, 2},  // rows to 7, columns to -1
      // Columns -6 .. 10, five squares, seen only in the fifth.
      {7.4f - kHuge, 4, 0, 3.4f - kHuge, 2, 6.5f, 8, 4, -3, 2},
  };
  std::vector<ProcessorFeatures> kernels = {{1, 0, 0, 0}, {1, 1, 0, 0}};
  if (DetectProcessorFeatures().cpuHasAvx2 != 0) kernels.push_back({1, 1, 0, 1});
  constexpr int32_t kStretch = 65536;
  for (const Case& c : cases) {
    for (const ProcessorFeatures& kernel : kernels) {
      auto raster = std::make_unique<Raster>(kStretch + 20);
      raster->view.eyeDepth = -1e6f;  // far away, so that nothing is cut open
      raster->view.projScale = 1e6f;
      raster->features = kernel;
      raster->Add(c.occluderX1, c.occluderY1, 0, kHuge);
      raster->Add(c.occluderX2, c.occluderY2, 0, kHuge);
      while (raster->spheres.sphereCount < kStretch + 3) raster->Add(0, 0, 0, -1);
      const int32_t disc = raster->spheres.sphereCount + 1;
      raster->Add(c.discX, 4, 5, c.radius);  // behind both huge spheres, before the background
      while (raster->spheres.sphereCount < kStretch + 20) raster->Add(0, 0, 0, -1);
      raster->Draw();
      EXPECT_EQ(raster->Index(c.seenC, c.seenR), disc)
          << c.radius << " " << c.seenC << " " << c.seenR << " " << kernel.cpuHasAvx2;
      const int32_t covered = raster->Index(c.coveredC, c.coveredR);
      EXPECT_TRUE(covered == 1 || covered == 2) << covered;
    }
  }
}

// A cut face can push depths back: a sphere behind an earlier surface but in front of a later
// cut face is seen, in the stretch of the list that has the cut face and in the next.
TEST(RasterizerTest, SpheresInFrontOfALaterCutFaceAreDrawn) {
  constexpr int32_t kStretch = 65536;
  std::vector<ProcessorFeatures> kernels = {{1, 0, 0, 0}, {1, 1, 0, 0}};
  if (DetectProcessorFeatures().cpuHasAvx2 != 0) kernels.push_back({1, 1, 0, 1});
  for (const ProcessorFeatures& kernel : kernels) {
    auto raster = std::make_unique<Raster>(3 * kStretch + 20);
    raster->features = kernel;
    auto fillTo = [&](int32_t count) {  // negative discs, which draw nothing
      while (raster->spheres.sphereCount < count) raster->Add(0, 0, 0, -1);
    };
    // The near surface covers pixels 0 .. 7 in both directions entirely, no deeper than -2.
    raster->Add(4, 4, 0, 6);
    fillTo(2 * kStretch + 3);  // the face comes in the middle of eight spheres tested at once
    raster->Add(4, 4, 30, 12);  // cut open: a face at depth 21 within 7.9 of its centre
    raster->Add(3, 4, 15, 1);   // behind the near surface, in front of the face
    fillTo(3 * kStretch);
    raster->Add(5, 4, 15, 1);  // the same in the next stretch
    fillTo(3 * kStretch + 20);
    raster->Draw();
    EXPECT_EQ(raster->Index(0, 7), -(2 * kStretch + 4)) << kernel.cpuHasAvx2;  // the cut face
    EXPECT_EQ(raster->Index(3, 4), 2 * kStretch + 5) << kernel.cpuHasAvx2;
    EXPECT_EQ(raster->Index(5, 4), 3 * kStretch + 1) << kernel.cpuHasAvx2;
  }
}

TEST(RasterizerTest, CulledAndNegativeDiscsDrawNothing) {
  Raster raster;
  raster.Add(0, 0, 1, -3);   // negative curvature: a negative disc
  raster.Add(2, 2, 1, 4);
  raster.Draw();
  raster.spheres.viewSpheres[1].screenRadius = 0;  // culled after the projection
  ClearPassBuffers(raster.frame, 0, 2);
  NoiseState noise;
  RasterWorker(raster.frame, raster.spheres, raster.view, raster.features, WorkerBand{}, noise);
  for (int32_t r = -16; r < 16; ++r) {
    for (int32_t c = -16; c < 16; ++c) {
      ASSERT_EQ(raster.Index(c, r), 0) << c << "," << r;
      ASSERT_EQ(raster.Depth(c, r), kFarDepth) << c << "," << r;
    }
  }
}

TEST(RasterizerTest, DiscsAreClippedToTheRasterAndTheBand) {
  // A disc over the right edge must not spill into the next row's first pixels, one over the
  // left edge not into the previous row's last pixels, one over the top and bottom not out of
  // the buffer (the sanitizer build watches that).
  Raster raster;
  raster.Add(14, 0, 1, 6);
  raster.Add(-15, 4, 1, 6);
  raster.Add(0, -15, 1, 5);
  raster.Add(0, 15, 1, 5);
  raster.Draw();
  EXPECT_EQ(raster.Index(15, 0), 1);
  EXPECT_EQ(raster.Index(-16, 4), 2);
  EXPECT_EQ(raster.Index(0, -16), 3);
  EXPECT_EQ(raster.Index(0, 15), 4);
  for (int32_t r = -16; r < 15; ++r) {
    // Column -16 of row r + 1 follows column 15 of row r in memory.
    EXPECT_NE(raster.Index(-16, r + 1), 1) << r;
    EXPECT_NE(raster.Index(15, r), 2) << r;
  }

  // Band 0 of 2 owns buffer rows 0 .. 15 (r = -16 .. -1): nothing below is written.
  raster.Draw(1, 1);
  std::vector<int32_t> whole;
  for (int32_t i = 0; i < 32 * 32; ++i) whole.push_back(ReadIndexEntry(raster.frame, 0, i));
  ClearPassBuffers(raster.frame, 0, 4);
  NoiseState noise;
  RasterWorker(raster.frame, raster.spheres, raster.view, raster.features, WorkerBand{0, 2, 0},
               noise);
  for (int32_t i = 0; i < 32 * 32; ++i) {
    ASSERT_EQ(ReadIndexEntry(raster.frame, 0, i), i < 16 * 32 ? whole[i] : 0) << i;
  }

  // A disc ending two rows above band 1 passes the band test but has no row in it.
  Raster above;
  above.Add(0, -6, 1, 4);  // rows -10 .. -2: buffer rows 6 .. 14
  above.Draw();
  ClearPassBuffers(above.frame, 0, 1);
  RasterWorker(above.frame, above.spheres, above.view, above.features, WorkerBand{1, 2, 0},
               noise);
  for (int32_t i = 0; i < 32 * 32; ++i) ASSERT_EQ(ReadIndexEntry(above.frame, 0, i), 0) << i;
}

TEST(RasterizerTest, PanMovesThePictureInRasterPixels) {
  Raster still, panned;
  for (Raster* raster : {&still, &panned}) raster->Add(1, 2, 1, 4.5f);
  panned.view.panX = 3;
  panned.view.panY = -2;
  still.Draw();
  panned.Draw();
  for (int32_t r = -10; r < 10; ++r) {
    for (int32_t c = -10; c < 10; ++c) {
      ASSERT_EQ(panned.Index(c + 3, r - 2), still.Index(c, r)) << c << "," << r;
      ASSERT_EQ(panned.Depth(c + 3, r - 2), still.Depth(c, r)) << c << "," << r;
    }
  }
}

TEST(RasterizerTest, LargeSpheresAreCutOpen) {
  // cutDistance 9: radius 9 is drawn whole; radius 9.5 shows a flat face 9 in front of its
  // centre wherever the surface would come nearer, that is within sqrt(9.5^2 - 81) ~ 3.04.
  Raster whole;
  whole.Add(0, 0, 20, 9);
  whole.Draw();
  EXPECT_EQ(whole.Index(0, 0), 1);
  EXPECT_EQ(whole.Depth(0, 0), 11);

  Raster cut;
  cut.Add(0, 0, 20, 9.5f);
  cut.Draw();
  for (int32_t r = -16; r < 16; ++r) {
    for (int32_t c = -16; c < 16; ++c) {
      const double d2 = static_cast<double>(c * c + r * r);
      if (d2 < 9) {
        ASSERT_EQ(cut.Index(c, r), -1) << c << "," << r;
        ASSERT_EQ(cut.Depth(c, r), 11) << c << "," << r;
      } else if (d2 > 9.5 && d2 < 8 * 8) {
        ASSERT_EQ(cut.Index(c, r), 1) << c << "," << r;
        ASSERT_NEAR(cut.Depth(c, r), 20 - std::sqrt(90.25 - d2), 1e-4) << c << "," << r;
      }
    }
  }
}

TEST(RasterizerTest, CutFaceOverwritesEarlierSurfacesButNotLaterOnes) {
  Raster raster;
  raster.Add(0, 0, 1, 2);       // 1: in front of the cut plane (depth -1 at its centre)
  raster.Add(0, 0, 20, 9.5f);   // 2: cut face at depth 11
  raster.Add(0, 2, 5, 0.9f);    // 3: drawn later, in front of the cut face
  raster.Draw();
  EXPECT_EQ(raster.Index(0, 0), -2);
  EXPECT_EQ(raster.Depth(0, 0), 11);
  EXPECT_EQ(raster.Index(0, 2), 3);
  EXPECT_EQ(raster.Depth(0, 2), 5 - 0.9f);
  EXPECT_EQ(raster.Index(0, -2), -2);
  EXPECT_EQ(raster.Index(-1, 0), -2);
}

TEST(RasterizerTest, OverlappingCutFacesAreDitheredReproducibly) {
  auto draw = [](uint32_t seed) {
    auto raster = std::make_unique<Raster>();
    raster->Add(0, 0, 20, 11);  // cut face radius sqrt(121 - 81) ~ 6.3
    raster->Add(0, 0, 30, 12);  // cut face radius sqrt(144 - 81) ~ 7.9, depth 21
    raster->Draw(1, 1, seed);
    return raster;
  };
  const auto first = draw(99);
  const auto again = draw(99);
  int firstFace = 0, secondFace = 0;
  for (int32_t r = -6; r <= 6; ++r) {
    for (int32_t c = -6; c <= 6; ++c) {
      if (c * c + r * r >= 36) continue;  // inside both faces only
      const int32_t index = first->Index(c, r);
      ASSERT_TRUE(index == -1 || index == -2) << c << "," << r;
      // The later face takes the pixel but not its depth.
      ASSERT_EQ(first->Depth(c, r), 11) << c << "," << r;
      ASSERT_EQ(again->Index(c, r), index) << c << "," << r;
      ++(index == -1 ? firstFace : secondFace);
    }
  }
  const int total = firstFace + secondFace;
  EXPECT_GT(firstFace, total / 4);
  EXPECT_GT(secondFace, total / 4);
  // Where only the second face lies, it wins outright.
  EXPECT_EQ(first->Index(7, 0), -2);
  EXPECT_EQ(first->Depth(7, 0), 21);
}

TEST(RasterizerTest, SseRoundingRoundsHalfWayChordEndsUp) {
  // Radius 2.5 at the origin: row 0 ends exactly half-way, at 2.5. With SSE the last column is
  // rounded half up (to 3), otherwise half to even (2); the first column (-2.5) is always
  // rounded to even, so column -3 stays empty in both.
  for (int32_t sse : {1, 0}) {
    Raster raster;
    raster.Add(0, 0, 1, 2.5f);
    raster.Draw(sse);
    EXPECT_EQ(raster.Index(3, 0), sse) << sse;
    EXPECT_EQ(raster.Index(2, 0), 1) << sse;
    EXPECT_EQ(raster.Index(-2, 0), 1) << sse;
    EXPECT_EQ(raster.Index(-3, 0), 0) << sse;
    if (sse) EXPECT_EQ(raster.Depth(3, 0), 1 - 0.0001f);
  }
}

TEST(RasterizerTest, EveryEntryWidthStoresTheSameCodes) {
  std::vector<int32_t> reference;
  for (int32_t sphereCount : {3, 127, 40000}) {  // 8, 16 and 32-bit entries
    Raster raster;
    raster.Add(-4, 0, 20, 9.5f);
    raster.Add(4, 0, 1, 5);
    raster.Add(0, 6, 0, 3);
    raster.Draw(1, 1, 5, sphereCount);
    ASSERT_EQ(raster.frame.indexWidth, IndexWidthFor(sphereCount));
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < 32 * 32; ++i) codes.push_back(ReadIndexEntry(raster.frame, 0, i));
    if (reference.empty()) {
      reference = codes;
      EXPECT_NE(std::count(codes.begin(), codes.end(), -1), 0);
      EXPECT_NE(std::count(codes.begin(), codes.end(), 3), 0);
    } else {
      EXPECT_EQ(codes, reference) << sphereCount;
    }
  }
}

TEST(RasterizerTest, BandsDrawTheSamePicture) {
  // Spheres crossing band borders, drawn in 1 to 4 bands, split evenly and unevenly: the first
  // row of each band, then the raster's height.
  const std::vector<std::vector<int32_t>> splits = {
      {0, 32}, {0, 16, 32}, {0, 10, 21, 32}, {0, 8, 16, 24, 32}, {0, 5, 32}, {0, 29, 30, 32},
      {0, 1, 2, 31, 32}};
  std::vector<int32_t> reference;
  std::vector<float> referenceDepth;
  for (const std::vector<int32_t>& start : splits) {
    Raster raster;
    raster.Add(0.3f, 0.2f, 1, 7.7f);
    raster.Add(-5.1f, -7.9f, 0, 4.2f);
    raster.Add(6.6f, 8.4f, -1, 5.5f);
    raster.Add(1.5f, -3.5f, 0.5f, 2.5f);
    raster.Draw(1, 0);  // clears and projects
    const float* depthBuffer = raster.frame.depthBuffer;
    const std::vector<float> cleared(depthBuffer, depthBuffer + 32 * 32);
    const auto count = static_cast<int32_t>(start.size()) - 1;
    for (int32_t b = 0; b < count; ++b) {
      NoiseState noise = BandNoise(5, b);
      RasterWorker(raster.frame, raster.spheres, raster.view, raster.features,
                   WorkerBand{b, count, 0}, start[b], start[b + 1], noise);
      // A band draws its own rows and no others.
      EXPECT_TRUE(std::equal(depthBuffer + 32 * start[b + 1], depthBuffer + 32 * 32,
                             cleared.begin() + 32 * start[b + 1]))
          << start[1] << " band " << b;
    }
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < 32 * 32; ++i) codes.push_back(ReadIndexEntry(raster.frame, 0, i));
    std::vector<float> depth(raster.frame.depthBuffer, raster.frame.depthBuffer + 32 * 32);
    if (reference.empty()) {
      reference = codes;
      referenceDepth = depth;
    } else {
      EXPECT_EQ(codes, reference) << start[1];
      EXPECT_EQ(depth, referenceDepth) << start[1];
    }
  }
}

TEST(RasterizerTest, WideSpansDrawTheSamePictureAsSinglePixels) {
  // Many overlapping spheres of all sizes, some over the raster's edges, drawn one pixel, four
  // and eight pixels at a time (the last only where the processor has AVX2), in every width.
  const ProcessorFeatures host = DetectProcessorFeatures();
  std::vector<ProcessorFeatures> kernels = {{1, 0, 0, 0}, {1, 1, 0, 0}};
  if (host.cpuHasAvx2 != 0) kernels.push_back({1, 1, 0, 1});
  for (int32_t sphereCount : {100, 1000, 40000}) {
    std::vector<int32_t> reference;
    std::vector<float> referenceDepth;
    for (const ProcessorFeatures& kernel : kernels) {
      Raster raster(100);
      uint32_t state = 12345;
      auto uniform = [&](float low, float high) {
        state = state * 1664525u + 1013904223u;
        return low + (high - low) * static_cast<float>(state >> 8) / 16777216.0f;
      };
      for (int i = 0; i < 100; ++i) {
        raster.Add(uniform(-20, 20), uniform(-20, 20), uniform(-5, 5), uniform(0.3f, 8));
      }
      raster.features = kernel;
      raster.Draw(1, 3, 5, sphereCount);
      std::vector<int32_t> codes;
      for (int32_t i = 0; i < 32 * 32; ++i) codes.push_back(ReadIndexEntry(raster.frame, 0, i));
      std::vector<float> depth(raster.frame.depthBuffer, raster.frame.depthBuffer + 32 * 32);
      if (reference.empty()) {
        reference = codes;
        referenceDepth = depth;
        EXPECT_GT(std::count_if(codes.begin(), codes.end(), [](int32_t c) { return c > 50; }), 0);
      } else {
        EXPECT_EQ(codes, reference) << sphereCount << " " << kernel.cpuHasAvx2;
        EXPECT_EQ(depth, referenceDepth) << sphereCount << " " << kernel.cpuHasAvx2;
      }
    }
  }
}

}  // namespace

// A long list in packing coordinates, turned into the view: large spheres
// first, then a quarter of a million small ones in front of, behind, between
// and beside them. Leaving out the groups the hierarchy shows hidden must leave
// the planes as drawing them all, for every span kernel and band count; so must
// a list whose late sphere is cut open, which the hierarchy cannot rule on.
TEST(RasterizerTest, TheHierarchyLeavesOutOnlyWhatDrawsNothing) {
  uint32_t state = 777;
  auto uniform = [&](float low, float high) {
    state = state * 1664525u + 1013904223u;
    return low + (high - low) * static_cast<float>(state >> 8) / 16777216.0f;
  };
  constexpr int32_t kFirst = 65536;  // drawn before the walk, as the first summary is taken
  constexpr int32_t kSmall = 300000;
  std::vector<ProcessorFeatures> kernels = {{1, 0, 0, 0}, {1, 1, 0, 0}};
  if (DetectProcessorFeatures().cpuHasAvx2 != 0) kernels.push_back({1, 1, 0, 1});
  for (const bool lateCut : {false, true}) {
    auto raster = std::make_unique<Raster>(kFirst + kSmall + 400);
    raster->view.viewAzimuth = 31;
    raster->view.viewElevation = 53;
    raster->view.viewRoll = 12;
    BuildViewRotation(raster->view);
    SphereList& spheres = raster->spheres;
    auto add = [&](float x, float y, float z, float radius) {
      const int32_t i = spheres.sphereCount;
      raster->Add(0, 0, 0, radius);
      spheres.centres[3 * i] = x;
      spheres.centres[3 * i + 1] = y;
      spheres.centres[3 * i + 2] = z;
    };
    // Spheres placed in the view, through the inverse of the rotation.
    const ShadowTurn turn = ShadowTurnOf(raster->view.viewRotation);
    auto addInView = [&](double x, double y, double depth, float radius) {
      const double view[3] = {x, y, depth};
      double packing[3];
      TurnToPacking(turn, view, packing);
      add(static_cast<float>(packing[0]), static_cast<float>(packing[1]),
          static_cast<float>(packing[2]), radius);
    };
    // A wall over the whole raster, no part of it farther than -12.6, and large
    // spheres about it.
    for (int row = -3; row <= 3; ++row) {
      for (int column = -3; column <= 3; ++column) addInView(6 * column, 6 * row, -20, 8.5f);
    }
    for (int i = 0; i < 150; ++i) {
      add(uniform(-15, 15), uniform(-15, 15), uniform(-15, 15), uniform(3, 6));
    }
    while (spheres.sphereCount < kFirst) add(0, 0, 0, -1);
    // Mostly tiny, some of a few pixels; a part reaching beyond the raster's
    // edges. List neighbours lie near each other, as the children of one parent
    // do in a packing.
    std::vector<std::array<float, 4>> small;
    for (int i = 0; i < kSmall; ++i) {
      const float radius = i % 16 == 0 ? uniform(0.5f, 2.5f) : uniform(0.02f, 0.4f);
      const float reach = i % 8 == 0 ? 24 : 14;
      small.push_back(
          {uniform(-reach, reach), uniform(-reach, reach), uniform(-reach, reach), radius});
    }
    std::sort(small.begin(), small.end(), [](const auto& a, const auto& b) {
      return std::floor(a[1]) != std::floor(b[1]) ? a[1] < b[1] : a[0] < b[0];
    });
    for (const auto& s : small) add(s[0], s[1], s[2], s[3]);
    // Columns of eight along the view axis, a leaf of their own: the front one
    // shows, though the middle of their box lies behind the large spheres.
    for (int column = 0; column < 12; ++column) {
      const double x = uniform(-12, 12), y = uniform(-12, 12);
      for (int i = 0; i < 8; ++i) addInView(x, y, -30 + 8.5 * i, 0.3f);
    }
    // The raster tests groups of eight list neighbours: what follows is set out
    // a group at a time, each group alike, so that one wrongly left out is not
    // drawn for another's sake.
    auto hiddenBehind = [&] { addInView(uniform(-15, 15), uniform(-15, 15), 60, 0.1f); };
    while (spheres.sphereCount % 8 != 0) hiddenBehind();
    // Discs ending a fraction of a pixel beside the raster's left or right
    // edge, which their rounded chords still reach, in front of everything:
    // eight alike, which make a leaf of their own as tight as a sphere's box
    // can be.
    for (int spot = 0; spot < 12; ++spot) {
      const double along = uniform(-15, 15), off = 16.45 + uniform(0, 0.25);
      for (int copy = 0; copy < 8; ++copy)
        addInView(spot % 2 == 0 ? -off : off - 1, along, -40, 0.25f);
    }
    add(NAN, 0, 0, 1);  // a centre that is not a number lies in an unbounded box
    add(1, 2, 3, -0.5f);
    while (spheres.sphereCount % 8 != 0) hiddenBehind();
    // Larger than the cut distance, 9, and behind everything, among hidden
    // neighbours: its cut face still shows.
    if (lateCut) addInView(0, 0, 60, 9.5f);
    while (spheres.sphereCount % 8 != 0) hiddenBehind();
    for (int32_t i = 0; i < spheres.sphereCount; ++i) {
      RotateSphere(&spheres.centres[3 * i], raster->view.viewRotation, spheres.viewSpheres[i]);
    }
    ShadowIndex index;
    BuildShadowIndex(index, spheres.centres, spheres.viewSpheres, spheres.sphereCount, 2);
    const RasterHierarchy hierarchy{&index, ShadowTurnOf(raster->view.viewRotation), kFirst};

    std::vector<int32_t> reference;
    std::vector<float> referenceDepth;
    for (const ProcessorFeatures& kernel : kernels) {
      for (const int32_t bands : {1, 3}) {
        for (const bool walked : {false, true}) {
          raster->features = kernel;
          raster->Draw(1, bands, 5, -1, walked ? &hierarchy : nullptr);
          std::vector<int32_t> codes;
          for (int32_t i = 0; i < 32 * 32; ++i)
            codes.push_back(ReadIndexEntry(raster->frame, 0, i));
          const std::vector<float> depth(raster->frame.depthBuffer,
                                         raster->frame.depthBuffer + 32 * 32);
          if (reference.empty()) {
            reference = codes;
            referenceDepth = depth;
            // Small spheres show, in front of the large ones and between them.
            EXPECT_GT(
                std::count_if(codes.begin(), codes.end(), [](int32_t c) { return c > kFirst; }),
                100);
            continue;
          }
          EXPECT_EQ(codes, reference) << lateCut << kernel.cpuHasSse2 << kernel.cpuHasAvx2 << bands;
          EXPECT_EQ(depth, referenceDepth)
              << lateCut << kernel.cpuHasSse2 << kernel.cpuHasAvx2 << bands;
          if (!walked || lateCut) continue;
          // Every band's walk left out a good part of the groups of eight small
          // spheres.
          for (const RasterBandScratch& band : raster->frame.rasterBins) {
            int64_t groups = 0;
            for (uint64_t word : band.walk.candidates) groups += __builtin_popcountll(word);
            EXPECT_GT(groups, 0);
            EXPECT_LT(groups, kSmall / 8 * 3 / 4);
          }
        }
      }
    }
  }
}

// A band notes the spheres it showed and draws those first in its next frame of the same list,
// then the rest with a tie going to the lower number. Whichever spheres are noted, the planes
// must be those of list order: all of them at once, the higher of equal spheres far apart in the
// list, the higher of two spheres touching at a pixel. Lists it cannot be done for are drawn in
// list order: one with a sphere cut open, whose face covers what was drawn before it, and one
// with a radius below the rim's offset, whose rim lies in front of its front.
TEST(RasterizerTest, SpheresShownLastTimeAreDrawnFirstWithTheSamePicture) {
  constexpr int32_t kCount = 270000;  // several stretches of the list
  constexpr int32_t kPairs = 300, kApart = 135001;
  enum class Extra { kNone, kCutOpen, kBelowRim };
  std::vector<ProcessorFeatures> kernels = {{1, 0, 0, 0}, {1, 1, 0, 0}};
  if (DetectProcessorFeatures().cpuHasAvx2 != 0) kernels.push_back({1, 1, 0, 1});
  for (const Extra extra : {Extra::kNone, Extra::kCutOpen, Extra::kBelowRim}) {
    uint32_t state = 4242;
    auto uniform = [&](float low, float high) {
      state = state * 1664525u + 1013904223u;
      return low + (high - low) * static_cast<float>(state >> 8) / 16777216.0f;
    };
    auto raster = std::make_unique<Raster>(kCount);
    std::vector<bool> higher(kCount + 1, false);  // of two equal or touching spheres
    while (raster->spheres.sphereCount < kCount) {
      const int32_t number = raster->spheres.sphereCount + 1;
      if (number == 1000 && extra == Extra::kBelowRim) {
        // Its rim, 1e-4 in front of its centre, lies before sphere 2001's surface at the
        // pixel, and that surface before its front.
        raster->Add(-12, -12, -30, 5e-5f);
      } else if (number == 2001 && extra == Extra::kBelowRim) {
        raster->Add(-12, -12, -29, 1.00007f);
      } else if (number == 2000 && extra == Extra::kCutOpen) {
        raster->Add(0, 0, 8, 9.5f);  // cut open: its face shows at depth -1
      } else if (number == 3001 && extra == Extra::kCutOpen) {
        raster->Add(2, 3, -20, 2);  // in front of the face and the rest
      } else if (number <= kPairs) {
        // A tenth centred on pixels in front of the rest, where their surface at the centre
        // lies at their front; half of those cover that pixel alone.
        const float x = uniform(-14, 14), y = uniform(-14, 14), depth = uniform(0, 8);
        if (number % 20 == 0) {
          raster->Add(std::round(x), std::round(y), depth - 12, 0.3f);
        } else if (number % 10 == 0) {
          raster->Add(std::round(x), std::round(y), depth - 12, uniform(0.5f, 1.5f));
        } else {
          raster->Add(x, y, depth, uniform(0.5f, 3));
        }
      } else if (number > kApart && number <= kApart + kPairs) {
        raster->Add(0, 0, 0, 0);
        raster->spheres.viewSpheres[number - 1] = raster->spheres.viewSpheres[number - kApart - 1];
        higher[number] = true;
      } else if (number <= kPairs + 8) {
        // Pairs with equal centre depths touching at a pixel, which both give the rim depth.
        const float y = static_cast<float>((number - kPairs - 1) / 2) * 7 - 12;
        raster->Add(number % 2 == 1 ? -9.0f : -3.0f, y, -3, 3);
        higher[number] = number % 2 == 0;
      } else {
        raster->Add(uniform(-16, 16), uniform(-16, 16), uniform(0, 8), uniform(0.02f, 0.5f));
      }
    }
    auto planes = [&] {
      std::vector<int32_t> codes;
      for (int32_t i = 0; i < 32 * 32; ++i) codes.push_back(ReadIndexEntry(raster->frame, 0, i));
      return std::make_pair(codes, std::vector<float>(raster->frame.depthBuffer,
                                                      raster->frame.depthBuffer + 32 * 32));
    };
    raster->Draw(1, 1);  // nothing noted yet: list order
    const auto reference = planes();
    EXPECT_EQ(reference.first[raster->Offset(-6, -12)], kPairs + 1);
    if (extra == Extra::kBelowRim) EXPECT_EQ(reference.first[raster->Offset(-12, -12)], 1000);
    if (extra == Extra::kCutOpen) EXPECT_EQ(reference.first[raster->Offset(2, 3)], 3001);

    // What the bands noted themselves; all spheres; the odd ones; the higher ones.
    const size_t words = (kCount + 63) / 64;
    auto noted = [&](int choice, int32_t k) {
      return choice == 1 || (choice == 2 && k % 2 == 1) || (choice == 3 && higher[k]);
    };
    for (const ProcessorFeatures& kernel : kernels) {
      for (const int32_t bands : {1, 3}) {
        for (int choice = 0; choice < 4; ++choice) {
          if (extra != Extra::kNone && choice != 2) continue;
          raster->features = kernel;
          raster->Draw(1, bands);  // notes what each band shows
          if (choice > 0) {
            for (RasterBandScratch& band : raster->frame.rasterBins) {
              band.shown[0].bits.assign(words, 0);
              for (int32_t k = 1; k <= kCount; ++k) {
                if (noted(choice, k)) {
                  band.shown[0].bits[(k - 1) / 64] |= uint64_t{1} << ((k - 1) % 64);
                }
              }
              band.shown[0].listVersion = raster->spheres.version;
            }
          }
          raster->Draw(1, bands);
          const auto drawn = planes();
          EXPECT_EQ(drawn.first, reference.first)
              << static_cast<int>(extra) << " " << kernel.cpuHasSse2 << kernel.cpuHasAvx2 << " "
              << bands << " " << choice;
          EXPECT_EQ(drawn.second, reference.second)
              << static_cast<int>(extra) << " " << kernel.cpuHasSse2 << kernel.cpuHasAvx2 << " "
              << bands << " " << choice;
        }
      }
    }
  }
}
