#pragma once
// The program's state: the shell's own fields (window handles, interaction flags, fullscreen
// bookkeeping) and every core record it owns. One Application lives for the whole program; the
// window procedures find it through their windows' user data, so tests can build their own.

#include <windows.h>

#include <cstdint>

#include "app/dialogs/dialog_host.h"
#include "base/processor_features.h"
#include "packing/calculation.h"
#include "packing/colour_schemes.h"
#include "packing/sphere_list.h"
#include "present/display_conversion.h"
#include "present/display_format.h"
#include "present/gamma_tables.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"
#include "render/view_state.h"
#include "session/frame_driver.h"

// Read once at start-up, never refreshed.
struct SystemMetrics {
  int screenWidth = 0, screenHeight = 0;
  int windowFrameWidth = 0, windowFrameHeight = 0;
  int captionHeight = 0;
  int menuHeight = 0;
};

struct WindowsVersion {
  int osIsWin9x = 0;
  int osIsWin95 = 0;
  bool detected = false;
};

// What leaving fullscreen restores.
struct SavedGeometry {
  int imageWidth = 0, imageHeight = 0, imageCentreX = 0, imageCentreY = 0;
  int blitWidth = 0, displayWidth = 0, displayHeight = 0;
  int statusBarShown = 1;
};

struct ShellState {
  HINSTANCE instance = nullptr;
  HWND mainWindow = nullptr;
  HWND statusBar = nullptr;
  HWND viewPane = nullptr;
  HWND modelessDialog = nullptr;  // the most recently opened settings dialog
  int statusBarHeight = 0;
  int clientWidth = 0, clientHeight = 0;

  COLORREF workspaceColour = 0;
  COLORREF buttonFace = 0;
  HBRUSH classBrush = nullptr;  // button face: background of both window classes
  HBRUSH paneBrush = nullptr;   // the pane's own background brush, once it has one
  float dialogUnitX = 0, dialogUnitY = 0;
  UINT dpi = 96;                  // of the main window's screen; the dialog units are for it
  HFONT statusFont = nullptr;     // the status bar's font once the DPI changed
  HCURSOR viewCursor = nullptr;

  int accelMouse = 8;    // menu check value: 8 = drag frames at half resolution
  int spinEnabled = 0;   // menu check value
  int spinLoopActive = 0;
  bool calcRunning = false;  // a Calc run holds the sphere list; its redraws may dispatch commands
  int sizeChanged = 1;
  int sizedOnce = 0;
  bool startupSettingsPending = true;

  // Keys and drags.
  int shiftDown = 0, ctrlDown = 0;
  int leftDragging = 0, rightDragging = 0;
  int mouseMode = 0;  // 0 rotate, 11 zoom with the left button
  int lastMouseX = 0, lastMouseY = 0;

  // Fullscreen.
  int fullscreenActive = 0;
  int fullscreenSwitching = 0;
  int statusBarShown = 1;
  RECT savedWindowRect = {};
  SavedGeometry savedGeometry;

  // The pause after a Calc run before the full-size redraw, in milliseconds.
  DWORD afterCalcPause = 1500;
};

inline constexpr int kMouseRotate = 0;
inline constexpr int kMouseZoom = 11;

struct Application {
  ShellState shell;
  SystemMetrics metrics;
  WindowsVersion version;
  DisplayFormat display;
  ProcessorFeatures features;
  int32_t threadCount = 1;

  SphereList spheres;
  FrameBuffers frame;
  ViewState view;
  RenderSettings settings;
  GammaTables gamma;
  ColourTable colours;
  PresentState present;
  CalculationSettings calculation;
  float removeThreshold = 0.0f;

  FrameContext frameContext{frame, spheres, view, settings, gamma, colours, present};
  DialogHost dialogHost{settings, gamma, colours, spheres, frame, view};
  FrameTimes lastFrameTimes;  // of the last frame rendered
  int framesRendered = 0;
};

// The Application a window of ours belongs to (null before it is attached).
Application* ApplicationOf(HWND window);
