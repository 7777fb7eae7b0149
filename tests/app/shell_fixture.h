#pragma once
// Drives the real main window the way a user would: menu commands, keys and mouse messages,
// and modal dialogs answered by a timer that finds them once they are up. Each test starts the
// program anew (classes registered, window created, start-up settings applied) and tears it
// down again, all on the test's thread.

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/program.h"
#include "app/resource_ids.h"
#include "app/shell_state.h"
#include "app/startup.h"

// The visible top-level window of this thread with this caption; other programs' windows on
// the same screen (tests running side by side) are never taken.
struct WindowSearch {
  const char* caption;
  HWND found;
};

inline BOOL CALLBACK MatchCaption(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  char text[128] = {};
  GetWindowTextA(window, text, sizeof text);
  if (IsWindowVisible(window) && std::string(text) == search->caption) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

inline HWND FindThreadWindow(const char* caption) {
  WindowSearch search{caption, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), MatchCaption, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct PendingWindowAction {
  std::string caption;
  std::function<void(HWND)> action;
};

inline std::vector<std::unique_ptr<PendingWindowAction>> pendingWindowActions;
inline UINT_PTR windowActionTimer = 0;

inline void CALLBACK RunPendingWindowActions(HWND, UINT, UINT_PTR, DWORD) {
  auto& pending = pendingWindowActions;
  for (size_t i = 0; i < pending.size(); ++i) {
    HWND window = FindThreadWindow(pending[i]->caption.c_str());
    if (!window) continue;
    std::unique_ptr<PendingWindowAction> found = std::move(pending[i]);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    if (pending.empty()) {
      KillTimer(nullptr, windowActionTimer);
      windowActionTimer = 0;
    }
    found->action(window);
    return;
  }
}

// Runs `action` on the first visible top-level window of this thread with this caption as
// soon as it exists. The timer fires inside whatever modal loop is running, so the action may
// end that loop.
inline void WhenWindowAppears(const char* caption, std::function<void(HWND)> action) {
  pendingWindowActions.push_back(
      std::make_unique<PendingWindowAction>(PendingWindowAction{caption, std::move(action)}));
  if (!windowActionTimer) windowActionTimer = SetTimer(nullptr, 0, 10, RunPendingWindowActions);
}

// Presses a dialog's button the way a click does.
inline void PressButton(HWND dialog, int id) {
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
              reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

inline std::string ControlText(HWND dialog, int id) {
  char text[256] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// Dispatches everything queued for this thread.
inline void PumpMessages() {
  MSG message;
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
}

// What the window shows: its client area read back as 0x00RRGGBB pixels, top row first.
struct ReadBack {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline ReadBack ReadWindow(HWND window) {
  ReadBack image;
  RECT client;
  GetClientRect(window, &client);
  image.width = client.right;
  image.height = client.bottom;
  if (image.width <= 0 || image.height <= 0) return image;
  HDC dc = GetDC(window);
  HDC memory = CreateCompatibleDC(dc);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, section);
  BitBlt(memory, 0, 0, image.width, image.height, dc, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* source = static_cast<const uint32_t*>(bits);
  image.pixels.assign(source, source + static_cast<size_t>(image.width) * image.height);
  for (uint32_t& p : image.pixels) p &= 0xFFFFFF;
  SelectObject(memory, previous);
  DeleteObject(section);
  DeleteDC(memory);
  ReleaseDC(window, dc);
  return image;
}

// 0x00RRGGBB of a GDI colour.
inline uint32_t Rgb(COLORREF colour) {
  return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

// Whether two 0x00RRGGBB colours differ by at most `tolerance` in every channel.
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Makes the main window's pane `width` pixels wide, its height unchanged.
inline void SetPaneWidth(Application& app, int width) {
  RECT window, client;
  GetWindowRect(app.shell.mainWindow, &window);
  GetClientRect(app.shell.mainWindow, &client);
  SetWindowPos(app.shell.mainWindow, nullptr, 0, 0,
               width + (window.right - window.left) - client.right, window.bottom - window.top,
               SWP_NOMOVE | SWP_NOZORDER);
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<Application>();
    StartProgram(*app_, GetModuleHandle(nullptr));
    ConnectDialogHost(*app_);
    app_->shell.afterCalcPause = 0;
    PumpMessages();
    // Every text the status bar is given, in order.
    statusTexts.clear();
    current = this;
    originalStatusProc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(
        app_->shell.statusBar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordStatus)));
  }

  void TearDown() override {
    // An action still waiting for its window must not act on the next test's windows.
    pendingWindowActions.clear();
    if (windowActionTimer) KillTimer(nullptr, windowActionTimer);
    windowActionTimer = 0;
    DestroyWindow(app_->shell.mainWindow);
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    UnregisterWindowClasses(GetModuleHandle(nullptr));
    current = nullptr;
  }

  Application& app() { return *app_; }
  void Command(int id) { SendMessage(app_->shell.mainWindow, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  void Key(UINT message, WPARAM key) { SendMessage(app_->shell.mainWindow, message, key, 0); }
  void Mouse(UINT message, int x, int y, WPARAM buttons = 0) {
    SendMessage(app_->shell.viewPane, message, buttons, MAKELPARAM(x, y));
  }

  bool Checked(int id) {
    return (GetMenuState(GetMenu(app_->shell.mainWindow), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
  }

  std::string StatusText() {
    char text[256] = {};
    SendMessageA(app_->shell.statusBar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
    return text;
  }

  // File > Calc... with the dialog set to `generations` generations, then OK.
  void Calc(int generations) {
    WhenWindowAppears("Stopping Criterium", [generations](HWND dialog) {
      PressButton(dialog, IDC_ITERATION_CHECK);
      HWND bar = GetDlgItem(dialog, IDC_ITERATION_BAR);
      SendMessage(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, generations),
                  reinterpret_cast<LPARAM>(bar));
      PressButton(dialog, IDOK);
    });
    Command(CMD_CALC);
  }

  std::vector<std::string> statusTexts;

 private:
  static LRESULT CALLBACK RecordStatus(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (current && message == SB_SETTEXTA && LOWORD(wParam) == 0) {
      current->statusTexts.emplace_back(lParam ? reinterpret_cast<const char*>(lParam) : "");
    }
    return CallWindowProc(originalStatusProc, window, message, wParam, lParam);
  }

  static inline ShellTest* current = nullptr;
  static inline WNDPROC originalStatusProc = nullptr;
  std::unique_ptr<Application> app_;
};
