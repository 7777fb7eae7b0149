/*
 * Switches the main window between its normal place and the whole screen. Entering saves the
 * window rectangle, the image geometry and the status bar's state, then overwrites them with
 * screen values; leaving writes the saved ones back. SetWindowPos sends its size messages before
 * it returns, so fullscreenSwitching is raised around the move and a nested call returns at once.
 */
#include "app/fullscreen.h"

#include "app/resource_ids.h"

namespace {

void ShowFullscreenCheck(const ShellState& shell) {
  CheckMenuItem(GetMenu(shell.mainWindow), CMD_FULLSCREEN,
                MF_BYCOMMAND | (shell.fullscreenActive ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace

void SetFullscreen(Application& app, int on) {
  ShellState& shell = app.shell;
  FrameBuffers& frame = app.frame;
  DisplayImage& image = app.present.image;
  if (shell.fullscreenSwitching) return;
  // The menu stays reachable in fullscreen (Alt, or a click where the menu bar is). Entering
  // again would save the fullscreen window and geometry as the ones to go back to.
  if (on == shell.fullscreenActive) {
    ShowFullscreenCheck(shell);
    return;
  }
  shell.fullscreenSwitching = 1;
  shell.fullscreenActive = on;
  const int screenWidth = app.metrics.screenWidth, screenHeight = app.metrics.screenHeight;
  SavedGeometry& saved = shell.savedGeometry;
  if (on) {
    GetWindowRect(shell.mainWindow, &shell.savedWindowRect);
    // Taken before the move and before the fields below are overwritten. A status bar that was
    // already hidden is saved as hidden, so leaving does not show it.
    saved = SavedGeometry{frame.imageWidth,   frame.imageHeight,      frame.imageCentreX,
                          frame.imageCentreY, app.present.blitWidth, image.width,
                          image.height,       shell.statusBarShown};
    SetWindowPos(shell.mainWindow, nullptr, 0, 0, screenWidth, screenHeight, SWP_SHOWWINDOW);
    if (shell.statusBarShown) {
      ShowWindow(shell.statusBar, SW_HIDE);
      shell.statusBarShown = 0;
    }
    shell.fullscreenSwitching = 0;
    frame.imageWidth = image.width = screenWidth;
    app.present.blitWidth = screenWidth;
    frame.imageHeight = image.height = screenHeight;
    frame.imageCentreX = screenWidth / 2;
    frame.imageCentreY = screenHeight / 2;
    if (app.frameContext.packingReady) {
      // The move above sent WM_SIZE, and the main window's layout kept the status bar's height
      // free below the pane. This second sizing gives the pane that strip too.
      SetWindowPos(shell.viewPane, nullptr, 0, 0, screenWidth, screenHeight, 0);
    }
  } else {
    shell.statusBarShown = saved.statusBarShown;
    const RECT& r = shell.savedWindowRect;
    SetWindowPos(shell.mainWindow, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, 0);
    if (shell.statusBarShown) ShowWindow(shell.statusBar, SW_SHOW);
    frame.imageWidth = saved.imageWidth;
    frame.imageHeight = saved.imageHeight;
    frame.imageCentreX = saved.imageCentreX;
    frame.imageCentreY = saved.imageCentreY;
    app.present.blitWidth = saved.blitWidth;
    image.width = saved.displayWidth;
    image.height = saved.displayHeight;
    // A null window makes Windows repaint all windows, which replaces what fullscreen frames left
    // on the screen outside the restored window.
    InvalidateRect(nullptr, nullptr, TRUE);
    shell.fullscreenSwitching = 0;
  }
  ShowFullscreenCheck(shell);
}
