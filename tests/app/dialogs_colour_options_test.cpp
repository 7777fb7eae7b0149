/*
 * Checks how the colour dialog turns bar positions into settings, tables and redraw requests. A
 * bar move writes the bars back to the settings and asks for a redraw, except that the gamma bar
 * draws a test chart into the frame and has it shown directly. Hue moves also recolour the
 * spheres, depending on the colour scheme in use. Several instances can be open at once over the
 * same settings.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "session/colour_options_logic.h"
#include "tests/app/dialogs_fixture.h"

namespace {

class ColourOptionsDialog : public DialogTest {
 protected:
  // Unlike the helpers of the fog and light dialogs, this one keeps the recorded calls, so a test
  // can also see what opening asked for.
  HWND Open() {
    HWND dialog = ShowColourOptionsDialog(owner(), host());
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
};

TEST_F(ColourOptionsDialog, OpensAtTheStartSettingsWithoutChangingThem) {
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Caption(dialog), "Color Options");
  // Bars other than hue and shininess count hundredths. The floats 0.04f and 0.7f lie just below
  // 0.04 and 0.7, so cutting off the fraction puts their bars at 3 and 69, not 4 and 70.
  struct Bar {
    int id, lo, hi, position;
  } bars[] = {{IDC_COLOUR_HUE_BAR, 0, 360, 0},       {IDC_COLOUR_AMBIENT_BAR, 1, 99, 3},
              {IDC_COLOUR_DIFFUSE_BAR, 1, 99, 69},   {IDC_COLOUR_SPECULAR_BAR, 1, 99, 20},
              {IDC_COLOUR_SHININESS_BAR, 4, 99, 50}, {IDC_COLOUR_GAMMA_BAR, 90, 250, 170}};
  for (const Bar& bar : bars) {
    EXPECT_EQ(BarRange(dialog, bar.id), std::make_pair(bar.lo, bar.hi)) << bar.id;
    EXPECT_EQ(BarPosition(dialog, bar.id), bar.position) << bar.id;
    EXPECT_EQ(Text(dialog, bar.id + 10), std::to_string(bar.position)) << bar.id;
  }
  // The positions 3 and 69 are not written back by opening; the exact start values remain until a
  // bar moves.
  EXPECT_EQ(settings.ambient, 0.04f);
  EXPECT_EQ(settings.diffuse, 0.7f);
  EXPECT_TRUE(redraws.empty());
  EXPECT_EQ(frames, 0);
}

TEST_F(ColourOptionsDialog, BarsStepAndStopAtTheirEnds) {
  // A hue page is 16 steps, as 100 to 84 shows, so 350 would reach 366 and stops at 360. SB_LEFT
  // and SB_RIGHT jump to the ends here, whereas the fog dialog ignores them.
  CheckBarSteps([this] { return Open(); }, {
      {"hue page right at 350", IDC_COLOUR_HUE_BAR, 350, SB_PAGERIGHT, 0, 360},
      {"hue page left at 100", IDC_COLOUR_HUE_BAR, 100, SB_PAGELEFT, 0, 84},
      {"shininess page left at 10", IDC_COLOUR_SHININESS_BAR, 10, SB_PAGELEFT, 0, 4},
      {"shininess line right at 99", IDC_COLOUR_SHININESS_BAR, 99, SB_LINERIGHT, 0, 99},
      {"ambient line left at 1", IDC_COLOUR_AMBIENT_BAR, 1, SB_LINELEFT, 0, 1},
      {"diffuse to the right end", IDC_COLOUR_DIFFUSE_BAR, 40, SB_RIGHT, 0, 99},
      {"specular to the left end", IDC_COLOUR_SPECULAR_BAR, 40, SB_LEFT, 0, 1},
      {"specular dragged", IDC_COLOUR_SPECULAR_BAR, 40, SB_THUMBTRACK, 77, 77},
  });
}

TEST_F(ColourOptionsDialog, AnyMoveWritesEveryBarBackAndShadesAgain) {
  HWND dialog = Open();
  settings.specularPeak = -1;  // marks whether the specular table is rebuilt
  Scroll(dialog, IDC_COLOUR_HUE_BAR, SB_LINERIGHT);
  EXPECT_EQ(settings.hue, 1);
  // Moving only the hue still rewrites ambient from its bar, so 0.04 becomes 0.03, and diffuse
  // likewise goes from 0.7 to 0.69.
  EXPECT_EQ(settings.ambient, 0.03f);
  EXPECT_EQ(settings.diffuse, 0.69f);
  EXPECT_EQ(settings.specular, 0.2f);
  EXPECT_EQ(settings.shininess, 50);
  EXPECT_EQ(redraws, (std::vector<RedrawCall>{{true, true, false}}));
  EXPECT_EQ(frames, 0);
  EXPECT_TRUE(statusTexts.empty());
  EXPECT_FLOAT_EQ(static_cast<float>(tables->gamma), 1.7f);  // rebuilt from the gamma bar
  EXPECT_EQ(brushGreys, std::vector<int>{PaneBrushGrey(*tables, 15)});
  // The marker survives, so a hue move leaves the specular table alone.
  EXPECT_EQ(settings.specularPeak, -1);

  // Specular and shininess rebuild the specular table.
  Scroll(dialog, IDC_COLOUR_SPECULAR_BAR, SB_THUMBPOSITION, 50);
  EXPECT_EQ(settings.specular, 0.5f);
  EXPECT_FLOAT_EQ(settings.specularTable[1024], 0.5f);
  // The peak is specular times shininess: 0.5 * 50 = 25, and 0.5 * 10 = 5 after the next move.
  EXPECT_FLOAT_EQ(settings.specularPeak, 25.0f);
  Scroll(dialog, IDC_COLOUR_SHININESS_BAR, SB_THUMBPOSITION, 10);
  EXPECT_EQ(settings.shininess, 10);
  EXPECT_FLOAT_EQ(settings.specularPeak, 5.0f);
  EXPECT_EQ(redraws.size(), 3u);

  // Codes the dialog does not handle change nothing.
  Scroll(dialog, IDC_COLOUR_HUE_BAR, SB_ENDSCROLL);
  EXPECT_EQ(redraws.size(), 3u);
  EXPECT_EQ(settings.hue, 1);
}

TEST_F(ColourOptionsDialog, GammaBarShowsTheTestChartInsteadOfAFrame) {
  // The chart is drawn into the colour buffer, so one must exist first. SizeFrame also zeroes it,
  // and 200 rows leave room for row 130, which is read below.
  SizeFrame(160, 200);
  HWND dialog = Open();
  // What the pane is given each time it is shown: the first shows the last frame again, the
  // second the chart drawn over it.
  std::vector<uint16_t> shown;
  // Samples the first value of row 2 during the callback, because the same buffer is overwritten
  // between the two showings.
  onRenderFrame = [&] { shown.push_back(frame.colourBuffer[2 * frame.colourRowPitch]); };
  Scroll(dialog, IDC_COLOUR_GAMMA_BAR, SB_THUMBTRACK, 105);

  EXPECT_EQ(BarPosition(dialog, IDC_COLOUR_GAMMA_BAR), 105);
  EXPECT_EQ(Text(dialog, IDC_COLOUR_GAMMA_TEXT), "105");
  EXPECT_EQ(statusTexts, std::vector<std::string>{"gamma = 1.05"});
  // The first showing still has the zeroed frame, the second the chart's surround of 1020.
  EXPECT_EQ(shown, (std::vector<uint16_t>{0, 1020}));
  EXPECT_TRUE(redraws.empty());
  // Tables built separately for 105 / 100 = 1.05 serve as the reference for those the dialog
  // rebuilt in place.
  GammaTables expected;
  BuildGammaTables(settings, expected, 1.05f);
  EXPECT_EQ(tables->gamma, expected.gamma);
  for (int i : {1, 100, 1000, 8160, 16319})
    EXPECT_EQ(tables->gammaLevel16[i], expected.gammaLevel16[i]) << i;
  EXPECT_EQ(brushGreys, std::vector<int>{PaneBrushGrey(expected, 15)});
  // The third patch stands at rows 128 ..: its surround is three quarters grey.
  EXPECT_EQ(frame.colourBuffer[(128 + 2) * frame.colourRowPitch + 3 * 5], 3060);

  // A thumb below the bar's range stops at its end.
  Scroll(dialog, IDC_COLOUR_GAMMA_BAR, SB_THUMBPOSITION, 0);
  EXPECT_EQ(BarPosition(dialog, IDC_COLOUR_GAMMA_BAR), 90);
  EXPECT_EQ(statusTexts.back(), "gamma = 0.90");
}

TEST_F(ColourOptionsDialog, HueRecoloursRampSchemesOnly) {
  run.RunGenerations(2);
  ASSERT_GT(run.spheres.sphereCount, 5);
  struct Case {
    ColourScheme scheme;
    bool changes;
  } cases[] = {{kSchemeIteration, true},
               {kSchemeRadius, true},
               {kSchemeGroup, false},
               {kSchemeInversion, false}};
  for (const Case& c : cases) {
    // The previous case left the hue at 180; without this reset the dialog would open there and
    // the move would change nothing.
    settings.hue = 0;
    ApplyColourScheme(run.colours, run.spheres, c.scheme, 0);
    // Copies of the table and the sphere indices are needed because the dialog recolours the
    // originals.
    const ColourTable before = run.colours;
    const std::vector<int32_t> indices = [&] {
      std::vector<int32_t> all;
      for (int32_t i = 0; i < run.spheres.sphereCount; ++i)
        all.push_back(run.spheres.viewSpheres[i].colourIndex);
      return all;
    }();
    HWND dialog = Open();
    Scroll(dialog, IDC_COLOUR_HUE_BAR, SB_THUMBPOSITION, 180);
    bool changed = false;
    for (int32_t i = 0; i < run.spheres.sphereCount; ++i) {
      const int32_t index = run.spheres.viewSpheres[i].colourIndex;
      // A sphere counts as recoloured if it points to another entry or if its entry has new colour
      // bytes, so a scheme may use either way.
      changed |= index != indices[i] ||
                 std::memcmp(run.colours.bytes[index], before.bytes[indices[i]], 3) != 0;
    }
    EXPECT_EQ(changed, c.changes) << c.scheme;
    SendMessageA(dialog, WM_CLOSE, 0, 0);
  }
}

TEST_F(ColourOptionsDialog, CloseDestroysTheInstanceAndTellsTheShell) {
  HWND first = Open();
  HWND second = Open();
  ASSERT_NE(first, second);
  SendMessageA(first, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(second));
  EXPECT_EQ(closed, std::vector<HWND>{first});
  // Closing this dialog asks for no redraw, unlike WM_CLOSE in the fog and light dialogs.
  EXPECT_TRUE(redraws.empty());
  // The other instance still works.
  Scroll(second, IDC_COLOUR_HUE_BAR, SB_LINERIGHT);
  EXPECT_EQ(settings.hue, 1);
}

}  // namespace
