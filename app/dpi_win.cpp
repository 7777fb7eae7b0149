#include "app/dpi_win.h"

UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

namespace {

// The status bar keeps the font it was created with; give it the system's status font at `dpi`.
// SystemParametersInfo describes the fonts at the system DPI.
void ScaleStatusFont(ShellState& shell, UINT dpi) {
  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
  LOGFONTA font = metrics.lfStatusFont;
  font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
  HFONT created = CreateFontIndirectA(&font);
  if (!created) return;
  SendMessageA(shell.statusBar, WM_SETFONT, reinterpret_cast<WPARAM>(created), TRUE);
  // The bar no longer uses the old font once it has the new one.
  if (shell.statusFont) DeleteObject(shell.statusFont);
  shell.statusFont = created;
}

}  // namespace

UINT WindowDpi(HWND window) {
  using GetDpiForWindowProc = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowProc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow && window) {
    if (const UINT dpi = getDpiForWindow(window)) return dpi;
  }
  return SystemDpi();
}

void ApplyDpiChange(Application& app, UINT dpi, const RECT& suggested) {
  ShellState& shell = app.shell;
  if (dpi == 0 || shell.dpi == 0) return;
  const float scale = static_cast<float>(dpi) / static_cast<float>(shell.dpi);
  shell.dpi = dpi;
  shell.dialogUnitX *= scale;
  shell.dialogUnitY *= scale;
  app.dialogHost.dialogUnitX = shell.dialogUnitX;
  app.dialogHost.dialogUnitY = shell.dialogUnitY;

  ScaleStatusFont(shell, dpi);
  // A status bar sizes itself on WM_SIZE; its new height decides the pane's.
  SendMessageA(shell.statusBar, WM_SIZE, 0, 0);
  RECT bar;
  GetWindowRect(shell.statusBar, &bar);
  shell.statusBarHeight = bar.bottom - bar.top;

  if (!shell.fullscreenActive) {
    SetWindowPos(shell.mainWindow, nullptr, suggested.left, suggested.top,
                 suggested.right - suggested.left, suggested.bottom - suggested.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Lay out again even when the size stayed: the status bar's height may not have.
  RECT client;
  GetClientRect(shell.mainWindow, &client);
  SendMessageA(shell.mainWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
}
