/*
 * Checks how a scroll code turns into a new bar position. ScrollTarget takes the bar's rule, the
 * code, the current position and the thumb, and gives either a position within the bar's range or
 * no value. The rules come from ColourBarRule and FogBarRule, or are written out here for the
 * light bars.
 */
#include "session/scroll_logic.h"

#include <gtest/gtest.h>

#include "session/colour_options_logic.h"
#include "session/fog_logic.h"

namespace {

// The bars of the three dialogs, stepped from positions next to their ends.
TEST(ScrollTarget, StepsStopAtTheEndsOfEachBar) {
  // The numbers are the lowest position, the highest position and the page step: a page right from
  // 5 gives 7, and from 7 it stops at 8.
  const ScrollRule lights{1, 8, 2, false};  // "Select:" and "Lights:"
  struct Case {
    const char* what;
    ScrollRule rule;
    int32_t code, position, thumb;
    int32_t expected;
  } cases[] = {
      {"hue page right at 350", ColourBarRule(kColourHue), kScrollPageRight, 350, 0, 360},
      {"hue page right at 344", ColourBarRule(kColourHue), kScrollPageRight, 344, 0, 360},
      {"hue page right at 343", ColourBarRule(kColourHue), kScrollPageRight, 343, 0, 359},
      {"shininess page left at 10", ColourBarRule(kColourShininess), kScrollPageLeft, 10, 0, 4},
      {"shininess line left at 4", ColourBarRule(kColourShininess), kScrollLineLeft, 4, 0, 4},
      {"ambient line right at 99", ColourBarRule(kColourAmbient), kScrollLineRight, 99, 0, 99},
      {"gamma to the left end", ColourBarRule(kColourGamma), kScrollLeftEnd, 170, 0, 90},
      {"gamma to the right end", ColourBarRule(kColourGamma), kScrollRightEnd, 170, 0, 250},
      {"gamma thumb", ColourBarRule(kColourGamma), kScrollThumbTrack, 170, 105, 105},
      {"gamma thumb below the range", ColourBarRule(kColourGamma), kScrollThumbPosition, 170, 0,
       90},
      {"fog start page right", FogBarRule(kFogStartBar), kScrollPageRight, 0, 0, 10},
      {"fog start page left", FogBarRule(kFogStartBar), kScrollPageLeft, 10, 0, 0},
      {"cutoff line right at 100", FogBarRule(kFogCutoffBar), kScrollLineRight, 100, 0, 100},
      {"cutoff page left at 5", FogBarRule(kFogCutoffBar), kScrollPageLeft, 5, 0, 1},
      {"fog colour line left at 0", FogBarRule(kFogColourBar), kScrollLineLeft, 0, 0, 0},
      {"fog colour page right at 250", FogBarRule(kFogColourBar), kScrollPageRight, 250, 0, 255},
      {"density page left", FogBarRule(kFogDensityBar), kScrollPageLeft, 250, 0, 235},
      {"density thumb", FogBarRule(kFogDensityBar), kScrollThumbTrack, 250, 499, 499},
      {"lights line left at 1", lights, kScrollLineLeft, 1, 0, 1},
      {"lights page right at 7", lights, kScrollPageRight, 7, 0, 8},
      {"lights page right at 5", lights, kScrollPageRight, 5, 0, 7},
      {"lights thumb 0", lights, kScrollThumbTrack, 3, 0, 1},
      {"lights thumb 9", lights, kScrollThumbPosition, 3, 9, 8},
      {"step from far outside", lights, kScrollLineRight, INT32_MAX, 0, 8},
  };
  // Steps start from the position, thumb codes from the thumb, and both are held within the range.
  // Hue pages by 16: 343 gives 359, 344 gives exactly 360, and 350 would give 366 but stops at
  // 360. In the last row INT32_MAX + 1 does not fit an int32_t, so the step has to avoid overflow
  // and still end at 8.
  for (const Case& c : cases) {
    const std::optional<int32_t> target = ScrollTarget(c.rule, c.code, c.position, c.thumb);
    // Stops the test before an empty optional is dereferenced, which would be undefined.
    ASSERT_TRUE(target.has_value()) << c.what;
    EXPECT_EQ(*target, c.expected) << c.what;
  }
}

// No value is different from an unchanged position: in the test above, a line right at 99 still
// returns 99. Whether the end codes count depends on the bar, as gamma jumps to 90 and 250 while
// the cutoff bar ignores them.
TEST(ScrollTarget, CodesABarDoesNotHandleLeaveItAlone) {
  const ScrollRule fog = FogBarRule(kFogCutoffBar);
  EXPECT_FALSE(ScrollTarget(fog, kScrollLeftEnd, 50, 0).has_value());
  EXPECT_FALSE(ScrollTarget(fog, kScrollRightEnd, 50, 0).has_value());
  const ScrollRule colour = ColourBarRule(kColourHue);
  for (int32_t code : {8, -1, 9, 100})
    EXPECT_FALSE(ScrollTarget(colour, code, 50, 0).has_value()) << code;
}

}  // namespace
