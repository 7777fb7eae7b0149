#pragma once
// The program's settings as it starts and as File > Calc leaves the view, written down once for
// the window and the command-line tool. Everything not named here starts at its record's own
// member defaults.

#include <cstdint>

#include "render/render_settings.h"
#include "render/view_state.h"

// Display gamma when DISPLAY_GAMMA does not set one.
inline constexpr float kDefaultGamma = 1.7f;

// Background and fog grey: a mid grey on a 16-colour screen, whose dark greys dither badly,
// and a dark one on every other screen.
inline int32_t DefaultBackgroundLevel(int32_t displayColours) {
  return displayColours == 16 ? 128 : 15;
}

// The eight lights aimed as the program starts (only the first is in use).
void SetDefaultLightAngles(RenderSettings& settings);

// The view Calc sets before its run: elevation 30, azimuth 300, roll 0 (rotation rebuilt),
// zoom 3, the eye at depth -10 with near offset 1, depth offset 10, no pan.
void ResetCalcView(ViewState& view);

// The angles a generation run starts from: elevation 30, azimuth 312 (rotation rebuilt).
void SetRunAngles(ViewState& view);

// The view as Calc and its run leave it: ResetCalcView, then SetRunAngles.
void SetViewAfterCalc(ViewState& view);
