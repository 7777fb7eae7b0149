// The exported POV-Ray scene, rendered by POV-Ray itself (Debian: povray), against the frame
// that the renderer draws of the same view: the same sphere at each raster cell away from
// silhouettes, and the same colours inside the spheres.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "cli/picture.h"
#include "packing/removal.h"
#include "session/pov_scene.h"
#include "tests/support/packing_run.h"
#include "tests/support/png_reader.h"

namespace {

class TemporaryFolder {
 public:
  TemporaryFolder() {
    char pattern[] = "/tmp/sferion-pov-XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// POV-Ray's picture of `scene` at width x height, one ray per pixel; empty when it failed.
RgbImage RenderWithPovRay(const std::string& scene, const std::string& picture, int32_t width,
                          int32_t height, const char* fileGamma) {
  const std::string command = "povray +I'" + scene + "' +O'" + picture + "' +W" +
                              std::to_string(width) + " +H" + std::to_string(height) +
                              " -A +FN Display=off File_Gamma=" + fileGamma +
                              " -GA >/dev/null 2>&1";
  RgbImage image;
  if (std::system(command.c_str()) != 0) return image;
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load(picture.c_str(), &w, &h, &channels, 3);
  if (!pixels) return image;
  image.width = w;
  image.height = h;
  image.pixels.assign(pixels, pixels + static_cast<size_t>(w) * h * 3);
  stbi_image_free(pixels);
  return image;
}

uint32_t Value24(const RgbImage& image, int32_t x, int32_t y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// Whether every cell within `margin` of (x, y) shows the same sphere as (x, y) itself.
bool InsideOneSphere(const RgbImage& ids, int32_t x, int32_t y, int32_t margin) {
  if (x < margin || y < margin || x + margin >= ids.width || y + margin >= ids.height) {
    return false;
  }
  const uint32_t id = Value24(ids, x, y);
  for (int32_t v = y - margin; v <= y + margin; ++v) {
    for (int32_t u = x - margin; u <= x + margin; ++u) {
      if (Value24(ids, u, v) != id) return false;
    }
  }
  return true;
}

struct Scene {
  const char* name;
  int32_t generations;
  bool removeAboveZ;  // the spheres above z = 0.1 taken away
  std::function<void(PictureOptions&)> view;
};

const Scene kScenes[] = {
    {"program's view", 5, false, [](PictureOptions&) {}},
    {"zoomed, panned, turned, cut open", 6, true,
     [](PictureOptions& o) {
       o.width = 240;
       o.height = 180;
       o.zoom = 7;
       o.panX = 150;
       o.panY = -90;
       o.azimuth = 20;
       o.elevation = -35;
     }},
    {"three lights with shadows", 5, false,
     [](PictureOptions& o) {
       o.shadingMode = kShadingShadow;
       o.lightCount = 3;
     }},
    {"linear fog that culls the far spheres", 5, false,
     [](PictureOptions& o) {
       o.fogMode = kFogLinear;
       o.fogStart = 3;
       o.fogCutoff = 6.8f;
     }},
};

struct Frame {
  PackingRun packing;
  PictureState state;
  RgbImage picture, ids;
};

void DrawFrame(const Scene& scene, Frame& frame) {
  ASSERT_GT(frame.packing.RunGenerations(scene.generations, 2), 0);
  if (scene.removeAboveZ) RemoveAboveZ(frame.packing.spheres, 0.1f);
  PictureOptions options;
  options.width = 200;
  options.height = 175;
  scene.view(options);
  SetUpPicture(frame.state, options, frame.packing.spheres, frame.packing.colours);
  FrameContext context =
      PictureContext(frame.state, frame.packing.spheres, frame.packing.colours, 2);
  context.afterRaster = [&frame](const FrameBuffers& buffers, int32_t pass) {
    if (pass == 0) frame.ids = IndexPlaneToIdMap(buffers, 0);
  };
  frame.picture = RenderPicture(frame.state, context);
  ASSERT_EQ(options.width, frame.picture.width);
}

bool WriteScene(const std::string& path, Frame& frame, const PovSceneOptions& options) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  const bool written =
      WritePovScene(file, frame.packing.spheres, frame.packing.colours, frame.state.view,
                    frame.state.settings, frame.picture.width, frame.picture.height, options);
  return std::fclose(file) == 0 && written;
}

}  // namespace

// With each sphere's number as its colour, POV-Ray's picture at the raster's size is an id map:
// away from silhouettes (where the two renderers round a disc's edge each their own way) it must
// name the sphere the rasterizer drew at 99.9% of the cells or more.
TEST(PovRender, ShowsTheSameSphereAsTheIdMap) {
  for (const Scene& scene : kScenes) {
    SCOPED_TRACE(scene.name);
    Frame frame;
    DrawFrame(scene, frame);
    TemporaryFolder folder;
    ASSERT_TRUE(WriteScene(folder.File("ids.pov"), frame, {0, true}));
    const RgbImage rendered = RenderWithPovRay(folder.File("ids.pov"), folder.File("ids.png"),
                                               frame.ids.width, frame.ids.height, "1.0");
    ASSERT_EQ(frame.ids.width, rendered.width) << "povray (Debian: povray) did not render";
    ASSERT_EQ(frame.ids.height, rendered.height);

    int64_t inside = 0, same = 0, spheres = 0;
    for (int32_t y = 0; y < frame.ids.height; ++y) {
      for (int32_t x = 0; x < frame.ids.width; ++x) {
        if (!InsideOneSphere(frame.ids, x, y, 1)) continue;
        ++inside;
        same += Value24(rendered, x, y) == Value24(frame.ids, x, y);
        spheres += Value24(frame.ids, x, y) != 0;
      }
    }
    // Most of the view shows spheres, so a blank or misplaced scene cannot pass.
    EXPECT_GT(spheres, inside / 8);
    EXPECT_GE(same, inside * 999 / 1000) << same << " of " << inside;
  }
}

// Rendered at the picture's size with the display gamma, the scene has the picture's colours
// inside the spheres: on average within 4 of 255 levels per channel, and 95% of the pixels
// within 12. The renderer's picture differs from an exact one by design: each sample's normal is
// jittered by up to 0.45 pixel, pixels are filtered [1 2 1] and smoothed, and its highlight
// uses the half vector (x/2, y/2, z) of the light where POV-Ray's uses Blinn's (light plus view),
// which for the default light lies a degree away.
TEST(PovRender, ColoursMatchThePicture) {
  for (const Scene& scene : kScenes) {
    SCOPED_TRACE(scene.name);
    Frame frame;
    DrawFrame(scene, frame);
    TemporaryFolder folder;
    ASSERT_TRUE(WriteScene(folder.File("colours.pov"), frame, {}));
    char gamma[32];
    std::snprintf(gamma, sizeof gamma, "%.6g", frame.state.tables->gamma);
    const RgbImage rendered =
        RenderWithPovRay(folder.File("colours.pov"), folder.File("colours.png"),
                         frame.picture.width, frame.picture.height, gamma);
    ASSERT_EQ(frame.picture.width, rendered.width) << "povray (Debian: povray) did not render";

    int64_t pixels = 0, close = 0;
    double difference = 0;
    for (int32_t y = 0; y < frame.picture.height; ++y) {
      for (int32_t x = 0; x < frame.picture.width; ++x) {
        // Pixels whose 2 x 2 raster block lies two image pixels inside one sphere.
        if (!InsideOneSphere(frame.ids, 2 * x, 2 * y, 5) || Value24(frame.ids, 2 * x, 2 * y) == 0) {
          continue;
        }
        ++pixels;
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
          const size_t at = (static_cast<size_t>(y) * frame.picture.width + x) * 3 + c;
          const int d = std::abs(frame.picture.pixels[at] - rendered.pixels[at]);
          difference += d;
          worst = std::max(worst, d);
        }
        close += worst <= 12;
      }
    }
    ASSERT_GT(pixels, 1000);
    EXPECT_LE(difference / (3.0 * pixels), 4.0);
    EXPECT_GE(close, pixels * 95 / 100) << close << " of " << pixels;
  }
}
