/*
 * Drives the fog dialog with scroll, button and close messages, then compares the shared settings,
 * the controls and the recorded host calls with fixed values. SendMessage returns only after the
 * dialog has handled the message, so a check can directly follow its action. The settings belong
 * to the fixture and outlast a dialog, so an instance opened later in the same test starts from
 * what an earlier one wrote.
 */
#include <gtest/gtest.h>

#include "tests/app/dialogs_fixture.h"

namespace {

class BackgroundDialog : public DialogTest {
 protected:
  HWND Open() {
    HWND dialog = ShowBackgroundDialog(owner(), host());
    EXPECT_NE(dialog, nullptr);
    // Drops the calls made while opening, so that tests see only what their own actions cause. The
    // list of closed dialogs is kept.
    ClearCalls();
    return dialog;
  }
  static int CheckedMode(HWND dialog) {
    // The mode is the button's offset from IDC_FOG_OFF, which needs consecutive ids. No checked
    // button gives -1 and more than one gives 99, so neither passes for a mode.
    int checked = -1;
    for (int id = IDC_FOG_OFF; id <= IDC_FOG_S; ++id)
      if (IsDlgButtonChecked(dialog, id) == BST_CHECKED)
        checked = checked == -1 ? id - IDC_FOG_OFF : 99;
    return checked;
  }
};

TEST_F(BackgroundDialog, OpensAtTheStartSettingsWithoutChangingThem) {
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Caption(dialog), "Background/Fog Settings");
  EXPECT_EQ(CheckedMode(dialog), 1);
  struct Bar {
    int id, lo, hi, position;
  } bars[] = {{IDC_FOG_DENSITY_BAR, 1, 500, 250},
              {IDC_FOG_START_BAR, 0, 10, 10},
              {IDC_FOG_CUTOFF_BAR, 1, 100, 10},
              {IDC_FOG_COLOUR_BAR, 0, 255, 15}};
  for (const Bar& bar : bars) {
    EXPECT_EQ(BarRange(dialog, bar.id), std::make_pair(bar.lo, bar.hi)) << bar.id;
    EXPECT_EQ(BarPosition(dialog, bar.id), bar.position) << bar.id;
    EXPECT_EQ(Text(dialog, bar.id + 10), std::to_string(bar.position)) << bar.id;
  }
  // The bar can only show 10, its upper end, but the setting keeps 85 until some bar is moved.
  EXPECT_EQ(settings.fogStart, 85.0f);
  EXPECT_TRUE(redraws.empty());
}

TEST_F(BackgroundDialog, AnyMoveWritesAllFourValuesBack) {
  HWND dialog = Open();
  Scroll(dialog, IDC_FOG_CUTOFF_BAR, SB_LINERIGHT);
  EXPECT_EQ(settings.fogCutoff, 11.0f);
  EXPECT_EQ(settings.fogStart, 10.0f);  // 85 lay beyond the bar
  // One step of the density bar is 0.0001, so position 250 gives 0.025.
  EXPECT_EQ(settings.fogDensity, 0.025f);
  EXPECT_EQ(settings.backgroundLevel, 15);
  // The same grey on a scale four times as fine: 15 * 4 = 60.
  EXPECT_EQ(settings.backgroundLevel1020, 60);
  EXPECT_EQ(brushGreys, std::vector<int>{PaneBrushGrey(*tables, 15)});
  EXPECT_EQ(redraws, (std::vector<RedrawCall>{{false, true, false}}));
  EXPECT_EQ(settings.lightsReady, 1);
}

TEST_F(BackgroundDialog, BarsStepAndStopAtTheirEnds) {
  // An ASSERT inside the helper leaves only the helper; the wrapper also ends the test before the
  // settings below are read.
  ASSERT_NO_FATAL_FAILURE(CheckBarSteps([this] { return Open(); }, {
      {"start page right", IDC_FOG_START_BAR, 3, SB_PAGERIGHT, 0, 10},
      {"start page left", IDC_FOG_START_BAR, 7, SB_PAGELEFT, 0, 0},
      {"cutoff line right at 100", IDC_FOG_CUTOFF_BAR, 100, SB_LINERIGHT, 0, 100},
      {"cutoff page left at 5", IDC_FOG_CUTOFF_BAR, 5, SB_PAGELEFT, 0, 1},
      {"colour line left at 0", IDC_FOG_COLOUR_BAR, 0, SB_LINELEFT, 0, 0},
      {"colour page right at 250", IDC_FOG_COLOUR_BAR, 250, SB_PAGERIGHT, 0, 255},
      {"density page right", IDC_FOG_DENSITY_BAR, 100, SB_PAGERIGHT, 0, 115},
      {"density dragged", IDC_FOG_DENSITY_BAR, 100, SB_THUMBTRACK, 1, 1},
  }));
  // The values the last bars left behind; later instances opened at the grey an earlier one set.
  EXPECT_FLOAT_EQ(settings.fogDensity, 0.0001f);
  EXPECT_EQ(settings.backgroundLevel, 255);
  EXPECT_EQ(settings.fogStart, 0.0f);
}

TEST_F(BackgroundDialog, FogColourSetsTheBackgroundGrey) {
  HWND dialog = Open();
  Scroll(dialog, IDC_FOG_COLOUR_BAR, SB_THUMBPOSITION, 250);
  Scroll(dialog, IDC_FOG_COLOUR_BAR, SB_PAGERIGHT);
  EXPECT_EQ(settings.backgroundLevel, 255);
  EXPECT_EQ(settings.backgroundLevel1020, 1020);
  EXPECT_EQ(settings.backgroundIntensity, 1.0f);
  EXPECT_EQ(brushGreys.back(), 255);
  // Scroll codes beyond the thumb are not the fog dialog's.
  ClearCalls();
  // SB_LEFT would send the bar to 0 if it were handled, so a bar still at 255 shows that it was
  // ignored.
  for (int code : {SB_LEFT, SB_RIGHT, SB_ENDSCROLL}) Scroll(dialog, IDC_FOG_COLOUR_BAR, code);
  EXPECT_TRUE(redraws.empty());
  EXPECT_EQ(BarPosition(dialog, IDC_FOG_COLOUR_BAR), 255);
}

TEST_F(BackgroundDialog, ModeButtonsAndASecondClickTurnsTheFogOff) {
  // The steps build on each other in one dialog. It opens in mode 1, so the first press of
  // IDC_FOG_EXP2 is already a second click and gives 0.
  struct Step {
    int button, mode;
  } steps[] = {{IDC_FOG_EXP2, 0}, {IDC_FOG_S, 3},    {IDC_FOG_LINEAR, 2}, {IDC_FOG_LINEAR, 0},
               {IDC_FOG_OFF, 0},  {IDC_FOG_EXP2, 1}, {IDC_FOG_OFF, 0}};
  HWND dialog = Open();
  for (const Step& step : steps) {
    ClearCalls();
    Press(dialog, step.button);
    EXPECT_EQ(settings.fogMode, step.mode) << step.button;
    EXPECT_EQ(CheckedMode(dialog), step.mode) << step.button;
    EXPECT_EQ(redraws, (std::vector<RedrawCall>{{false, true, false}})) << step.button;
  }
}

TEST_F(BackgroundDialog, OkClosesQuietlyCloseRendersAgain) {
  HWND dialog = Open();
  Press(dialog, IDOK);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(redraws.empty());
  HWND other = Open();
  SendMessageA(other, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(other));
  EXPECT_EQ(redraws, (std::vector<RedrawCall>{{true, true, false}}));
  // Opening the second dialog does not clear this list, so it holds both windows in closing order.
  EXPECT_EQ(closed, (std::vector<HWND>{dialog, other}));
}

}  // namespace
