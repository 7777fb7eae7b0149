// The program on a screen of 144 dots per inch (150 %): this test runs in a Wine prefix whose
// LogPixels is 144. The program is DPI aware, so it sees the real DPI and renders the picture at
// the pane's real pixels; dialogs grow with their font; WM_DPICHANGED moves the window to the
// suggested rectangle and the next frame fills the new pane.
#include <cmath>
#include <string>
#include <vector>

#include "app/dpi_win.h"
#include "tests/app/shell_fixture.h"

namespace {

constexpr int kTestDpi = 144;

// Every child control of `dialog` lies inside its client area.
void ExpectControlsInside(HWND dialog, const char* caption) {
  RECT client;
  GetClientRect(dialog, &client);
  MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
  int controls = 0;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT rect;
    GetWindowRect(child, &rect);
    char name[64] = {};
    GetClassNameA(child, name, sizeof name);
    EXPECT_TRUE(rect.left >= client.left && rect.top >= client.top &&
                rect.right <= client.right && rect.bottom <= client.bottom)
        << caption << ": " << name << " " << GetDlgCtrlID(child) << " at " << rect.left << ","
        << rect.top << "-" << rect.right << "," << rect.bottom << " outside " << client.left
        << "," << client.top << "-" << client.right << "," << client.bottom;
    ++controls;
  }
  EXPECT_GT(controls, 0) << caption;
}

// The pane as the screen shows it against the picture the program rendered (the clipboard copy
// of the same frame): same size, and the same pixels up to rounding.
void ExpectPaneShowsThePicture(Application& app, const ReadBack& shown) {
  ASSERT_TRUE(OpenClipboard(app.shell.mainWindow));
  HANDLE data = GetClipboardData(CF_DIB);
  ASSERT_NE(data, nullptr);
  const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(data));
  EXPECT_EQ(header->biWidth, shown.width);
  EXPECT_EQ(header->biHeight, shown.height);
  const int width = std::min<int>(header->biWidth, shown.width);
  const int height = std::min<int>(header->biHeight, shown.height);
  const auto* bytes = reinterpret_cast<const uint8_t*>(header + 1);
  const int rowBytes = ((header->biWidth * 24 + 31) / 32) * 4;
  int differing = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bytes + static_cast<size_t>(header->biHeight - 1 - y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      const uint32_t copy = row[3 * x + 2] << 16 | row[3 * x + 1] << 8 | row[3 * x];
      if (!Near(shown.At(x, y), copy, 8)) ++differing;
    }
  }
  GlobalUnlock(data);
  CloseClipboard();
  EXPECT_LT(differing, width * height / 100) << "of " << width * height;
}

// The thread's DPI awareness (DPI_AWARENESS: 0 unaware, 1 system, 2 per monitor), or -1 on a
// system without the calls.
int ThreadDpiAwareness() {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  using GetContext = HANDLE(WINAPI*)();
  using GetAwareness = int(WINAPI*)(HANDLE);
  const auto getContext = reinterpret_cast<GetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  const auto getAwareness = reinterpret_cast<GetAwareness>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  if (!getContext || !getAwareness) return -1;
  return getAwareness(getContext());
}

class HighDpiTest : public ShellTest {};

TEST_F(HighDpiTest, TheProgramSeesTheRealDpiAndDrawsAtThePanesPixels) {
  // Windows makes a program without the manifest's awareness unaware here (Wine 8 reports every
  // program as per-monitor aware; there the manifest test reads the setting itself).
  EXPECT_EQ(ThreadDpiAwareness(), 2) << "the manifest asks for per-monitor awareness";
  ASSERT_EQ(SystemDpi(), static_cast<UINT>(kTestDpi)) << "the prefix is not at 144 DPI";
  EXPECT_EQ(app().shell.dpi, static_cast<UINT>(kTestDpi));
  // Dialog units come from the system font at 144 DPI: half as large again as at 96.
  EXPECT_GE(app().shell.dialogUnitX, 1.5f * 1.5f);

  Calc(3);
  PumpMessages();
  HWND pane = app().shell.viewPane;
  RECT client;
  GetClientRect(pane, &client);
  EXPECT_EQ(app().frame.imageWidth, client.right);
  EXPECT_EQ(app().frame.imageHeight, client.bottom);
  Command(CMD_COPY);
  ExpectPaneShowsThePicture(app(), ReadWindow(pane));
}

TEST_F(HighDpiTest, DialogsKeepTheirControlsInsideTheirFrames) {
  for (int command : {CMD_COLOUR_OPTIONS, CMD_LIGHT, CMD_BACKGROUND}) {
    Command(command);
    HWND dialog = app().shell.modelessDialog;
    ASSERT_NE(dialog, nullptr) << command;
    char caption[64] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    ExpectControlsInside(dialog, caption);
    DestroyWindow(dialog);
    PumpMessages();
  }
  struct Modal {
    int command;
    const char* caption;
  };
  const Modal modals[] = {{CMD_CALC, "Stopping Criterium"},
                          {CMD_ABOUT, "About"},
                          {CMD_REMOVE_ABOVE_Z, "Remove all > z"},
                          {CMD_REMOVE_OUTSIDE_R, "Remove all > R"}};
  for (const Modal& modal : modals) {
    bool seen = false;
    WhenWindowAppears(modal.caption, [&seen, &modal](HWND dialog) {
      seen = true;
      ExpectControlsInside(dialog, modal.caption);
      PressButton(dialog, modal.command == CMD_ABOUT ? IDOK : IDCANCEL);
    });
    Command(modal.command);
    EXPECT_TRUE(seen) << modal.caption;
  }
}

TEST_F(HighDpiTest, DpiChangeTakesTheSuggestedRectangleAndTheNextFrameFillsThePane) {
  Calc(2);
  PumpMessages();
  const float unitX = app().shell.dialogUnitX;
  RECT barBefore;
  GetWindowRect(app().shell.statusBar, &barBefore);

  RECT suggested = {20, 10, 20 + 900, 10 + 720};
  SendMessage(app().shell.mainWindow, kDpiChangedMessage, MAKEWPARAM(192, 192),
              reinterpret_cast<LPARAM>(&suggested));
  PumpMessages();

  RECT window;
  GetWindowRect(app().shell.mainWindow, &window);
  EXPECT_EQ(window.left, suggested.left);
  EXPECT_EQ(window.top, suggested.top);
  EXPECT_EQ(window.right, suggested.right);
  EXPECT_EQ(window.bottom, suggested.bottom);
  EXPECT_EQ(app().shell.dpi, 192u);
  EXPECT_FLOAT_EQ(app().shell.dialogUnitX, unitX * 192 / kTestDpi);
  EXPECT_FLOAT_EQ(app().dialogHost.dialogUnitX, app().shell.dialogUnitX);

  // The status bar grew with its font and still closes the window's bottom, the pane above it.
  RECT bar, main, paneRect;
  GetWindowRect(app().shell.statusBar, &bar);
  GetClientRect(app().shell.mainWindow, &main);
  MapWindowPoints(app().shell.mainWindow, nullptr, reinterpret_cast<POINT*>(&main), 2);
  GetWindowRect(app().shell.viewPane, &paneRect);
  EXPECT_GT(bar.bottom - bar.top, barBefore.bottom - barBefore.top);
  EXPECT_EQ(bar.bottom, main.bottom);
  EXPECT_EQ(paneRect.bottom, bar.top);

  HWND pane = app().shell.viewPane;
  RECT client;
  GetClientRect(pane, &client);
  EXPECT_EQ(app().frame.imageWidth, client.right);
  EXPECT_EQ(app().frame.imageHeight, client.bottom);
  Command(CMD_COPY);
  ExpectPaneShowsThePicture(app(), ReadWindow(pane));
}

}  // namespace
