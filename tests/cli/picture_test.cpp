#include "cli/picture.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "present/png_file.h"
#include "tests/support/packing_run.h"
#include "tests/support/png_reader.h"

namespace {

int32_t Pixel24(const RgbImage& image, int32_t x, int32_t y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
  return (p[0] << 16) | (p[1] << 8) | p[2];
}

// Mean of the channels over the 7 x 7 pixels around (x, y).
double WindowMean(const RgbImage& image, int32_t x, int32_t y) {
  double sum = 0;
  for (int32_t v = y - 3; v <= y + 3; ++v) {
    for (int32_t u = x - 3; u <= x + 3; ++u) {
      const uint8_t* p = &image.pixels[(static_cast<size_t>(v) * image.width + u) * 3];
      sum += p[0] + p[1] + p[2];
    }
  }
  return sum / (49 * 3);
}

void SetEntry(FrameBuffers& frame, int64_t offset, int32_t value) {
  uint8_t* plane = IndexPlane(frame, 0);
  switch (frame.indexWidth) {
    case kIndex8: reinterpret_cast<int8_t*>(plane)[offset] = static_cast<int8_t>(value); break;
    case kIndex16: reinterpret_cast<int16_t*>(plane)[offset] = static_cast<int16_t>(value); break;
    default: reinterpret_cast<int32_t*>(plane)[offset] = value; break;
  }
}

uint32_t BigEndian(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         bytes[3];
}

// Checks what stb_image does not: every chunk's CRC, and the image data's zlib stream (its
// Adler-32 sum included) inflating by zlib to exactly `rawSize` bytes.
void ExpectSoundChunks(const std::vector<uint8_t>& bytes, size_t rawSize) {
  std::vector<uint8_t> stream;
  size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const uint32_t length = BigEndian(&bytes[at]);
    ASSERT_LE(at + 12 + length, bytes.size());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &bytes[at + 4], length + 4));
    EXPECT_EQ(crc, BigEndian(&bytes[at + 8 + length]));
    if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) {
      stream.insert(stream.end(), &bytes[at + 8], &bytes[at + 8 + length]);
    }
    at += 12 + length;
  }
  EXPECT_EQ(bytes.size(), at) << "nothing after the last chunk";
  std::vector<uint8_t> raw(rawSize + 1);
  uLongf rawLength = static_cast<uLongf>(raw.size());
  ASSERT_EQ(Z_OK, uncompress(raw.data(), &rawLength, stream.data(), stream.size()));
  EXPECT_EQ(rawSize, rawLength);
}

}  // namespace

// The id map holds each raster cell's sphere number in 24 bits, bit 23 marking a cut face, with
// the raster's bottom row (row 0) at the bottom of the picture.
TEST(Picture, IdMapEncodesSphereNumbers) {
  struct Case {
    int32_t indexWidth;
    int32_t entry;
    int32_t expected;
  } cases[] = {
      {kIndex8, 0, 0},
      {kIndex8, 126, 126},
      {kIndex8, -3, 0x800003},
      {kIndex16, 32764, 32764},
      {kIndex16, -32764, 0x800000 | 32764},
      {kIndex32, kIdMapMaxSphere, 0x7FFFFF},
      {kIndex32, -kIdMapMaxSphere, 0xFFFFFF},
      {kIndex32, 70000, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    FrameBuffers frame;
    ViewState view;
    SetRasterGeometry(frame, 3, 2);  // a 6 x 4 raster
    bool reuse = false;
    PrepareFrameBuffers(frame, view, 6, 4, reuse);
    // A sphere count that makes the pass clear the plane in the case's entry width.
    ClearPassBuffers(frame, 0, c.indexWidth == kIndex8 ? 1 : c.indexWidth == kIndex16 ? 200 : 40000);
    ASSERT_EQ(c.indexWidth, frame.indexWidth);
    // The entry at raster column 4 of row 0, and 1 at column 1 of the top row.
    SetEntry(frame, 4, c.entry);
    SetEntry(frame, 3 * 6 + 1, 1);

    const RgbImage map = IndexPlaneToIdMap(frame, 0);
    ASSERT_EQ(6, map.width);
    ASSERT_EQ(4, map.height);
    EXPECT_EQ(c.expected, Pixel24(map, 4, 3));
    EXPECT_EQ(1, Pixel24(map, 1, 0));
    EXPECT_EQ(0, Pixel24(map, 0, 0));
    EXPECT_EQ(0, Pixel24(map, 4, 0));
  }
}

// PNG files decode to the pixels they were made from: single rows and columns, where the row
// filter has nothing above or beside it, smooth shading, and noise that deflate cannot shrink
// (the output then needs the most room). Every chunk is sound. One encoding's memory serves pictures of every size
// in turn, larger and smaller.
TEST(Picture, PngRoundTrip) {
  struct Case {
    int32_t width, height;
    bool noise;
  };
  PngEncoding encoding;
  for (const Case c : {Case{1, 1, false}, Case{7, 5, false}, Case{1, 300, true},
                       Case{640, 3, false}, Case{257, 129, true}, Case{800, 700, false},
                       Case{5, 3, true}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    RgbImage image;
    image.width = c.width;
    image.height = c.height;
    uint32_t state = 12345;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width * 3; ++x) {
        state = state * 1664525u + 1013904223u;
        image.pixels.push_back(static_cast<uint8_t>(c.noise ? state >> 24 : x / 3 + 2 * y + x % 3));
      }
    }
    ASSERT_TRUE(EncodePng(image, encoding));
    const std::vector<uint8_t>& bytes = encoding.bytes;
    ExpectSoundChunks(bytes, (static_cast<size_t>(c.width) * 3 + 1) * c.height);
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                              &channels, 3),
        stbi_image_free);
    ASSERT_NE(nullptr, decoded);
    EXPECT_EQ(c.width, width);
    EXPECT_EQ(c.height, height);
    EXPECT_EQ(3, channels);
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), decoded.get()));
  }

  EXPECT_FALSE(EncodePng(RgbImage{}, encoding));
  RgbImage shortImage;
  shortImage.width = 4;
  shortImage.height = 4;
  shortImage.pixels.resize(4 * 3 * 3);
  EXPECT_FALSE(EncodePng(shortImage, encoding));
}

// The picture is always as large as the pane: where the converted image does not reach (the
// odd column of a side-by-side pair, the odd row of a preview frame) the pane shows the
// background brush.
TEST(Picture, PictureFillsThePane) {
  struct Case {
    const char* label;
    int32_t width, height;
    StereoMode stereoMode;
    bool preview;
    int32_t displayBits;
    int32_t convertedWidth, convertedHeight;
  } cases[] = {
      {"mono", 101, 75, kStereoOff, false, 32, 101, 75},
      {"parallel", 101, 75, kStereoParallel, false, 32, 100, 75},
      {"preview", 101, 75, kStereoOff, true, 32, 100, 74},
      {"cross preview", 101, 75, kStereoCross, true, 16, 100, 74},
      {"monochrome", 64, 48, kStereoOff, false, 1, 64, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PackingRun packing;
    packing.RunGenerations(3);
    PictureOptions options;
    options.width = c.width;
    options.height = c.height;
    options.stereoMode = c.stereoMode;
    options.preview = c.preview;
    options.displayBits = c.displayBits;
    PictureState state;
    SetUpPicture(state, options, packing.spheres, packing.colours);
    FrameContext context = PictureContext(state, packing.spheres, packing.colours, 2);
    const RgbImage picture = RenderPicture(state, context);

    ASSERT_EQ(c.width, picture.width);
    ASSERT_EQ(c.height, picture.height);
    EXPECT_EQ(0, state.frame.previewMode);
    EXPECT_FLOAT_EQ(3, state.view.zoom);
    const int32_t grey = PaneBrushGrey(*state.tables, state.settings.backgroundLevel) * 0x10101;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = c.convertedWidth; x < c.width; ++x) ASSERT_EQ(grey, Pixel24(picture, x, y));
    }
    for (int32_t y = c.convertedHeight; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) ASSERT_EQ(grey, Pixel24(picture, x, y));
    }
    // The packing sits in the middle of each eye's image, brighter than the corners.
    const int32_t eyes = EyesSideBySide(c.stereoMode) ? 2 : 1;
    for (int32_t eye = 0; eye < eyes; ++eye) {
      const int32_t eyeWidth = c.convertedWidth / eyes;
      EXPECT_GT(WindowMean(picture, eye * eyeWidth + eyeWidth / 2, c.height / 2),
                WindowMean(picture, eye * eyeWidth + 4, 4) + 10);
    }
  }
}

// With nothing in view an 8-bit screen shows the background grey everywhere, whatever the frame
// size: the one colour of the frame is counted whole even when its count is a multiple of 65536
// (1024 x 768, 256 x 256, 512 x 512, and the 512 x 384 drag frame of a 1024 x 768 pane).
TEST(Picture, EmptyViewOnEightBitsIsBackgroundGrey) {
  struct Case {
    int32_t width, height;
    bool preview;
  } cases[] = {{1024, 768, false}, {256, 256, false}, {512, 512, false},
               {1024, 768, true},  {1024, 700, false}, {300, 200, false}};
  PackingRun packing;
  packing.RunGenerations(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.preview ? " preview" : ""));
    PictureOptions options;
    options.width = c.width;
    options.height = c.height;
    options.preview = c.preview;
    options.displayBits = 8;
    options.zoom = 0.1f;
    options.panX = options.panY = 100000;
    PictureState state;
    SetUpPicture(state, options, packing.spheres, packing.colours);
    FrameContext context = PictureContext(state, packing.spheres, packing.colours, 2);
    const RgbImage picture = RenderPicture(state, context);
    ASSERT_EQ(c.width, picture.width);
    ASSERT_EQ(c.height, picture.height);

    // The palette holds 5 bits a channel of the gamma-corrected background level.
    const int32_t grey = BackgroundGrey8(*state.tables, state.settings) & 0xF8;
    ASSERT_GT(grey, 0);
    int64_t others = 0;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) others += Pixel24(picture, x, y) != grey * 0x10101;
    }
    EXPECT_EQ(0, others) << "first pixel " << std::hex << Pixel24(picture, 0, 0);
  }
}

// The picture state is the program's after File > Calc, with the options applied as the menus
// and dialogs would apply them.
TEST(Picture, SetUpAppliesTheOptions) {
  PackingRun packing;
  packing.RunGenerations(2);
  PictureOptions options;
  options.lightCount = 3;
  options.lights = {{1, 100, 20}, {1, 110, 25}};
  options.shadingMode = kShadingShadow;
  options.gamma = 1.2f;
  options.displayBits = 4;
  options.colourScheme = kSchemeRadius;
  options.stereoMode = kStereoParallel;
  PictureState state;
  SetUpPicture(state, options, packing.spheres, packing.colours);

  EXPECT_FLOAT_EQ(312, state.view.viewAzimuth);
  EXPECT_NEAR(std::sin(312 * M_PI / 180), state.view.viewRotation.sinAzimuth, 1e-6);
  EXPECT_FLOAT_EQ(-10, state.view.eyeDepth);
  EXPECT_FLOAT_EQ(1, state.view.nearOffset);
  EXPECT_FLOAT_EQ(10, state.view.viewDepthOffset);
  EXPECT_EQ(2, ViewsAcross(state.view));
  EXPECT_TRUE(ShadowsOn(state.settings));
  EXPECT_EQ(2, state.settings.lastLightIndex);
  EXPECT_FLOAT_EQ(1.0f / 3, state.settings.lightScale);
  EXPECT_EQ(110, state.settings.lightAzimuth[1]);  // the later --light wins
  EXPECT_EQ(25, state.settings.lightPolar[1]);
  EXPECT_EQ(0, state.settings.lightsReady);
  EXPECT_DOUBLE_EQ(1.2f, state.tables->gamma);
  EXPECT_EQ(16, state.display.displayColours);
  EXPECT_EQ(128, state.settings.backgroundLevel);  // a 16-colour screen starts mid grey
  EXPECT_EQ(kSchemeRadius, packing.colours.colourScheme);
  EXPECT_TRUE(PictureContext(state, packing.spheres, packing.colours, 1).packingReady);
  EXPECT_EQ(BlitWidthFor(800), state.present->blitWidth);
}
