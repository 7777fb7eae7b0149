/*
 * Drives the light dialog, where one bar picks the light to edit, another sets how many lights are
 * active, and the mouse aims the picked light on a disc. A position on the disc becomes an azimuth
 * and a polar angle in whole degrees, from which the direction of an active light is computed.
 * Tests give positions in dialog units, which are scaled to pixels before they are sent. Bars
 * count lights from 1, while the settings arrays count from 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/app/dialogs_fixture.h"

namespace {

// The host gives 2 pixels per dialog unit: the disc centre (60, 60) is pixel (120, 120).
constexpr int kUnit = 2;

class LightDialog : public DialogTest {
 protected:
  HWND Open() {
    HWND dialog = ShowLightDialog(owner(), host());
    EXPECT_NE(dialog, nullptr);
    // Later checks of the redraw list then cover only the actions of the test, not the opening.
    ClearCalls();
    return dialog;
  }
  // Press and release at the same pixel. The release matters, since a drag left open would let
  // later mouse moves aim the light again.
  static void Click(HWND dialog, double x, double y) {
    SendMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(Pixel(x), Pixel(y)));
    SendMessageA(dialog, WM_LBUTTONUP, 0, MAKELPARAM(Pixel(x), Pixel(y)));
  }
  static int Pixel(double units) { return static_cast<int>(units * kUnit); }
};

TEST_F(LightDialog, OpensOnLightOneWithTheCurrentCount) {
  // The last index 2 means three active lights, which is why the count bar opens at 3.
  settings.lastLightIndex = 2;
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Caption(dialog), "Light Setup");
  EXPECT_EQ(BarRange(dialog, IDC_LIGHT_SELECT_BAR), std::make_pair(1, 8));
  EXPECT_EQ(BarRange(dialog, IDC_LIGHT_COUNT_BAR), std::make_pair(1, 8));
  EXPECT_EQ(BarPosition(dialog, IDC_LIGHT_SELECT_BAR), 1);
  EXPECT_EQ(Text(dialog, IDC_LIGHT_SELECT_TEXT), "1");
  EXPECT_EQ(BarPosition(dialog, IDC_LIGHT_COUNT_BAR), 3);
  EXPECT_EQ(Text(dialog, IDC_LIGHT_COUNT_TEXT), "3");

  // Whatever was selected before, a new instance edits light 1 again.
  Scroll(dialog, IDC_LIGHT_SELECT_BAR, SB_THUMBPOSITION, 3);
  SendMessageA(dialog, WM_CLOSE, 0, 0);
  HWND again = Open();
  EXPECT_EQ(BarPosition(again, IDC_LIGHT_SELECT_BAR), 1);
  Click(again, 60, 60);
  // The click lands on light 1, while light 3, selected in the closed instance, keeps its angle of
  // 70.
  EXPECT_EQ(settings.lightPolar[0], 0);
  EXPECT_EQ(settings.lightPolar[2], 70);
}

TEST_F(LightDialog, CountBarSetsTheLightsAndTheirScale) {
  // The scale is one over the count, so eight lights get 1 / 8 = 0.125 each. Moves that stop at an
  // end, such as line left at 1, must still prepare the lights and redraw.
  struct Case {
    int start, code, thumb, count;
    float scale;
  } cases[] = {{1, SB_LINELEFT, 0, 1, 1.0f},    {7, SB_PAGERIGHT, 0, 8, 0.125f},
               {8, SB_LINERIGHT, 0, 8, 0.125f}, {3, SB_PAGELEFT, 0, 1, 1.0f},
               {2, SB_THUMBTRACK, 4, 4, 0.25f}, {5, SB_LINELEFT, 0, 4, 0.25f}};
  for (const Case& c : cases) {
    HWND dialog = Open();
    Scroll(dialog, IDC_LIGHT_COUNT_BAR, SB_THUMBPOSITION, c.start);
    // Cleared after the bar is placed, because placing it is a scroll too and would already set
    // the flag.
    settings.lightsReady = 0;
    ClearCalls();
    Scroll(dialog, IDC_LIGHT_COUNT_BAR, c.code, c.thumb);
    EXPECT_EQ(settings.lastLightIndex, c.count - 1) << c.start << " code " << c.code;
    EXPECT_EQ(settings.lightScale, c.scale) << c.start << " code " << c.code;
    EXPECT_EQ(BarPosition(dialog, IDC_LIGHT_COUNT_BAR), c.count);
    EXPECT_EQ(Text(dialog, IDC_LIGHT_COUNT_TEXT), std::to_string(c.count));
    EXPECT_EQ(settings.lightsReady, 1);
    EXPECT_EQ(redraws, (std::vector<RedrawCall>{{true, true, false}}));
    SendMessageA(dialog, WM_CLOSE, 0, 0);
  }
}

TEST_F(LightDialog, SelectBarStopsAtItsEndsAndIgnoresOtherCodes) {
  HWND dialog = Open();
  Scroll(dialog, IDC_LIGHT_SELECT_BAR, SB_LINELEFT);
  EXPECT_EQ(BarPosition(dialog, IDC_LIGHT_SELECT_BAR), 1);
  // A page right from 7 has room for only one step, so it must stop at 8.
  Scroll(dialog, IDC_LIGHT_SELECT_BAR, SB_THUMBTRACK, 7);
  Scroll(dialog, IDC_LIGHT_SELECT_BAR, SB_PAGERIGHT);
  EXPECT_EQ(BarPosition(dialog, IDC_LIGHT_SELECT_BAR), 8);
  EXPECT_EQ(Text(dialog, IDC_LIGHT_SELECT_TEXT), "8");
  // A thumb beyond the bar cannot select a ninth light.
  Scroll(dialog, IDC_LIGHT_SELECT_BAR, SB_THUMBTRACK, 20);
  EXPECT_EQ(Text(dialog, IDC_LIGHT_SELECT_TEXT), "8");
  const size_t before = redraws.size();
  for (int code : {SB_LEFT, SB_RIGHT, SB_ENDSCROLL}) Scroll(dialog, IDC_LIGHT_SELECT_BAR, code);
  EXPECT_EQ(redraws.size(), before);
  EXPECT_EQ(Text(dialog, IDC_LIGHT_SELECT_TEXT), "8");
}

TEST_F(LightDialog, ClicksAimTheEditedLight) {
  // The azimuth runs clockwise from straight up, with up and left given as -45 but straight left
  // as 270. The polar angle is the arcsine of the distance over the radius of 51, cut to whole
  // degrees: 40 / 51 gives 51.7, so 51. The rim itself gives 90 and no forward direction, while a
  // click beyond the rim but inside the box is held at 80 and stays lit.
  struct Case {
    const char* what;
    double x, y;
    int azimuth, polar;
    bool lit;
  } cases[] = {
      {"centre", 60, 60, 0, 0, true},
      {"right on the rim", 111, 60, 90, 90, false},
      {"box corner", 6, 6, -45, 80, true},
      {"straight above", 60, 20, 0, 51, true},
      {"straight below", 60, 100, 180, 51, true},
      {"straight left", 20, 60, 270, 51, true},
      {"up and left", 40, 40, -45, 33, true},
  };
  HWND dialog = Open();
  for (const Case& c : cases) {
    ClearCalls();
    Click(dialog, c.x, c.y);
    EXPECT_EQ(settings.lightAzimuth[0], c.azimuth) << c.what;
    EXPECT_EQ(settings.lightPolar[0], c.polar) << c.what;
    EXPECT_EQ(settings.lightDir[0][2] != 0, c.lit) << c.what;
    EXPECT_FALSE(redraws.empty()) << c.what;
    for (const RedrawCall& call : redraws)
      EXPECT_EQ(call, (RedrawCall{true, true, false})) << c.what;
  }
  // The last case left the polar angle at 33 degrees; the factor converts degrees to radians for
  // the cosine.
  EXPECT_FLOAT_EQ(settings.lightDir[0][2], static_cast<float>(std::cos(33 * 0.017453292f)));

  // Outside the disc's box a click does nothing.
  ClearCalls();
  // Pixel(3) - 6 is 0, the left edge of the dialog, at the height of the centre.
  SendMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(Pixel(3) - 6, Pixel(60)));
  SendMessageA(dialog, WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(settings.lightPolar[0], 33);
  EXPECT_TRUE(redraws.empty());
}

TEST_F(LightDialog, SelectedLightBeyondTheCountIsAimedButWaits) {
  HWND dialog = Open();
  Scroll(dialog, IDC_LIGHT_COUNT_BAR, SB_THUMBPOSITION, 2);
  Scroll(dialog, IDC_LIGHT_SELECT_BAR, SB_THUMBPOSITION, 5);
  Click(dialog, 60, 60);
  EXPECT_EQ(settings.lightPolar[4], 0);
  EXPECT_EQ(settings.lightAzimuth[4], 0);
  // Light 1 keeps its start angle, so the click went to the selected light alone.
  EXPECT_EQ(settings.lightPolar[0], 30);
  EXPECT_EQ(settings.lastLightIndex, 1);
  EXPECT_EQ(settings.lightDir[4][2], 0.0f);  // not computed while inactive
  Scroll(dialog, IDC_LIGHT_COUNT_BAR, SB_THUMBPOSITION, 5);
  // Raising the count to 5 makes index 4 active, and its direction is now computed from the stored
  // polar angle 0, whose cosine is 1.
  EXPECT_FLOAT_EQ(settings.lightDir[4][2], 1.0f);
}

TEST_F(LightDialog, DragFollowsTheMouseUntilTheButtonIsReleased) {
  HWND dialog = Open();
  SendMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(Pixel(60), Pixel(60)));
  // A drag may leave the box and the dialog.
  SendMessageA(dialog, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(Pixel(60), Pixel(130)));
  EXPECT_EQ(settings.lightAzimuth[0], 180);
  EXPECT_EQ(settings.lightPolar[0], 80);
  SendMessageA(dialog, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(Pixel(90), Pixel(60)));
  EXPECT_EQ(settings.lightAzimuth[0], 90);
  // 30 / 51 has an arcsine of 36.03 degrees, cut to 36.
  EXPECT_EQ(settings.lightPolar[0], 36);
  SendMessageA(dialog, WM_LBUTTONUP, 0, MAKELPARAM(Pixel(90), Pixel(60)));
  ClearCalls();
  SendMessageA(dialog, WM_MOUSEMOVE, 0, MAKELPARAM(Pixel(60), Pixel(60)));
  EXPECT_EQ(settings.lightPolar[0], 36);
  EXPECT_TRUE(redraws.empty());
}

TEST_F(LightDialog, PaintsTheDiscAndTheMarkers) {
  HWND dialog = Open();
  Click(dialog, 60, 60);  // light 1 to the centre
  // RDW_UPDATENOW paints before the call returns, so the pixels read next are current.
  ASSERT_TRUE(RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW));
  HDC dc = GetDC(dialog);
  ASSERT_NE(dc, nullptr);
  // (30, 90) is about 42 units from the centre, inside the disc and clear of the marker at its
  // centre. (8, 8) is about 74 units away, outside the disc though still within its box.
  const COLORREF disc = GetPixel(dc, Pixel(30), Pixel(90));
  const COLORREF marker = GetPixel(dc, Pixel(60), Pixel(60));
  const COLORREF outside = GetPixel(dc, Pixel(8), Pixel(8));
  // The system colours as the screen's format shows them.
  const COLORREF shadow = GetNearestColor(dc, GetSysColor(COLOR_BTNSHADOW));
  const COLORREF highlight = GetNearestColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
  const int bits = GetDeviceCaps(dc, BITSPIXEL);
  // Released before the skips below, which return from the test at once.
  ReleaseDC(dialog, dc);
  if (disc == CLR_INVALID) GTEST_SKIP() << "the display cannot be read back";
  if (bits <= 8) GTEST_SKIP() << "palette screens dither brushes of colours they lack";
  EXPECT_EQ(disc, shadow);
  EXPECT_EQ(marker, highlight);
  EXPECT_NE(outside, shadow);
}

TEST_F(LightDialog, CloseRendersAgainAndTellsTheShell) {
  HWND dialog = Open();
  SendMessageA(dialog, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(closed, std::vector<HWND>{dialog});
  // The light dialog asks for one more redraw on closing, even though nothing was changed.
  EXPECT_EQ(redraws, (std::vector<RedrawCall>{{true, true, false}}));
}

}  // namespace
