// The picture on real screen formats: run once per screen depth (24, 16, 15 and 8 bits) by
// scripts/run-wine-tests, which tells the depth in SFERION_SCREEN_DEPTH. Checks the detected
// format (answering the 15-bit question where it comes), that the empty pane shows the
// workspace colour and that a computed packing reaches the window.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "tests/app/shell_fixture.h"

namespace {

int ScreenDepth() {
  const char* depth = std::getenv("SFERION_SCREEN_DEPTH");
  return depth ? std::atoi(depth) : 0;
}

class DisplayTest : public ShellTest {
 protected:
  void SetUp() override {
    // Wine's device bitmaps take 5-5-5 pixels on 15- and 16-bit X screens alike, and say so:
    // the right answer is Yes on both. (No would keep 5-6-5, and the colours would be off,
    // which the comparison with the clipboard below catches.)
    WhenWindowAppears("Display with 15 bits detected", [this](HWND box) {
      asked = true;
      PressButton(box, IDYES);
    });
    ShellTest::SetUp();
  }
  bool asked = false;
};

TEST_F(DisplayTest, FormatPaneAndPicture) {
  const int depth = ScreenDepth();
  const DisplayFormat& format = app().display;
  switch (depth) {
    case 24: EXPECT_TRUE(format.displayBits == 32 || format.displayBits == 24); break;
    case 16:
    case 15: EXPECT_EQ(format.displayBits, 16); break;
    case 8: EXPECT_EQ(format.displayBits, 8); break;
    default: break;
  }
  std::printf("screen depth %d: displayBits %d, display565 %d, 15-bit question %s\n", depth,
              format.displayBits, format.display565, asked ? "asked" : "not asked");
  // Only a 16-bit screen whose bitmaps are not 5-6-5 asks; Yes makes it 5-5-5.
  if (asked) EXPECT_EQ(format.display565, 0);
  if (format.displayBits != 16) EXPECT_FALSE(asked);
  if (format.displayBits <= 8) EXPECT_EQ(app().shell.accelMouse, 0);

  PumpMessages();
  HWND pane = app().shell.viewPane;
  const ReadBack empty = ReadWindow(pane);
  ASSERT_GT(empty.width, 0);
  const uint32_t first = empty.At(0, 0);
  int uniform = 0;
  for (uint32_t p : empty.pixels) uniform += p == first;
  EXPECT_EQ(uniform, empty.width * empty.height);
  if (format.displayBits >= 16) {
    EXPECT_TRUE(Near(first, Rgb(app().shell.workspaceColour), 8)) << std::hex << first;
  } else if (format.displayBits == 8) {
    // A palette screen shows the empty pane in the system palette's entry 7.
    PALETTEENTRY entry = {};
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetSystemPaletteEntries(screen, 7, 1, &entry), 1u);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(first, static_cast<uint32_t>(entry.peRed << 16 | entry.peGreen << 8 | entry.peBlue))
        << std::hex << first;
  }

  Calc(3);
  PumpMessages();
  const ReadBack picture = ReadWindow(pane);
  std::set<uint32_t> colours(picture.pixels.begin(), picture.pixels.end());
  EXPECT_GT(colours.size(), 16u) << "depth " << depth;
  // The packing sits in the middle of the pane, the background at its corner.
  const uint32_t centre = picture.At(picture.width / 2, picture.height / 2);
  const uint32_t corner = picture.At(2, 2);
  EXPECT_NE(centre, corner);
  EXPECT_NE(centre, first);
  // The clipboard copy: on a 16-bit screen it is recomputed without the screen's dithering,
  // with all 8 bits of every channel, where the screen shows at most 32 reds.
  Command(CMD_COPY);
  std::set<int> clipboardReds, screenReds;
  double difference = 0;
  ASSERT_TRUE(OpenClipboard(app().shell.mainWindow));
  if (HANDLE data = GetClipboardData(CF_DIB)) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(data));
    EXPECT_EQ(header->biWidth, app().frame.imageWidth);
    EXPECT_EQ(header->biHeight, app().frame.imageHeight);
    const auto* bytes = reinterpret_cast<const uint8_t*>(header + 1);
    for (DWORD i = 0; i + 2 < header->biSizeImage; i += 3) clipboardReds.insert(bytes[i + 2]);
    // The screen shows the clipboard's colours up to the dithering of its format.
    const int width = header->biWidth, height = header->biHeight;
    const int rowBytes = ((width * 24 + 31) / 32) * 4;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = bytes + static_cast<size_t>(height - 1 - y) * rowBytes;
      for (int x = 0; x < width; ++x) {
        const uint32_t shown = picture.At(x, y);
        difference += std::abs(static_cast<int>(shown >> 16) - row[3 * x + 2]) +
                      std::abs(static_cast<int>((shown >> 8) & 255) - row[3 * x + 1]) +
                      std::abs(static_cast<int>(shown & 255) - row[3 * x]);
      }
    }
    difference /= 3.0 * width * height;
    GlobalUnlock(data);
  } else {
    ADD_FAILURE() << "no CF_DIB on the clipboard";
  }
  CloseClipboard();
  for (uint32_t p : picture.pixels) screenReds.insert(static_cast<int>(p >> 16));
  if (format.displayBits == 16) {
    EXPECT_LE(screenReds.size(), 32u);
    EXPECT_GT(clipboardReds.size(), 32u);
  }
  std::printf("mean difference between screen and clipboard: %.2f per channel\n", difference);
  if (format.displayBits >= 16) EXPECT_LT(difference, 6.0);

  // A drag frame at half resolution reaches the window too.
  app().shell.accelMouse = 8;
  Mouse(WM_LBUTTONDOWN, 100, 100, MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, 140, 100, MK_LBUTTON);
  const ReadBack preview = ReadWindow(pane);
  std::set<uint32_t> previewColours(preview.pixels.begin(), preview.pixels.end());
  EXPECT_GT(previewColours.size(), 16u);
  Mouse(WM_LBUTTONUP, 140, 100);
}

}  // namespace

namespace {

// Cancel, like No, keeps 5-6-5.
class CancelledQuestionTest : public ShellTest {
 protected:
  void SetUp() override {
    WhenWindowAppears("Display with 15 bits detected", [this](HWND box) {
      asked = true;
      PressButton(box, IDCANCEL);
    });
    ShellTest::SetUp();
  }
  bool asked = false;
};

TEST_F(CancelledQuestionTest, KeepsSixBitsOfGreen) {
  if (app().display.displayBits != 16) {
    EXPECT_FALSE(asked);
    return;
  }
  EXPECT_TRUE(asked) << "Wine reports 5-5-5 bitmaps on 15- and 16-bit screens";
  EXPECT_EQ(app().display.display565, 1);
}

}  // namespace
