#pragma once
// Control ids of the settings dialogs. Plain macros so that the resource compiler reads the
// same file as the code; each dialog's bars and value texts are consecutive, value text id =
// bar id + 10, which the dialog code relies on.

// Resource names of the dialog templates.
#define IDD_COLOUR_OPTIONS "CrDg"
#define IDD_LIGHT_SETUP "LtDg"
#define IDD_BACKGROUND_FOG "FgDg"
#define IDD_REMOVE_Z "RemoveZBox"
#define IDD_REMOVE_R "RemoveRBox"
#define IDD_STATISTICS "StDg"

// "Color Options": bars 10 .. 15, their value texts 20 .. 25.
#define IDC_COLOUR_GAMMA_BAR 10
#define IDC_COLOUR_AMBIENT_BAR 11
#define IDC_COLOUR_DIFFUSE_BAR 12
#define IDC_COLOUR_SPECULAR_BAR 13
#define IDC_COLOUR_SHININESS_BAR 14
#define IDC_COLOUR_HUE_BAR 15
#define IDC_COLOUR_GAMMA_TEXT 20
#define IDC_COLOUR_AMBIENT_TEXT 21
#define IDC_COLOUR_DIFFUSE_TEXT 22
#define IDC_COLOUR_SPECULAR_TEXT 23
#define IDC_COLOUR_SHININESS_TEXT 24
#define IDC_COLOUR_HUE_TEXT 25

// "Light Setup": the "Select:" and "Lights:" bars and their value texts.
#define IDC_LIGHT_SELECT_BAR 13
#define IDC_LIGHT_COUNT_BAR 14
#define IDC_LIGHT_SELECT_TEXT 23
#define IDC_LIGHT_COUNT_TEXT 24

// "Background/Fog Settings": fog mode buttons 310 .. 313 (310 + fogMode), bars 11 .. 14 and
// their value texts 21 .. 24.
#define IDC_FOG_OFF 310
#define IDC_FOG_EXP2 311
#define IDC_FOG_LINEAR 312
#define IDC_FOG_S 313
#define IDC_FOG_DENSITY_BAR 11
#define IDC_FOG_START_BAR 12
#define IDC_FOG_CUTOFF_BAR 13
#define IDC_FOG_COLOUR_BAR 14
#define IDC_FOG_DENSITY_TEXT 21
#define IDC_FOG_START_TEXT 22
#define IDC_FOG_CUTOFF_TEXT 23
#define IDC_FOG_COLOUR_TEXT 24

// The remove dialogs' threshold field.
#define IDC_REMOVE_THRESHOLD 101

// "Statistics": the table, the owner-drawn plot, the estimate and the Copy button.
#define IDC_STATS_TABLE 401
#define IDC_STATS_PLOT 402
#define IDC_STATS_ESTIMATE 403
#define IDC_STATS_COPY 404

#ifndef RC_INVOKED
inline constexpr int kValueTextOffset = 10;  // value text id - bar id in every dialog
static_assert(IDC_COLOUR_HUE_BAR - IDC_COLOUR_GAMMA_BAR == 5 &&
              IDC_COLOUR_HUE_TEXT - IDC_COLOUR_HUE_BAR == kValueTextOffset &&
              IDC_COLOUR_GAMMA_TEXT - IDC_COLOUR_GAMMA_BAR == kValueTextOffset);
static_assert(IDC_LIGHT_SELECT_TEXT - IDC_LIGHT_SELECT_BAR == kValueTextOffset &&
              IDC_LIGHT_COUNT_TEXT - IDC_LIGHT_COUNT_BAR == kValueTextOffset);
static_assert(IDC_FOG_S - IDC_FOG_OFF == 3, "fog mode k is button IDC_FOG_OFF + k");
static_assert(IDC_FOG_COLOUR_BAR - IDC_FOG_DENSITY_BAR == 3 &&
              IDC_FOG_COLOUR_TEXT - IDC_FOG_COLOUR_BAR == kValueTextOffset &&
              IDC_FOG_DENSITY_TEXT - IDC_FOG_DENSITY_BAR == kValueTextOffset);
#endif
