// The settings dialogs opened from the main window's menu, through the shell's dialog host.

#include <gtest/gtest.h>

#include "app/dialogs/dialog_ids.h"
#include "tests/app/shell_fixture.h"

namespace {

class DialogsFromTheMenu : public ShellTest {
 protected:
  // Runs a remove command whose dialog gets `text` typed (unless null) and `button` pressed.
  void Remove(int command, const char* caption, const char* text, int button) {
    WhenWindowAppears(caption, [this, text, button](HWND dialog) {
      shown = ControlText(dialog, IDC_REMOVE_THRESHOLD);
      if (text != nullptr) SetDlgItemTextA(dialog, IDC_REMOVE_THRESHOLD, text);
      PressButton(dialog, button);
    });
    Command(command);
  }

  int32_t CountBelowZ(float z) {
    const SphereList& spheres = app().spheres;
    int32_t count = 0;
    for (int32_t i = 0; i < spheres.sphereCount; ++i) count += spheres.centres[3 * i + 2] < z;
    return count;
  }

  std::string shown;
};

TEST_F(DialogsFromTheMenu, RemoveDialogsSetTheThresholdTheCommandsUse) {
  Calc(4);
  const int32_t all = app().spheres.sphereCount;
  ASSERT_EQ(all, 299);

  // Cancel removes nothing and keeps the threshold.
  Remove(CMD_REMOVE_ABOVE_Z, "Remove all > z", "-0.5", IDCANCEL);
  EXPECT_EQ(shown, "0.00");
  EXPECT_EQ(app().spheres.sphereCount, all);
  EXPECT_EQ(app().removeThreshold, 0.0f);

  // "Outside R" at 0.5 takes away the start spheres among others; "Above z" shows that value.
  Remove(CMD_REMOVE_OUTSIDE_R, "Remove all > R", "0.5", IDOK);
  EXPECT_EQ(app().removeThreshold, 0.5f);
  const int32_t inside = app().spheres.sphereCount;
  EXPECT_LT(inside, all);
  for (int32_t i = 0; i < inside; ++i) EXPECT_LT(app().spheres.viewSpheres[i].radius, 0.3f) << i;

  // Text that is no number reads as 0: "Above z" then removes every sphere at z >= 0.
  const int32_t below = CountBelowZ(0.0f);
  Remove(CMD_REMOVE_ABOVE_Z, "Remove all > z", "top", IDOK);
  EXPECT_EQ(shown, "0.50");
  EXPECT_EQ(app().removeThreshold, 0.0f);
  EXPECT_EQ(app().spheres.sphereCount, below);
  EXPECT_EQ(CountBelowZ(0.0f), below);

  // ... and "Outside R" nothing at all.
  Remove(CMD_REMOVE_OUTSIDE_R, "Remove all > R", nullptr, IDOK);
  EXPECT_EQ(app().spheres.sphereCount, below);
}

TEST_F(DialogsFromTheMenu, ModelessDialogsAreRoutedUntilClosed) {
  struct Case {
    int command;
    const char* caption;
  } cases[] = {{CMD_COLOUR_OPTIONS, "Color Options"},
               {CMD_LIGHT, "Light Setup"},
               {CMD_BACKGROUND, "Background/Fog Settings"}};
  for (const Case& c : cases) {
    Command(c.command);
    HWND first = app().shell.modelessDialog;
    ASSERT_TRUE(IsWindow(first)) << c.caption;
    char caption[64] = {};
    GetWindowTextA(first, caption, sizeof caption);
    EXPECT_STREQ(caption, c.caption);

    // A second instance replaces the first in the shell; closing the first keeps the second.
    Command(c.command);
    HWND second = app().shell.modelessDialog;
    ASSERT_NE(second, first) << c.caption;
    SendMessageA(first, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(first)) << c.caption;
    EXPECT_EQ(app().shell.modelessDialog, second) << c.caption;
    SendMessageA(second, WM_CLOSE, 0, 0);
    EXPECT_EQ(app().shell.modelessDialog, nullptr) << c.caption;
  }
}

TEST_F(DialogsFromTheMenu, FogColourAndGammaReachThePaneAndStatusBar) {
  Command(CMD_BACKGROUND);
  HWND fog = app().shell.modelessDialog;
  SendMessageA(fog, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 128),
               reinterpret_cast<LPARAM>(GetDlgItem(fog, IDC_FOG_COLOUR_BAR)));
  EXPECT_EQ(app().settings.backgroundLevel, 128);
  LOGBRUSH brush = {};
  ASSERT_NE(GetObject(app().shell.paneBrush, sizeof brush, &brush), 0);
  EXPECT_EQ(brush.lbColor, RGB(170, 170, 170));  // level 128 at gamma 1.7

  Command(CMD_COLOUR_OPTIONS);
  HWND colour = app().shell.modelessDialog;
  SendMessageA(colour, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 100),
               reinterpret_cast<LPARAM>(GetDlgItem(colour, IDC_COLOUR_GAMMA_BAR)));
  EXPECT_EQ(StatusText(), "gamma = 1.00");
  ASSERT_NE(GetObject(app().shell.paneBrush, sizeof brush, &brush), 0);
  EXPECT_EQ(brush.lbColor, RGB(128, 128, 128));  // level 128 at gamma 1.0
}

}  // namespace
