#include "app/program.h"

#include "app/main_window.h"
#include "app/redraw.h"
#include "app/remembered_settings_win.h"
#include "app/startup.h"

void ConnectDialogHost(Application& app) {
  DialogHost& host = app.dialogHost;
  host.dialogUnitX = app.shell.dialogUnitX;
  host.dialogUnitY = app.shell.dialogUnitY;
  host.requestRedraw = [&app](Redraw reason) { RequestRedraw(app, reason); };
  host.renderFrame = [&app] {
    FrameRequest request;
    request.reuseRaster = request.reuseRotation = request.presentOnly = true;
    RenderToWindow(app, request);
  };
  host.paneBrushChanged = [&app](int grey) { SetPaneBrush(app, grey); };
  host.setStatusText = [&app](const char* text) { SetStatusText(app, text); };
  host.modelessClosed = [&app](HWND dialog) {
    if (app.shell.modelessDialog == dialog) app.shell.modelessDialog = nullptr;
  };
}

int RunProgram(HINSTANCE instance) {
  // Read first: Shift is held while the program is being started, not once its window is up.
  const bool useDefaults = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
  InstallOutOfMemoryHandler();
  // The records live until the process ends; nothing is freed explicitly.
  auto* app = new Application;
  StartProgram(*app, instance);
  ConnectDialogHost(*app);
  if (!useDefaults) LoadRememberedSettings(*app);
  return RunMessageLoop(*app, SaveRememberedSettings);
}
