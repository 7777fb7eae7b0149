// Start-up: the environment variables, the initial pane size and the start-up settings, and
// the Calc dialog's controls.
#include <cmath>

#include "app/calc_dialog.h"
#include "tests/app/shell_fixture.h"

namespace {

TEST(DisplayGamma, UsedWithinHalfToThreeElseDefault) {
  struct Case {
    const char* text;
    float gamma;
  };
  // Both bounds count as valid, so 0.5 and 3 pass through while 0.49 and 3.01 give the default
  // 1.7. "1e400" is too large for a double and "nan" is not in any range; both take the default
  // too, as does nullptr, which stands for a variable that is not set.
  const Case cases[] = {{"0.5", 0.5f}, {"3", 3.0f},    {"2.2", 2.2f},  {"0.49", 1.7f},
                        {"3.01", 1.7f}, {"abc", 1.7f}, {"", 1.7f},     {"0", 1.7f},
                        {"-1", 1.7f},  {"1e400", 1.7f}, {"nan", 1.7f}, {nullptr, 1.7f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(DisplayGammaFrom(c.text), c.gamma) << (c.text ? c.text : "(missing)");
  }
}

TEST(ProcessorCount, AtLeastOne) {
  struct Case {
    const char* text;
    int threads;
  };
  // Text beyond the range of int must not wrap: the long positive number saturates at INT_MAX and
  // the long negative one ends at the minimum of 1, like zero, bad text and nullptr.
  const Case cases[] = {{"16", 16}, {"1", 1},  {"0", 1},           {"-2", 1},
                        {"x", 1},   {"", 1},   {nullptr, 1},       {"99999999999999999999", INT_MAX},
                        {"-99999999999999999999", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(ThreadCountFrom(c.text), c.threads) << (c.text ? c.text : "(missing)");
  }
}

TEST(InitialPane, FitsTheScreen) {
  struct Case {
    int screenWidth, screenHeight, width, height;
  };
  // Each side is the screen less 100, capped at 800 by 700: 1024x768 leaves 924x668, of which the
  // width is cut to 800, while 800x600 stays below both caps with 700x500.
  const Case cases[] = {{1024, 768, 800, 668}, {1920, 1080, 800, 700}, {800, 600, 700, 500}};
  for (const Case& c : cases) {
    const PaneSize size = InitialPaneSize(c.screenWidth, c.screenHeight);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

class StartupTest : public ShellTest {
 protected:
  // The empty overrides keep the fixture from starting the program before the test body runs. A
  // test here calls ShellTest::SetUp() and TearDown() itself, in pairs, once its environment is
  // ready.
  void SetUp() override {}
  void TearDown() override {}
};

TEST_F(StartupTest, EnvironmentReachesTheSettings) {
  struct Case {
    const char* gamma;
    const char* processors;
    double expectedGamma;
    int expectedThreads;
  };
  const Case cases[] = {{"0.5", "16", 0.5, 16}, {"3.01", "0", 1.7, 1}, {"abc", nullptr, 1.7, 1},
                        {nullptr, "-2", 1.7, 1}};
  for (const Case& c : cases) {
    // Set before ShellTest::SetUp(), since start-up is what reads the variables. A null value
    // removes the variable, which makes the nullptr rows the "not set" cases.
    SetEnvironmentVariableA("DISPLAY_GAMMA", c.gamma);
    SetEnvironmentVariableA("NUMBER_OF_PROCESSORS", c.processors);
    ShellTest::SetUp();
    EXPECT_NEAR(app().gamma.gamma, c.expectedGamma, 1e-6) << (c.gamma ? c.gamma : "-");
    EXPECT_EQ(app().threadCount, c.expectedThreads) << (c.processors ? c.processors : "-");
    ShellTest::TearDown();
  }
}

TEST_F(StartupTest, MainWindowGetsThePaneSizeAndDefaults) {
  ShellTest::SetUp();
  // The expected size is worked out from the screen metrics the program itself holds, so the test
  // does not depend on the screen it runs on.
  const PaneSize size = InitialPaneSize(app().metrics.screenWidth, app().metrics.screenHeight);
  RECT pane;
  GetClientRect(app().shell.viewPane, &pane);
  EXPECT_EQ(pane.right, size.width);
  EXPECT_EQ(pane.bottom, size.height);
  EXPECT_EQ(app().frame.imageWidth, size.width);
  EXPECT_EQ(app().frame.imageCentreY, size.height / 2);
  EXPECT_FLOAT_EQ(app().view.viewElevation, 90.0f);
  EXPECT_EQ(app().settings.lightAzimuth[1], 330);
  EXPECT_EQ(app().settings.lightPolar[7], 60);
  EXPECT_EQ(app().settings.lastLightIndex, 0);
  // The stored background is four times the level: 4 * 128 = 512 with 16 display colours,
  // otherwise 4 * 15 = 60.
  const int level = app().display.displayColours == 16 ? 128 : 15;
  EXPECT_EQ(app().settings.backgroundLevel1020, 4 * level);
  // Starting again in the same process works: nothing of the last start is left behind.
  ShellTest::TearDown();
  ShellTest::SetUp();
  EXPECT_NE(app().shell.mainWindow, nullptr);
  ShellTest::TearDown();
}

TEST(CalcScroll, StepsAndClamps) {
  struct Case {
    int code, value, lo, hi, result;
  };
  // The thumb position passed below is 9 in each row, and only the two thumb codes return it.
  // SB_TOP and SB_ENDSCROLL leave the value alone. Both page rows end on a bound (12 to 13, 3 to
  // 2), so they check the clamp and not the size of a page step.
  const Case cases[] = {
      {SB_LINELEFT, 0, 0, 13, 0},      {SB_PAGERIGHT, 12, 0, 13, 13}, {SB_LINERIGHT, 11, 2, 11, 11},
      {SB_PAGELEFT, 3, 2, 11, 2},      {SB_LINERIGHT, 1, 0, 13, 2},   {SB_THUMBTRACK, 4, 0, 13, 9},
      {SB_THUMBPOSITION, 4, 2, 11, 9}, {SB_TOP, 4, 0, 13, 4},         {SB_ENDSCROLL, 4, 0, 13, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(ScrollTarget(c.code, c.value, 9, c.lo, c.hi), c.result) << c.code << " " << c.value;
  }
}

using CalcDialogTest = ShellTest;

TEST_F(CalcDialogTest, OpensWithTheSettingsAndClampsItsBars) {
  // The initial values are the opposite of what is expected, or impossible positions, so the
  // checks fail if the dialog never opens and the callback never fills them in.
  struct Seen {
    bool iterationChecked = false, curvatureChecked = true;
    int iterationPos = -1, curvaturePos = -1;
    std::string iterationText, curvatureText;
    std::vector<std::string> afterSteps;
  } seen;
  // Registered before the command that opens the dialog, because the callback has to act while
  // Command() is still running. It captures seen by reference, and the checks read it right after
  // Command() returns.
  WhenWindowAppears("Stopping Criterium", [&seen](HWND dialog) {
    HWND iteration = GetDlgItem(dialog, IDC_ITERATION_BAR);
    HWND curvature = GetDlgItem(dialog, IDC_CURVATURE_BAR);
    seen.iterationChecked = IsDlgButtonChecked(dialog, IDC_ITERATION_CHECK) == BST_CHECKED;
    seen.curvatureChecked = IsDlgButtonChecked(dialog, IDC_CURVATURE_CHECK) == BST_CHECKED;
    seen.iterationPos = GetScrollPos(iteration, SB_CTL);
    seen.curvaturePos = GetScrollPos(curvature, SB_CTL);
    seen.iterationText = ControlText(dialog, IDC_ITERATION_TEXT);
    seen.curvatureText = ControlText(dialog, IDC_CURVATURE_TEXT);
    // Sends what a scroll bar would send its parent: code in the low word, thumb position in the
    // high word, bar handle in lParam. Each entry logs iteration text, curvature text and the
    // position of the bar just moved, so a bar that changes the other one's text shows up.
    auto scroll = [&](HWND bar, int code, int thumb = 0) {
      SendMessage(dialog, WM_HSCROLL, MAKEWPARAM(code, thumb), reinterpret_cast<LPARAM>(bar));
      seen.afterSteps.push_back(ControlText(dialog, IDC_ITERATION_TEXT) + "/" +
                                ControlText(dialog, IDC_CURVATURE_TEXT) + "/" +
                                std::to_string(GetScrollPos(bar, SB_CTL)));
    };
    scroll(iteration, SB_THUMBTRACK, 0);
    scroll(iteration, SB_LINELEFT);
    scroll(iteration, SB_THUMBPOSITION, 12);
    scroll(iteration, SB_PAGERIGHT);
    scroll(curvature, SB_THUMBTRACK, 11);
    scroll(curvature, SB_LINERIGHT);
    scroll(curvature, SB_THUMBTRACK, 3);
    scroll(curvature, SB_PAGELEFT);
    PressButton(dialog, IDCANCEL);
  });
  Command(CMD_CALC);
  EXPECT_TRUE(seen.iterationChecked);
  EXPECT_FALSE(seen.curvatureChecked);
  EXPECT_EQ(seen.iterationPos, 1);
  EXPECT_EQ(seen.iterationText, "1");
  EXPECT_EQ(seen.curvaturePos, 4);
  EXPECT_EQ(seen.curvatureText, "4");
  // The first four entries move the iteration bar between 0 and 13, the last four the curvature
  // bar between 2 and 11. "12/4/12" is the thumb dragged to 12 with the curvature still at 4; the
  // page step after it stops at 13.
  const std::vector<std::string> expected = {"0/4/0",   "0/4/0",   "12/4/12", "13/4/13",
                                             "13/11/11", "13/11/11", "13/3/3", "13/2/2"};
  EXPECT_EQ(seen.afterSteps, expected);
  // Cancel ran nothing but kept what the bars set.
  EXPECT_FALSE(app().frameContext.packingReady);
  // These are the last positions of the two bars, 13 and 2.
  EXPECT_EQ(app().calculation.iterationCount, 13);
  EXPECT_EQ(app().calculation.curvatureExponent, 2);
}

TEST_F(CalcDialogTest, ZeroGenerationsKeepTheFourStartSpheres) {
  Calc(0);
  EXPECT_EQ(app().spheres.sphereCount, 4);
  // rfind() with start position 0 can match only at the beginning, so this is a "starts with"
  // check; the rest of the status text is left open.
  EXPECT_EQ(StatusText().rfind("4 spheres, ", 0), 0u) << StatusText();
}

}  // namespace
