// Mouse drags on the view pane: rotation, zoom and pan deltas, their clamps, the preview
// frames of "accel mouse", the pane size limits and repaints.
#include <cmath>

#include "app/view_pane.h"
#include "tests/app/shell_fixture.h"

namespace {

using ViewPaneTest = ShellTest;

// Signed turn from b to a, in -180 up to but not including 180 for angles within 0 to 360. It lets
// a drag cross north: a = 352 and b = 0 give 892, then 172, then -8. The 540 also keeps the
// argument of fmod positive, whose result would otherwise take a negative sign.
float AngleDifference(float a, float b) {
  float d = std::fmod(a - b + 540.0f, 360.0f) - 180.0f;
  return d;
}

TEST(MouseDelta, WrapsSixteenBitCoordinates) {
  struct Case {
    int now, before, delta;
  };
  // The subtraction has to be done on signed 16-bit values: 0xFFFF is -1, so -1 - 5 = -6 and 5 -
  // (-1) = 6.
  const Case cases[] = {{200, 100, 100}, {100, 200, -100},
                        // A captured pointer left of the pane reports 65535 for -1.
                        {0xFFFF, 5, -6}, {5, 0xFFFF, 6}, {0, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(MouseDelta(c.now, c.before), c.delta) << c.now;
}

TEST_F(ViewPaneTest, LeftDragRotatesAndClampsTheElevation) {
  Calc(1);
  const float azimuth = app().view.viewAzimuth, elevation = app().view.viewElevation;
  Mouse(WM_LBUTTONDOWN, 100, 100, MK_LBUTTON);
  // Each move counts from the previous mouse position, not from the button press. 100 pixels turn
  // the view by 8 degrees, to the right lowering the azimuth and downwards raising the elevation.
  Mouse(WM_MOUSEMOVE, 200, 100, MK_LBUTTON);
  EXPECT_NEAR(AngleDifference(app().view.viewAzimuth, azimuth), -8.0f, 1e-3f);
  Mouse(WM_MOUSEMOVE, 200, 200, MK_LBUTTON);
  EXPECT_NEAR(app().view.viewElevation, elevation + 8.0f, 1e-3f);
  // 1000 more pixels would add 80 degrees; the elevation stops at 90.
  Mouse(WM_MOUSEMOVE, 200, 1200, MK_LBUTTON);
  EXPECT_FLOAT_EQ(app().view.viewElevation, 90.0f);
  EXPECT_GE(app().view.viewAzimuth, 0.0f);
  EXPECT_LT(app().view.viewAzimuth, 360.0f);
  Mouse(WM_LBUTTONUP, 200, 1200);
  EXPECT_EQ(app().shell.leftDragging, 0);
}

TEST_F(ViewPaneTest, ShiftDragZoomsWithinItsClamp) {
  Calc(1);
  // Shift has to be down before the button, because the press decides between zoom and rotation
  // for the whole drag.
  Key(WM_KEYDOWN, VK_SHIFT);
  Mouse(WM_LBUTTONDOWN, 10, 10, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(app().shell.mouseMode, kMouseZoom);
  Mouse(WM_MOUSEMOVE, 10, 1010, MK_LBUTTON | MK_SHIFT);
  EXPECT_NEAR(app().view.zoom, 15.0f, 1e-4f);
  // Mouse coordinates travel as 16 bits, so the mask packs -20000 as 45536. Read back as signed,
  // the move is -20000 - 1010 = -21010 pixels, far enough to reach the lower limit.
  Mouse(WM_MOUSEMOVE, 10, 0xFFFF & -20000, MK_LBUTTON | MK_SHIFT);
  EXPECT_FLOAT_EQ(app().view.zoom, 0.1f);
  Mouse(WM_LBUTTONUP, 10, 10);
  EXPECT_EQ(app().shell.mouseMode, kMouseRotate);
  // No key-up was sent: ending the drag resets the Shift state as well as the mode.
  EXPECT_EQ(app().shell.shiftDown, 0);
}

TEST_F(ViewPaneTest, ShiftPressedDuringARotationKeepsRotating) {
  Calc(1);
  const float zoom = app().view.zoom;
  Mouse(WM_LBUTTONDOWN, 100, 100, MK_LBUTTON);
  Key(WM_KEYDOWN, VK_SHIFT);
  Mouse(WM_MOUSEMOVE, 100, 150, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(app().shell.mouseMode, kMouseRotate);
  EXPECT_FLOAT_EQ(app().view.zoom, zoom);
  // Releasing Shift ends the drag.
  Key(WM_KEYUP, VK_SHIFT);
  EXPECT_EQ(app().shell.leftDragging, 0);
}

TEST_F(ViewPaneTest, RightDragPansInWholeRasterPixels) {
  Calc(1);
  struct Case {
    int dx, dy, panX, panY;
  };
  // The rows fit twice the mouse movement, cut towards zero to a multiple of 4, with y reversed: 3
  // gives 6, then 4; 1 gives 2, then 0; -5 gives -10, then -8.
  const Case cases[] = {{3, 0, 4, 0}, {1, 0, 0, 0}, {0, 4, 0, -8}, {-5, -3, -8, 4}};
  for (const Case& c : cases) {
    // Pan adds up over drags, so each case starts again from zero.
    app().view.panX = app().view.panY = 0;
    Mouse(WM_RBUTTONDOWN, 300, 300, MK_RBUTTON);
    Mouse(WM_MOUSEMOVE, 300 + c.dx, 300 + c.dy, MK_RBUTTON);
    Mouse(WM_RBUTTONUP, 300 + c.dx, 300 + c.dy);
    EXPECT_EQ(app().view.panX, c.panX) << c.dx << "," << c.dy;
    EXPECT_EQ(app().view.panY, c.panY) << c.dx << "," << c.dy;
  }
}

TEST_F(ViewPaneTest, AccelMouseDragsInPreviewAndReleasesAtFullSize) {
  Calc(1);
  const int width = app().frame.imageWidth, height = app().frame.imageHeight;
  for (const bool accel : {true, false}) {
    app().shell.accelMouse = accel ? 8 : 0;
    const float zoom = app().view.zoom;
    Mouse(WM_LBUTTONDOWN, 100, 100, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, 110, 100, MK_LBUTTON);
    // A preview frame has half the width and half the height. The zoom and previewMode checks
    // below make sure that nothing of the preview stays in the view state once the move is
    // handled.
    EXPECT_EQ(app().frame.renderWidth, accel ? width / 2 : width) << accel;
    EXPECT_EQ(app().frame.renderHeight, accel ? height / 2 : height) << accel;
    EXPECT_EQ(app().frame.previewMode, 0);
    EXPECT_FLOAT_EQ(app().view.zoom, zoom);
    Mouse(WM_LBUTTONUP, 110, 100);
    EXPECT_EQ(app().frame.renderWidth, width);
    EXPECT_EQ(app().frame.renderHeight, height);
  }
}

TEST_F(ViewPaneTest, PaneSizesBeyondTheLimitGiveAnEmptyImage) {
  struct Case {
    int width, height;
    bool empty;
  };
  // 5000 is the largest side accepted and 0 counts as empty; one bad side is enough to empty the
  // image.
  const Case cases[] = {{5001, 300, true}, {300, 5001, true}, {0, 300, true}, {300, 0, true},
                        {5000, 300, false}, {353, 5000, false}};
  HWND pane = app().shell.viewPane;
  for (const Case& c : cases) {
    // Sending WM_SIZE directly leaves the real window as it is, so sizes larger than the screen
    // can be tried.
    SendMessage(pane, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.width, c.height));
    EXPECT_EQ(app().frame.imageWidth == 0, c.empty) << c.width << "x" << c.height;
    if (!c.empty) {
      EXPECT_EQ(app().frame.imageWidth, c.width);
      EXPECT_EQ(app().frame.imageCentreY, c.height / 2);
      // The blit width is the next multiple of 8 above the width, even if the width is one
      // already: 353 gives 360 and 5000 gives 5008.
      EXPECT_EQ(app().present.blitWidth, c.width - c.width % 8 + 8);
    }
  }
}

TEST_F(ViewPaneTest, PaintWithoutResizeOnlyPresentsTheLastFrame) {
  Calc(1);
  PumpMessages();
  HWND pane = app().shell.viewPane;
  // The first paint after a Calc renders anew; the next one only converts and blits.
  InvalidateRect(pane, nullptr, FALSE);
  // UpdateWindow() paints before it returns, so the checks that follow see the finished frame.
  UpdateWindow(pane);
  EXPECT_EQ(app().shell.sizeChanged, 0);
  InvalidateRect(pane, nullptr, FALSE);
  UpdateWindow(pane);
  EXPECT_GT(app().lastFrameTimes.conversion, 0.0);
  // A time of exactly zero shows that the stage was skipped, not merely fast.
  EXPECT_EQ(app().lastFrameTimes.raster, 0.0);
  EXPECT_EQ(app().lastFrameTimes.shading, 0.0);
  // Setting the flag by hand forces a full render without a resize; the paint then clears it.
  app().shell.sizeChanged = 1;
  InvalidateRect(pane, nullptr, FALSE);
  UpdateWindow(pane);
  EXPECT_GT(app().lastFrameTimes.shading, 0.0);
  EXPECT_EQ(app().shell.sizeChanged, 0);
}

}  // namespace
