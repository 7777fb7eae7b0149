// What may happen while a Calc run's redraws spin the picture and dispatch messages: the
// commands that rebuild or shrink the packing are greyed and ignored; everything else may run
// and leaves the packing and its colours as a run without it would.
#include <cstring>
#include <functional>
#include <vector>

#include "app/dialogs/dialog_ids.h"
#include "packing/calculation.h"
#include "packing/colour_schemes.h"
#include "tests/app/save_fixture.h"

namespace {

constexpr int kRebuildingCommands[] = {CMD_CALC,          CMD_REMOVE_ABOVE_Z, CMD_REMOVE_OUTSIDE_R,
                                       CMD_REMOVE_INIT,   CMD_REMOVE_LARGER,  CMD_REMOVE_GROUP_A,
                                       CMD_REMOVE_GROUP_B};

constexpr int kSavingCommands[] = {CMD_SAVE_PICTURE, CMD_SAVE_POSTER, CMD_EXPORT_SPHERES};

// A run of `generations` made outside the window, coloured with `scheme` and `hue`.
struct PlainRun {
  SphereList spheres;
  ColourTable colours;
  int32_t hue;

  PlainRun(int32_t generations, ColourScheme scheme, int32_t startHue) : hue(startHue) {
    BuildColourTable(colours);
    colours.colourScheme = scheme;
    CalculationObserver quiet;
    RunCalculation(CalculationContext{spheres, colours, hue, 1, quiet}, generations, 0, 0);
  }
};

class CommandsDuringCalcTest : public ShellTest {
 protected:
  // Calc with `generations` and Spin on. `meddle` runs once, from the spin loop of the run's
  // first redraw; Spin goes off after it, so the run goes on to its end.
  void CalcMeddling(int generations, std::function<void()> meddle) {
    Command(CMD_SPIN);  // no packing yet: one frame, no spin loop
    ASSERT_TRUE(Checked(CMD_SPIN));
    meddle_ = std::move(meddle);
    meddled_ = false;
    active = this;
    timer_ = SetTimer(nullptr, 0, 10, MeddleInsideRun);
    Calc(generations);
    if (timer_) KillTimer(nullptr, timer_);
    timer_ = 0;
    active = nullptr;
    EXPECT_TRUE(meddled_);
    // Answers left for dialogs that never came must not answer later ones.
    pendingWindowActions.clear();
    if (windowActionTimer) KillTimer(nullptr, windowActionTimer);
    windowActionTimer = 0;
  }

  bool Greyed(int id) {
    return (GetMenuState(GetMenu(app().shell.mainWindow), id, MF_BYCOMMAND) & MF_GRAYED) != 0;
  }

  // The window's packing equals `plain`'s sphere by sphere, colours included.
  void ExpectPackingOf(const PlainRun& plain) {
    const SphereList& shown = app().spheres;
    ASSERT_EQ(shown.sphereCount, plain.spheres.sphereCount);
    const int32_t n = shown.sphereCount;
    EXPECT_EQ(0, std::memcmp(shown.centres, plain.spheres.centres, sizeof(float) * 3 * n));
    EXPECT_EQ(0, std::memcmp(shown.lineageCodes, plain.spheres.lineageCodes, n));
    int wrongColours = 0;
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_EQ(shown.viewSpheres[i].radius, plain.spheres.viewSpheres[i].radius) << i;
      const uint16_t entry = shown.viewSpheres[i].colourIndex;
      wrongColours += entry != plain.spheres.viewSpheres[i].colourIndex ||
                      std::memcmp(app().colours.bytes[entry], plain.colours.bytes[entry], 3) != 0;
    }
    EXPECT_EQ(wrongColours, 0);
  }

 private:
  static void CALLBACK MeddleInsideRun(HWND, UINT, UINT_PTR, DWORD) {
    CommandsDuringCalcTest* self = active;
    // The Calc dialog's own loop comes first; only the run's redraw spins.
    if (!self || !self->app().shell.spinLoopActive) return;
    KillTimer(nullptr, self->timer_);
    self->timer_ = 0;
    active = nullptr;
    self->meddled_ = true;
    self->meddle_();
    if (self->app().shell.spinEnabled) self->Command(CMD_SPIN);
  }

  static inline CommandsDuringCalcTest* active = nullptr;
  std::function<void()> meddle_;
  UINT_PTR timer_ = 0;
  bool meddled_ = false;
};

TEST_F(CommandsDuringCalcTest, RebuildingCommandsAreGreyedAndIgnored) {
  std::vector<int> greyedDuringRun;
  CalcMeddling(5, [&] {
    for (int id : kRebuildingCommands) {
      if (Greyed(id)) greyedDuringRun.push_back(id);
    }
    // Should a command get through anyway, its dialog is answered so that it changes the
    // packing: a Calc of two generations, thresholds that remove spheres.
    WhenWindowAppears("Stopping Criterium", [](HWND dialog) {
      PressButton(dialog, IDC_ITERATION_CHECK);
      SendMessage(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 2),
                  reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_ITERATION_BAR)));
      PressButton(dialog, IDOK);
    });
    for (auto [caption, threshold] :
         {std::pair{"Remove all > z", "0"}, std::pair{"Remove all > R", "0.5"}}) {
      WhenWindowAppears(caption, [threshold](HWND dialog) {
        SetDlgItemTextA(dialog, 101, threshold);
        PressButton(dialog, IDOK);
      });
    }
    // Sent straight to the window, as a greyed item cannot be chosen.
    for (int id : kRebuildingCommands) Command(id);
  });

  EXPECT_EQ(greyedDuringRun,
            std::vector<int>(std::begin(kRebuildingCommands), std::end(kRebuildingCommands)));
  for (int id : kRebuildingCommands) EXPECT_FALSE(Greyed(id)) << id;
  EXPECT_EQ(StatusText().rfind("989 spheres, ", 0), 0u) << StatusText();
  ExpectPackingOf(PlainRun(5, kSchemeGroup, 0));

  // Once the run is over they work again.
  Command(CMD_REMOVE_INIT);
  EXPECT_EQ(app().spheres.sphereCount, 985);
}

// The commands that save the packing or its picture need one that no run is growing.
TEST_F(CommandsDuringCalcTest, SavingCommandsAreGreyedWithoutAFinishedPacking) {
  const std::filesystem::path folder = FreshFolder("unfinished");
  // Should a command get through anyway, its dialogs are answered so that it writes a file.
  auto answerAll = [&folder] {
    WhenWindowAppears("Poster Size", [](HWND dialog) { PressButton(dialog, IDOK); });
    WhenSaveDialogAppears("Save Picture", folder / "picture.png");
    WhenSaveDialogAppears("Save Poster", folder / "poster.png");
    WhenSaveDialogAppears("Export Spheres", folder / "spheres.csv");
  };
  std::vector<int> greyedBefore, greyedDuringRun;
  for (int id : kSavingCommands) {
    if (Greyed(id)) greyedBefore.push_back(id);
  }
  answerAll();
  for (int id : kSavingCommands) Command(id);
  pendingWindowActions.clear();
  CalcMeddling(4, [&] {
    for (int id : kSavingCommands) {
      if (Greyed(id)) greyedDuringRun.push_back(id);
    }
    answerAll();
    for (int id : kSavingCommands) Command(id);
  });

  const std::vector<int> all(std::begin(kSavingCommands), std::end(kSavingCommands));
  EXPECT_EQ(greyedBefore, all);
  EXPECT_EQ(greyedDuringRun, all);
  EXPECT_TRUE(FolderEntries(folder).empty());
  for (int id : kSavingCommands) EXPECT_FALSE(Greyed(id)) << id;
}

TEST_F(CommandsDuringCalcTest, OtherCommandsLeaveThePackingAndColoursOfAPlainRun) {
  Command(CMD_COLOUR_RADIUS);
  CalcMeddling(4, [&] {
    Command(CMD_COLOUR_ITERATION);
    Command(CMD_COLOUR_OPTIONS);
    HWND options = app().shell.modelessDialog;
    ASSERT_NE(options, nullptr);
    SendMessage(options, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 150),
                reinterpret_cast<LPARAM>(GetDlgItem(options, IDC_COLOUR_HUE_BAR)));
    SendMessage(options, WM_CLOSE, 0, 0);
    Command(CMD_SHADE_TOON);
    Command(CMD_STEREO_PARALLEL);
    Command(CMD_LIGHT);
    SendMessage(app().shell.modelessDialog, WM_CLOSE, 0, 0);
    Key(WM_KEYDOWN, VK_F11);
    Key(WM_KEYDOWN, VK_F11);
    Mouse(WM_LBUTTONDOWN, 50, 50, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, 90, 80, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, 90, 80);
  });

  EXPECT_EQ(app().settings.hue, 150);
  EXPECT_TRUE(Checked(CMD_COLOUR_ITERATION));
  EXPECT_EQ(StatusText().rfind("299 spheres, ", 0), 0u) << StatusText();
  ExpectPackingOf(PlainRun(4, kSchemeIteration, 150));
}

}  // namespace
