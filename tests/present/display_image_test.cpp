#include "present/display_image.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayImageTest, PitchAndBytesPerPixel) {
  struct Case {
    int32_t width;
    int32_t pitch;
  };
  for (const Case& c : {Case{800, 808}, Case{801, 808}, Case{807, 808}, Case{808, 816}, Case{1, 8}}) {
    DisplayImage image;
    image.width = c.width;
    image.height = 10;
    PrepareDisplayImage(image, 2);
    EXPECT_EQ(image.allocatedPitch, c.pitch) << c.width;
    EXPECT_EQ(image.byteCapacity, int64_t{c.pitch} * 10 * 2) << c.width;
  }

  struct Bytes {
    int32_t bits, bytes;
  };
  for (const Bytes& b : {Bytes{1, 1}, Bytes{8, 1}, Bytes{15, 2}, Bytes{16, 2}, Bytes{24, 4},
                         Bytes{32, 4}}) {
    EXPECT_EQ(DisplayBytesPerPixel(b.bits), b.bytes) << b.bits;
  }
}

TEST(DisplayImageTest, FirstPrepareAllocatesPixelsAndErrorRows) {
  DisplayImage image;
  image.width = 401;
  image.height = 300;
  PrepareDisplayImage(image, 4);
  EXPECT_EQ(image.ditherCapacity, 401);
  ASSERT_NE(image.pixels, nullptr);
  ASSERT_NE(image.ditherRows, nullptr);
  // Every byte the conversion may write is ours (the sanitizer build checks the bounds).
  image.pixels[image.byteCapacity - 1] = 0;
  DitherRow(image, kDitherBands - 1, 1)[3 * 401 - 1] = 0;
}

TEST(DisplayImageTest, Reallocation) {
  DisplayImage image;
  image.width = 800;
  image.height = 600;
  PrepareDisplayImage(image, 4);
  // A freed block may come back at the same address, so the capacities tell what happened.
  int64_t imageBytes = image.byteCapacity;
  int64_t ditherWidth = image.ditherCapacity;

  struct Step {
    int32_t width, height, bytesPerPixel;
    bool newImage, newDither;
  };
  const Step steps[] = {
      {800, 600, 4, false, false},
      {600, 400, 4, false, false},  // smaller by less than 5x: kept
      {816, 100, 4, true, true},    // fewer bytes but a longer row; longer dither rows
      {816, 100, 4, false, false},
      {100, 100, 1, true, true},    // 30x fewer bytes; dither rows 8x too long
      {300, 100, 1, true, true},    // both grow
      {100, 100, 1, false, false},  // 3x fewer bytes, dither rows just 3x too long: kept
      {99, 100, 1, false, true},    // dither rows more than 3x too long
  };
  for (const Step& s : steps) {
    image.width = s.width;
    image.height = s.height;
    PrepareDisplayImage(image, s.bytesPerPixel);
    const int64_t bytes = int64_t{DisplayImagePitch(s.width)} * s.height * s.bytesPerPixel;
    EXPECT_EQ(image.byteCapacity, s.newImage ? bytes : imageBytes) << s.width << "x" << s.height;
    EXPECT_EQ(image.ditherCapacity, s.newDither ? s.width : ditherWidth) << s.width;
    EXPECT_GE(image.byteCapacity, bytes);
    EXPECT_GE(image.allocatedPitch, DisplayImagePitch(s.width));
    imageBytes = image.byteCapacity;
    ditherWidth = image.ditherCapacity;
  }
}

}  // namespace
