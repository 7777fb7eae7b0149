// Redraw requests: the spin loop with its message pump, nested requests from inside it, and
// which requests keep the last raster.
#include <algorithm>

#include "tests/app/shell_fixture.h"

namespace {

class RedrawTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    active = this;
    app().frameContext.afterRaster = [this](const FrameBuffers&, int32_t) { ++rasters; };
  }
  void TearDown() override {
    active = nullptr;
    ShellTest::TearDown();
  }

  // Once `frames` more frames have been rendered, posts each command of `commands` in turn,
  // one per further frame; the spin loop's pump dispatches them.
  void AfterFrames(int frames, std::vector<int> commands) {
    targetFrame = app().framesRendered + frames;
    pendingCommands = std::move(commands);
    SetTimer(nullptr, 0, 1, PostWhenDue);
  }

  static void CALLBACK PostWhenDue(HWND, UINT, UINT_PTR timer, DWORD) {
    if (!active || active->app().framesRendered < active->targetFrame) return;
    if (active->pendingCommands.empty()) {
      KillTimer(nullptr, timer);
      return;
    }
    PostMessage(active->app().shell.mainWindow, WM_COMMAND, active->pendingCommands.front(), 0);
    active->pendingCommands.erase(active->pendingCommands.begin());
    active->targetFrame = active->app().framesRendered + 1;
  }

  int rasters = 0;
  int targetFrame = 0;
  std::vector<int> pendingCommands;
  static inline RedrawTest* active = nullptr;
};

TEST_F(RedrawTest, SpinWithoutPackingRendersOneFrame) {
  const int frames = app().framesRendered;
  Command(CMD_SPIN);
  EXPECT_TRUE(Checked(CMD_SPIN));
  EXPECT_EQ(app().framesRendered, frames + 1);
  EXPECT_FLOAT_EQ(app().view.viewAzimuth, 0.0f);
}

TEST_F(RedrawTest, SpinTurnsHalfADegreePerFrameUntilSwitchedOff) {
  Calc(1);
  app().view.viewAzimuth = 0.2f;
  const int frames = app().framesRendered;
  AfterFrames(6, {CMD_SPIN});
  Command(CMD_SPIN);  // returns only once the pump has run the second "Spin"
  EXPECT_FALSE(Checked(CMD_SPIN));
  EXPECT_EQ(app().shell.spinLoopActive, 0);
  const int spun = app().framesRendered - frames;
  EXPECT_GE(spun, 7);
  // Every frame of the loop but the nested one turned the view; the first step wraps 0.2.
  const int steps = spun - 2;
  EXPECT_NEAR(app().view.viewAzimuth, 360.2f - 0.5f * static_cast<float>(steps), 1e-2f) << spun;
}

TEST_F(RedrawTest, ColourChangeWhileSpinningKeepsTheRasterOnce) {
  Calc(1);
  const int frames = app().framesRendered;
  rasters = 0;
  AfterFrames(3, {CMD_COLOUR_Z, CMD_SPIN});
  Command(CMD_SPIN);
  EXPECT_TRUE(Checked(CMD_COLOUR_Z));
  // Every spun frame rasterizes, but the colour request's own frame shades the old raster.
  EXPECT_EQ(rasters, app().framesRendered - frames - 1);
}

TEST_F(RedrawTest, ColourSchemeKeepsTheRasterExceptInToon) {
  struct Case {
    int shading;
    int newRasters;
  };
  for (const Case c : {Case{CMD_SHADE_PHONG, 0}, Case{CMD_SHADE_TOON, 1}}) {
    Command(c.shading);
    Calc(1);
    rasters = 0;
    Command(CMD_COLOUR_RADIUS);
    EXPECT_EQ(rasters, c.newRasters) << c.shading;
    Command(CMD_COLOUR_GROUP);
  }
}

TEST_F(RedrawTest, CalcWhileSpinningWaitsInTheSpinLoop) {
  Command(CMD_SPIN);
  AfterFrames(5, {CMD_SPIN});
  Calc(2);
  EXPECT_FALSE(Checked(CMD_SPIN));
  EXPECT_EQ(app().spheres.sphereCount, 29);
  ASSERT_FALSE(statusTexts.empty());
  EXPECT_EQ(statusTexts.back().rfind("29 spheres, ", 0), 0u);
  EXPECT_NE(std::find(statusTexts.begin(), statusTexts.end(), "iteration 1: 6."),
            statusTexts.end());
}

}  // namespace
