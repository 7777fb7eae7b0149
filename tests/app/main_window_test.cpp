// The main window through its menu and keys: status texts of a Calc run, the radio groups and
// toggles of the menu, and what each command changes.
#include <cstdio>

#include "tests/app/shell_fixture.h"

namespace {

using MainWindowTest = ShellTest;

// The stereo, colour and shading groups each have one entry checked at the start; the second loop
// takes another entry from each group, plus two toggles, to show they are off.
TEST_F(MainWindowTest, StartsReadyWithTheDefaultChecks) {
  EXPECT_EQ(StatusText(), "Ready");
  for (int id : {CMD_STEREO_OFF, CMD_COLOUR_GROUP, CMD_SHADE_PHONG}) EXPECT_TRUE(Checked(id)) << id;
  for (int id : {CMD_SPIN, CMD_FULLSCREEN, CMD_STEREO_CROSS, CMD_COLOUR_Z, CMD_SHADE_TOON}) {
    EXPECT_FALSE(Checked(id)) << id;
  }
  // "accel mouse" starts on unless the processor has SSE4.1 or the screen has 8 bits or fewer.
  const bool accel = !app().features.cpuHasSse41 && app().display.displayBits > 8;
  EXPECT_EQ(Checked(CMD_ACCEL_MOUSE), accel);
  // The setting holds 0 or 8 rather than 0 or 1; the toggle test below depends on these two
  // values.
  EXPECT_EQ(app().shell.accelMouse, accel ? 8 : 0);
  EXPECT_FALSE(app().frameContext.packingReady);
}

TEST_F(MainWindowTest, CalcShowsEachGenerationThenTheCountAndTime) {
  Calc(1);
  // Asserted, not expected: the next two lines index the vector and must not run on a shorter one.
  ASSERT_GE(statusTexts.size(), 3u);
  EXPECT_EQ(statusTexts[0], "iteration 0:   now 4.");
  EXPECT_EQ(statusTexts[1], "iteration 1: 6.");
  int spheres = 0;
  float seconds = -1;
  char tail[8] = {};
  // A result of 3 means every literal part of the format matched as well. The width 7 leaves room
  // for the terminator in tail[8], and tail takes whatever follows "sec", so anything but a lone
  // full stop shows up in the last check.
  ASSERT_EQ(std::sscanf(StatusText().c_str(), "%d spheres, %f sec%7s", &spheres, &seconds, tail), 3)
      << StatusText();
  EXPECT_EQ(spheres, 9);
  EXPECT_GE(seconds, 0.0f);
  EXPECT_STREQ(tail, ".");
  EXPECT_TRUE(app().frameContext.packingReady);
  // The view the command sets before the run, with the run's own turn.
  EXPECT_FLOAT_EQ(app().view.zoom, 3.0f);
  EXPECT_FLOAT_EQ(app().view.eyeDepth, -10.0f);
  EXPECT_FLOAT_EQ(app().view.viewElevation, 30.0f);
  EXPECT_FLOAT_EQ(app().view.viewAzimuth, 312.0f);
}

TEST_F(MainWindowTest, SevenGenerationsGiveTheKnownCount) {
  Calc(7);
  EXPECT_EQ(app().spheres.sphereCount, 11159);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the time
  // that follows differs from run to run.
  EXPECT_EQ(StatusText().rfind("11159 spheres, ", 0), 0u) << StatusText();
  // The text carries both the gain and the total: 9 spheres after generation 1 plus 20 give 29,
  // the count the tests with Calc(2) expect.
  EXPECT_NE(std::find(statusTexts.begin(), statusTexts.end(), "iteration 2: +20, now 29."),
            statusTexts.end());
}

TEST_F(MainWindowTest, CalcThenCancelKeepsPackingAndViewButKeepsTheDialogsChanges) {
  Calc(1);
  // A run leaves the azimuth at 312, so a value of 42 that survives the command shows that no run
  // has set the view again.
  app().view.viewAzimuth = 42.0f;
  // The handler has to be in place before the command is sent, because the dialog is modal and
  // Command does not return until it is answered.
  WhenWindowAppears("Stopping Criterium", [](HWND dialog) {
    PressButton(dialog, IDC_CURVATURE_CHECK);
    SendMessage(dialog, WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0),
                reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_CURVATURE_BAR)));
    PressButton(dialog, IDCANCEL);
  });
  Command(CMD_CALC);
  EXPECT_EQ(app().spheres.sphereCount, 9);
  EXPECT_FLOAT_EQ(app().view.viewAzimuth, 42.0f);
  // Both changes outlive Cancel: the click on the curvature box leaves mode 0, and the single
  // scroll step leaves the exponent at 5.
  EXPECT_EQ(app().calculation.iterationMode, 0);
  EXPECT_EQ(app().calculation.curvatureExponent, 5);
}

TEST_F(MainWindowTest, RadioGroupsMoveTheirCheckMark) {
  struct Case {
    int command;
    int uncheckedBefore;
  };
  // The order of the rows matters. Within a group each row expects the check mark where the row
  // before left it, and the first row of a group names the entry checked at start-up.
  const Case cases[] = {
      {CMD_STEREO_RED_GREEN, CMD_STEREO_OFF}, {CMD_STEREO_PARALLEL, CMD_STEREO_RED_GREEN},
      {CMD_STEREO_CROSS, CMD_STEREO_PARALLEL}, {CMD_COLOUR_Z, CMD_COLOUR_GROUP},
      {CMD_COLOUR_INVERSION, CMD_COLOUR_Z},     {CMD_COLOUR_ITERATION, CMD_COLOUR_INVERSION},
      {CMD_SHADE_TOON, CMD_SHADE_PHONG},        {CMD_SHADE_SHADOW, CMD_SHADE_TOON},
  };
  for (const Case& c : cases) {
    Command(c.command);
    EXPECT_TRUE(Checked(c.command)) << c.command;
    EXPECT_FALSE(Checked(c.uncheckedBefore)) << c.command;
  }
  // The last colour command in the table is CMD_COLOUR_ITERATION; the shading rows after it must
  // leave the scheme alone.
  EXPECT_EQ(app().colours.colourScheme, kSchemeIteration);
}

TEST_F(MainWindowTest, StereoCommandsSetModeAndViewsAcross) {
  struct Case {
    int command, mode, across;
  };
  // Parallel and cross put two views next to each other, hence 2; red-green and off use a single
  // one. Off comes last because it is the starting state and would prove nothing as the first row.
  const Case cases[] = {{CMD_STEREO_RED_GREEN, kStereoRedGreen, 1},
                        {CMD_STEREO_PARALLEL, kStereoParallel, 2},
                        {CMD_STEREO_CROSS, kStereoCross, 2},
                        {CMD_STEREO_OFF, kStereoOff, 1}};
  Calc(1);
  for (const Case& c : cases) {
    Command(c.command);
    EXPECT_EQ(app().view.stereoMode, c.mode) << c.command;
    EXPECT_EQ(ViewsAcross(app().view), c.across) << c.command;
  }
}

TEST_F(MainWindowTest, ShadingCommandsSetTheModeAndMoveTheCheck) {
  struct Case {
    int command;
    ShadingMode mode;
    bool shadows, toon;
  };
  // Phong is checked at start-up, so it is tested last, when the command really has to move the
  // mode and the check back.
  const Case cases[] = {{CMD_SHADE_SHADOW, kShadingShadow, true, false},
                        {CMD_SHADE_TOON, kShadingToon, false, true},
                        {CMD_SHADE_PHONG, kShadingPhong, false, false}};
  for (const Case& c : cases) {
    Command(c.command);
    EXPECT_EQ(app().settings.shadingMode, c.mode) << c.command;
    EXPECT_EQ(ShadowsOn(app().settings), c.shadows) << c.command;
    EXPECT_EQ(ToonActive(app().settings), c.toon) << c.command;
    // Going through all three entries proves that exactly one is checked, not merely that the
    // chosen one is.
    for (const Case& other : cases) {
      EXPECT_EQ(Checked(other.command), other.command == c.command) << c.command;
    }
  }
}

TEST_F(MainWindowTest, TogglesFlipTheirCheckValue) {
  const int before = app().shell.accelMouse;
  Command(CMD_ACCEL_MOUSE);
  // 8 - before swaps 0 and 8, so the test holds whichever value the machine started with: from 0
  // it expects 8 and a check mark, from 8 it expects 0 and none.
  EXPECT_EQ(app().shell.accelMouse, 8 - before);
  EXPECT_EQ(Checked(CMD_ACCEL_MOUSE), before == 0);
  Command(CMD_ACCEL_MOUSE);
  EXPECT_EQ(app().shell.accelMouse, before);
}

TEST_F(MainWindowTest, RemoveCommandsThinTheRun) {
  struct Case {
    int command, left;
  };
  // Four generations make 299 spheres.
  const Case cases[] = {{CMD_REMOVE_INIT, 295}, {CMD_REMOVE_LARGER, 218}, {CMD_REMOVE_GROUP_A, 287},
                        {CMD_REMOVE_GROUP_B, 285}};
  for (const Case& c : cases) {
    // Each removal shrinks the packing in place, so every case needs a fresh run to start from 299
    // again.
    Calc(4);
    ASSERT_EQ(app().spheres.sphereCount, 299);
    Command(c.command);
    EXPECT_EQ(app().spheres.sphereCount, c.left) << c.command;
  }
}

TEST_F(MainWindowTest, ColourSchemeChangesOnlyTheColours) {
  Calc(2);
  // The indices are copied out first because the command rewrites them in the same array.
  std::vector<uint16_t> before;
  for (int i = 0; i < app().spheres.sphereCount; ++i) {
    before.push_back(app().spheres.viewSpheres[i].colourIndex);
  }
  Command(CMD_COLOUR_INDEX);
  int changed = 0;
  for (int i = 0; i < app().spheres.sphereCount; ++i) {
    // The comparison adds 1 for each sphere whose index differs. A sphere may keep its index under
    // the new scheme, so the test asks only for more than none.
    changed += app().spheres.viewSpheres[i].colourIndex != before[static_cast<size_t>(i)];
  }
  EXPECT_GT(changed, 0);
  EXPECT_EQ(app().spheres.sphereCount, 29);
}

TEST_F(MainWindowTest, AboutBoxShowsTheVersionAndClearsTheStatusBar) {
  std::string version, credit;
  // The texts are read inside the handler, while the box and its controls still exist.
  WhenWindowAppears("About", [&](HWND box) {
    version = ControlText(box, IDC_ABOUT_VERSION);
    credit = ControlText(box, IDC_ABOUT_CREDIT);
    // Escape ends the box like OK.
    SendMessage(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
  });
  Command(CMD_ABOUT);
  EXPECT_EQ(version, "Sferion 1.0");
  EXPECT_FALSE(credit.empty());
  EXPECT_EQ(StatusText(), "");
}

TEST_F(MainWindowTest, EscapeAsksBeforeQuitting) {
  struct Case {
    int answer;
    bool quits;
  };
  // Yes comes last, since it is the answer that ends the program's message loop.
  for (const Case c : {Case{IDNO, false}, Case{IDCANCEL, false}, Case{IDYES, true}}) {
    std::string text;
    WhenWindowAppears("Escape pressed", [&](HWND box) {
      HWND label = FindWindowExA(box, nullptr, "Static", nullptr);
      // The box can hold several static controls, for example one for an icon. The loop visits
      // them all and keeps the last text that is not empty.
      while (label) {
        char buffer[64] = {};
        GetWindowTextA(label, buffer, sizeof buffer);
        if (buffer[0]) text = buffer;
        label = FindWindowExA(box, label, "Static", nullptr);
      }
      PressButton(box, c.answer);
    });
    Key(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_EQ(text, "Really quit?");
    MSG quit;
    // PeekMessage does not wait, so a missing WM_QUIT simply gives 0. PM_REMOVE takes the message
    // out, so that it cannot end a later message loop of the tests.
    EXPECT_EQ(PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0, c.quits) << c.answer;
  }
}

TEST_F(MainWindowTest, ExitClosesTheWindowWithCodeZero) {
  Command(CMD_EXIT);
  MSG quit;
  ASSERT_TRUE(PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  // WM_QUIT carries the exit code in wParam. The assertion before it keeps an unfilled MSG from
  // being read.
  EXPECT_EQ(quit.wParam, 0u);
}

TEST_F(MainWindowTest, ReleasingShiftOrControlUnpressedDoesNothing) {
  const int frames = app().framesRendered;
  Key(WM_KEYUP, VK_SHIFT);
  Key(WM_KEYUP, VK_CONTROL);
  EXPECT_EQ(app().framesRendered, frames);
  Key(WM_KEYDOWN, VK_SHIFT);
  EXPECT_EQ(app().shell.shiftDown, 1);
  Key(WM_KEYUP, VK_SHIFT);
  EXPECT_EQ(app().shell.shiftDown, 0);
  // The count is compared with the one from before the stray releases, so a press and its release
  // together cost exactly one frame.
  EXPECT_EQ(app().framesRendered, frames + 1);
}

}  // namespace

namespace {

TEST_F(MainWindowTest, SettingsDialogsOpenModelessAndForgetTheirHandleWhenClosed) {
  struct Case {
    int command;
    const char* caption;
  };
  const Case cases[] = {{CMD_LIGHT, "Light Setup"},
                        {CMD_COLOUR_OPTIONS, "Color Options"},
                        {CMD_BACKGROUND, "Background/Fog Settings"}};
  for (const Case& c : cases) {
    Command(c.command);
    // The command returns while the dialog is still open, so the handle can be read here without a
    // handler waiting for the window.
    HWND dialog = app().shell.modelessDialog;
    ASSERT_NE(dialog, nullptr) << c.caption;
    EXPECT_EQ(FindThreadWindow(c.caption), dialog);
    // The main window keeps working while the dialog is open.
    Command(CMD_STEREO_RED_GREEN);
    EXPECT_TRUE(Checked(CMD_STEREO_RED_GREEN));
    Command(CMD_STEREO_OFF);
    SendMessage(dialog, WM_CLOSE, 0, 0);
    // Whatever the close has left in the queue is handled before the window and the stored handle
    // are checked.
    PumpMessages();
    EXPECT_FALSE(IsWindow(dialog)) << c.caption;
    EXPECT_EQ(app().shell.modelessDialog, nullptr) << c.caption;
  }
}

TEST_F(MainWindowTest, RemoveDialogsApplyTheEnteredThreshold) {
  Calc(2);
  auto countBelowZero = [this] {
    int n = 0;
    // centres holds x, y and z in a row for each sphere, so 3 * i + 2 is the z of sphere i; sphere
    // 2 has its z at index 8.
    for (int i = 0; i < app().spheres.sphereCount; ++i) n += app().spheres.centres[3 * i + 2] < 0;
    return n;
  };
  // Prepares the answer to the next dialog with this caption, so it has to be called before the
  // command that opens it. Control 101 takes the number in both removal dialogs.
  auto answer = [](const char* caption, const char* text, int button) {
    WhenWindowAppears(caption, [text, button](HWND dialog) {
      SetDlgItemTextA(dialog, 101, text);
      PressButton(dialog, button);
    });
  };
  // Cancel removes nothing.
  answer("Remove all > R", "0.1", IDCANCEL);
  Command(CMD_REMOVE_OUTSIDE_R);
  EXPECT_EQ(app().spheres.sphereCount, 29);
  // Text that is not a number is 0.0: "Above z" then keeps only the spheres below z = 0.
  const int below = countBelowZero();
  answer("Remove all > z", "abc", IDOK);
  Command(CMD_REMOVE_ABOVE_Z);
  EXPECT_FLOAT_EQ(app().removeThreshold, 0.0f);
  EXPECT_EQ(app().spheres.sphereCount, below);
  // Both dialogs share the threshold; 0 or less removes nothing outside R.
  answer("Remove all > R", "-1", IDOK);
  Command(CMD_REMOVE_OUTSIDE_R);
  EXPECT_EQ(app().spheres.sphereCount, below);
}

}  // namespace

namespace {

// Every command that needs no dialog, in a row: before any Calc, and after a removal that
// left no sphere. Nothing may crash, and the window keeps answering.
TEST_F(MainWindowTest, CommandsWorkWithoutPackingAndWithAnEmptyOne) {
  // Each radio group ends on its start-up entry and the mouse toggle comes twice, so a pass leaves
  // the menu as it found it; the Phong check at the end relies on this.
  const int commands[] = {CMD_COPY,          CMD_REMOVE_INIT,     CMD_REMOVE_LARGER,
                          CMD_REMOVE_GROUP_A, CMD_REMOVE_GROUP_B, CMD_STEREO_PARALLEL,
                          CMD_STEREO_RED_GREEN, CMD_STEREO_CROSS,  CMD_STEREO_OFF,
                          CMD_COLOUR_Z,      CMD_COLOUR_INDEX,    CMD_COLOUR_R,
                          CMD_COLOUR_RADIUS, CMD_COLOUR_ITERATION, CMD_COLOUR_INVERSION,
                          CMD_COLOUR_GROUP,  CMD_SHADE_TOON,      CMD_SHADE_SHADOW,
                          CMD_SHADE_PHONG,   CMD_ACCEL_MOUSE,     CMD_ACCEL_MOUSE};
  auto runAll = [&] {
    for (int id : commands) Command(id);
    // Spin on, and off again by the command waiting in the queue: with a packing, even an
    // empty one, the first command returns only once the spin loop has dispatched the second.
    PostMessage(app().shell.mainWindow, WM_COMMAND, CMD_SPIN, 0);
    Command(CMD_SPIN);
    PumpMessages();
    EXPECT_FALSE(Checked(CMD_SPIN));
    Mouse(WM_LBUTTONDOWN, 50, 50, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, 90, 80, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, 90, 80);
    // Sent twice, so that the second press undoes the first.
    Key(WM_KEYDOWN, VK_F11);
    Key(WM_KEYDOWN, VK_F11);
    PumpMessages();
  };
  runAll();
  // None of these commands may create a packing by itself.
  EXPECT_FALSE(app().frameContext.packingReady);

  Calc(2);
  WhenWindowAppears("Remove all > z", [](HWND dialog) {
    SetDlgItemTextA(dialog, 101, "-2");
    PressButton(dialog, IDOK);
  });
  Command(CMD_REMOVE_ABOVE_Z);
  // The second pass tests the empty packing only if the threshold of -2 really removed everything,
  // hence the assertion.
  ASSERT_EQ(app().spheres.sphereCount, 0);
  runAll();
  EXPECT_EQ(app().spheres.sphereCount, 0);
  EXPECT_TRUE(IsWindow(app().shell.mainWindow));
  EXPECT_TRUE(Checked(CMD_SHADE_PHONG));
}

}  // namespace
