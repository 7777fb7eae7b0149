/*
 * Checks that FillEmptyPane writes one flat colour into the display image in the pixel layout of
 * each listed format, and reports the row bytes, rows and blit width. The second test covers the
 * row count and a depth that is refused.
 */
#include "present/empty_pane.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/present/test_frame.h"

namespace {

TEST(EmptyPaneTest, WorkspaceColourInEveryFormat) {
  const uint32_t workspace = 0x00C08040;  // red 0x40, green 0x80, blue 0xC0
  struct Case {
    DisplayFormat format;
    // Direct formats take 10 pixels, so 32 bits give 10 x 4 = 40, while 24 bits pack the blit
    // width, 16 x 3 = 48.
    int32_t byteCount;
    std::vector<uint8_t> firstBytes;
  };
  // 5-6-5: (0x40 & 0xF8) << 8 | (0x80 >> 2) << 5 | 0xC0 >> 3 = 0x4418;
  // 5-5-5: 8 << 10 | 16 << 5 | 24 = 0x2218.
  const Case cases[] = {
      {{32, 0, -1}, 40, {0xC0, 0x80, 0x40, 0x00, 0xC0}},
      {{16, 1, -1}, 20, {0x18, 0x44, 0x18, 0x44}},
      {{16, 0, -1}, 20, {0x18, 0x22, 0x18, 0x22}},
      {{8, 0, 256}, 10, {7, 7, 7}},
      {{4, 0, 16}, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {{1, 0, 2}, 2, {0x00, 0x00}},
      {{24, 0, -1}, 48, {0xC0, 0x80, 0x40, 0xC0, 0x80, 0x40}},
  };
  for (const Case& c : cases) {
    TestFrame t(10, 6, c.format.displayBits);
    // No expected byte is 0x5A, so one left unwritten fails, even where zero is expected.
    std::memset(t.present->image.pixels, 0x5A, 16);
    const EmptyPane pane = FillEmptyPane(t.frame, *t.present, c.format, workspace, 0, 0);
    ASSERT_TRUE(pane.filled) << c.format.displayBits;
    EXPECT_EQ(pane.byteCount, c.byteCount) << c.format.displayBits;
    EXPECT_EQ(pane.rows, 6);
    EXPECT_EQ(pane.blitWidth, 16);
    for (size_t i = 0; i < c.firstBytes.size(); ++i) {
      EXPECT_EQ(t.present->image.pixels[i], c.firstBytes[i]) << c.format.displayBits << " byte " << i;
    }
  }
}

TEST(EmptyPaneTest, RowsAndUnknownFormats) {
  TestFrame t(10, 6, 32);
  PresentState& present = *t.present;
  present.blitWidth = 16;
  // The last argument counts only while the one before it is 0; with both 0 the pane height is
  // used.
  EXPECT_EQ(FillEmptyPane(t.frame, present, DisplayFormat{}, 0, 0, 768).rows, 768);
  EXPECT_EQ(FillEmptyPane(t.frame, present, DisplayFormat{}, 0, 3, 768).rows, 3);
  EXPECT_FALSE(FillEmptyPane(t.frame, present, DisplayFormat{2, 0, 4}, 0, 0, 0).filled);
}

}  // namespace
