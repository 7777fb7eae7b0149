#pragma once
// Command, control and resource ids of the main menu, the Calc dialog and the About box. The
// resource script and the C++ code both include this file, so it holds plain #defines only.

#define IDR_MAINMENU 1
#define IDI_KORVANE_NAME "KORVANEICON"

// File
#define CMD_CALC 214
#define CMD_EXIT 6
// Edit
#define CMD_COPY 35
#define CMD_REMOVE_ABOVE_Z 143
#define CMD_REMOVE_OUTSIDE_R 156
#define CMD_REMOVE_INIT 139
#define CMD_REMOVE_LARGER 157
#define CMD_REMOVE_GROUP_A 142
#define CMD_REMOVE_GROUP_B 149
// View
#define CMD_FULLSCREEN 74
#define CMD_ACCEL_MOUSE 135
#define CMD_SPIN 32
#define CMD_STEREO_OFF 70
#define CMD_STEREO_CROSS 71
#define CMD_STEREO_PARALLEL 72
#define CMD_STEREO_RED_GREEN 73
#define CMD_STATISTICS 450
// Color
#define CMD_COLOUR_GROUP 50
#define CMD_COLOUR_ITERATION 52
#define CMD_COLOUR_RADIUS 53
#define CMD_COLOUR_Z 54
#define CMD_COLOUR_INDEX 106
#define CMD_COLOUR_R 107
#define CMD_COLOUR_INVERSION 410
#define CMD_SHADE_PHONG 86
#define CMD_SHADE_TOON 87
#define CMD_SHADE_SHADOW 88
#define CMD_LIGHT 122
#define CMD_COLOUR_OPTIONS 121
#define CMD_BACKGROUND 306
// Help
#define CMD_ABOUT 66

// The status bar's child id.
#define ID_STATUS_BAR 2

// "Stopping Criterium" (FPB)
#define IDC_ITERATION_CHECK 100
#define IDC_CURVATURE_CHECK 110
#define IDC_ITERATION_BAR 10
#define IDC_CURVATURE_BAR 11
#define IDC_ITERATION_TEXT 20
#define IDC_CURVATURE_TEXT 21

// "About" (AbBx)
#define IDC_ABOUT_VERSION 99
#define IDC_ABOUT_CREDIT 246
