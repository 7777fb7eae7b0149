// Fullscreen mode and the clipboard copy.
#include <cstring>

#include "app/clipboard.h"
#include "tests/app/shell_fixture.h"

namespace {

using FullscreenTest = ShellTest;
using ClipboardTest = ShellTest;

// Screen coordinates of the whole window, frame included, so a move shows up as well as a change
// of size.
RECT WindowRect(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return r;
}

TEST_F(FullscreenTest, F11TwiceRestoresWindowStatusBarAndGeometry) {
  Calc(1);
  HWND main = app().shell.mainWindow;
  const RECT before = WindowRect(main);
  const int width = app().frame.imageWidth, height = app().frame.imageHeight;
  const int pitch = app().present.blitWidth;

  Key(WM_KEYDOWN, VK_F11);
  EXPECT_EQ(app().shell.fullscreenActive, 1);
  EXPECT_TRUE(Checked(CMD_FULLSCREEN));
  EXPECT_FALSE(IsWindowVisible(app().shell.statusBar));
  const RECT full = WindowRect(main);
  EXPECT_EQ(full.left, 0);
  EXPECT_EQ(full.top, 0);
  EXPECT_EQ(app().frame.imageWidth, app().metrics.screenWidth);
  EXPECT_EQ(app().frame.imageHeight, app().metrics.screenHeight);

  Key(WM_KEYDOWN, VK_F11);
  EXPECT_EQ(app().shell.fullscreenActive, 0);
  EXPECT_FALSE(Checked(CMD_FULLSCREEN));
  EXPECT_TRUE(IsWindowVisible(app().shell.statusBar));
  const RECT after = WindowRect(main);
  // RECT is four LONGs without padding, so comparing the bytes compares left, top, right and
  // bottom at once.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(app().frame.imageWidth, width);
  EXPECT_EQ(app().frame.imageHeight, height);
  EXPECT_EQ(app().present.blitWidth, pitch);
}

TEST_F(FullscreenTest, EscapeLeavesFullscreenWithoutAsking) {
  bool asked = false;
  // Set before the first Escape so that a question asked too early would be answered and noted in
  // `asked`. The same handler then serves the second Escape, where No keeps the program running.
  WhenWindowAppears("Escape pressed", [&asked](HWND box) {
    asked = true;
    PressButton(box, IDNO);
  });
  Command(CMD_FULLSCREEN);
  ASSERT_EQ(app().shell.fullscreenActive, 1);
  Key(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_EQ(app().shell.fullscreenActive, 0);
  EXPECT_FALSE(asked);
  MSG quit;
  // Leaving fullscreen must not also quit. The filter looks at WM_QUIT alone, and a posted one
  // would be taken off the queue here.
  EXPECT_FALSE(PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  // Leave the answer ready for nobody: the next Escape asks.
  Key(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_TRUE(asked);
}

// In fullscreen the menu is still reachable (Alt, or a click where the menu bar is): choosing
// "Fullscreen" there must leave alone what leaving fullscreen restores.
TEST_F(FullscreenTest, ChoosingFullscreenInFullscreenKeepsWhatLeavingRestores) {
  Calc(1);
  HWND main = app().shell.mainWindow;
  const RECT before = WindowRect(main);
  const int width = app().frame.imageWidth, height = app().frame.imageHeight;
  const int pitch = app().present.blitWidth;
  // Both ways in are tried in one window against the geometry taken before the first, so anything
  // the first round fails to restore also shows in the second.
  for (bool enterByKey : {true, false}) {
    if (enterByKey) {
      Key(WM_KEYDOWN, VK_F11);
    } else {
      Command(CMD_FULLSCREEN);
    }
    ASSERT_EQ(app().shell.fullscreenActive, 1);
    // Unlike F11, the command does not toggle. Were entering to run again here, it could save the
    // fullscreen rectangle and the hidden status bar as the state to return to, and the F11 below
    // would restore those.
    Command(CMD_FULLSCREEN);
    EXPECT_EQ(app().shell.fullscreenActive, 1);
    EXPECT_TRUE(Checked(CMD_FULLSCREEN));
    EXPECT_FALSE(IsWindowVisible(app().shell.statusBar));

    Key(WM_KEYDOWN, VK_F11);
    EXPECT_EQ(app().shell.fullscreenActive, 0);
    EXPECT_FALSE(Checked(CMD_FULLSCREEN));
    EXPECT_TRUE(IsWindowVisible(app().shell.statusBar)) << enterByKey;
    const RECT after = WindowRect(main);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << enterByKey;
    EXPECT_EQ(app().frame.imageWidth, width);
    EXPECT_EQ(app().frame.imageHeight, height);
    EXPECT_EQ(app().present.blitWidth, pitch);
  }
}

TEST_F(FullscreenTest, BeforeAnyCalcTheScreenGetsTheEmptyPaneAndThePaneKeepsItsSize) {
  Command(CMD_FULLSCREEN);
  // The pane only follows the main window's client area; it is not stretched over the screen
  // as it is once a packing exists.
  RECT paneNow, client;
  GetClientRect(app().shell.viewPane, &paneNow);
  GetClientRect(app().shell.mainWindow, &client);
  // Client rectangles start at 0,0, so right and bottom are width and height. The pane leaves out
  // the status bar's height even in fullscreen, while the frame already has the screen's size.
  EXPECT_EQ(paneNow.right, client.right);
  EXPECT_EQ(paneNow.bottom, client.bottom - app().shell.statusBarHeight);
  EXPECT_EQ(app().frame.imageWidth, app().metrics.screenWidth);
  // A fullscreen frame goes to the whole screen.
  SendMessage(app().shell.mainWindow, WM_COMMAND, CMD_STEREO_OFF, 0);
  // Reading the desktop window instead of the pane lets the checks reach pixels that the pane does
  // not cover.
  const ReadBack screen = ReadWindow(GetDesktopWindow());
  // Palette screens are left out: their empty pane shows a system palette entry, not the workspace
  // colour.
  if (app().display.displayBits >= 16) {
    const uint32_t workspace = Rgb(app().shell.workspaceColour);
    EXPECT_TRUE(Near(screen.At(screen.width - 2, screen.height - 2), workspace, 8));
    EXPECT_TRUE(Near(screen.At(screen.width / 2, screen.height / 2), workspace, 8));
  }
  Key(WM_KEYDOWN, VK_F11);
  EXPECT_EQ(app().shell.fullscreenActive, 0);
}

// Returns a copy because the clipboard keeps ownership of the handle, which must not be used after
// CloseClipboard. The result is empty when the clipboard cannot be opened or holds no DIB.
std::vector<uint8_t> ClipboardDib(HWND owner) {
  std::vector<uint8_t> bytes;
  if (!OpenClipboard(owner)) return bytes;
  if (HANDLE data = GetClipboardData(CF_DIB)) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(data));
    // GlobalSize may exceed the size asked for at allocation, so callers check for at least the
    // expected number of bytes, not for equality.
    bytes.assign(p, p + GlobalSize(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return bytes;
}

TEST_F(ClipboardTest, CopyGivesA24BitBottomUpDibOfThePicture) {
  // An odd width makes the row padding matter: 353 pixels take 1059 bytes, rounded up to 1060.
  SetPaneWidth(app(), 353);
  PumpMessages();
  ASSERT_EQ(app().frame.imageWidth, 353);
  Calc(2);
  PumpMessages();
  Command(CMD_COPY);
  const std::vector<uint8_t> dib = ClipboardDib(app().shell.mainWindow);
  ASSERT_GE(dib.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib.data(), sizeof header);
  const int height = app().frame.imageHeight;
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 353);
  // A positive height is what marks a DIB as bottom-up; a top-down one has a negative height.
  EXPECT_EQ(header.biHeight, height);
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(header.biSizeImage, 1060u * static_cast<DWORD>(height));
  EXPECT_EQ(header.biXPelsPerMeter, 0);
  EXPECT_EQ(header.biClrUsed, 0u);
  // The 40 header bytes are followed directly by the pixels, as a 24-bit DIB with biClrUsed 0 has
  // no colour table.
  ASSERT_GE(dib.size(), 40u + 1060u * static_cast<size_t>(height));

  // On a true-colour screen the clipboard holds exactly what the pane shows.
  if (app().display.displayBits == 32 || app().display.displayBits == 24) {
    const ReadBack shown = ReadWindow(app().shell.viewPane);
    int mismatches = 0;
    for (int i = 0; i < height; ++i) {
      // Row 0 in memory is the lowest of the picture, so row i is compared with the pane's line
      // height - 1 - i.
      const uint8_t* row = dib.data() + 40 + static_cast<size_t>(i) * 1060;
      for (int j = 0; j < 353; ++j) {
        // A DIB stores blue, green, red; the shifts put them together as 0xRRGGBB, the order in
        // which the pane's pixels are read back.
        const uint32_t pixel = (row[3 * j + 2] << 16) | (row[3 * j + 1] << 8) | row[3 * j];
        mismatches += pixel != shown.At(j, height - 1 - i);
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(ClipboardTest, SideBySideStereoCopiesBothViews) {
  SetPaneWidth(app(), 353);
  PumpMessages();
  Calc(1);
  Command(CMD_STEREO_PARALLEL);
  Command(CMD_COPY);
  const std::vector<uint8_t> dib = ClipboardDib(app().shell.mainWindow);
  ASSERT_GE(dib.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib.data(), sizeof header);
  // Each view gets 353 / 2 = 176 columns, so the copy is 352 wide and the odd column is dropped.
  // Its rows of 1056 bytes need no padding.
  EXPECT_EQ(header.biWidth, 2 * (353 / 2));
  EXPECT_EQ(static_cast<int>(header.biSizeImage), DibRowBytes(352) * app().frame.imageHeight);
}

TEST(ClipboardRows, PadToFourBytes) {
  struct Case {
    int width, bytes;
  };
  // The cases cover each remainder of 3 * width by 4 except 2: 1059 and 15 need one more byte, 3
  // becomes 4, while 1056 and 12 stay as they are.
  for (const Case c : {Case{353, 1060}, Case{352, 1056}, Case{1, 4}, Case{4, 12}, Case{5, 16}}) {
    EXPECT_EQ(DibRowBytes(c.width), c.bytes) << c.width;
  }
}

}  // namespace

namespace {

TEST_F(ClipboardTest, CopyWithoutAPictureLeavesTheClipboardAlone) {
  // Emptied first, since an earlier test may have left a picture there that would look like the
  // result of this copy. EmptyClipboard works only while the clipboard is open.
  ASSERT_TRUE(OpenClipboard(app().shell.mainWindow));
  EmptyClipboard();
  CloseClipboard();
  Command(CMD_COPY);
  EXPECT_TRUE(ClipboardDib(app().shell.mainWindow).empty());
}

}  // namespace
