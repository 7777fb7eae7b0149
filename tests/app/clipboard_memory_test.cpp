// The clipboard copy when memory is short: without its block it says "Out of memory." and the
// program goes on; and it needs no picture-sized memory beside that block.
#include <cstring>
#include <string>
#include <vector>

#include "app/clipboard.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/failing_new.h"

namespace {

// Message boxes of this thread captioned "Sferion" (the main window shares the caption, not
// the dialog class): each is answered with OK and its text kept.
std::vector<std::string> boxTexts;

BOOL CALLBACK AnswerIfSferionBox(HWND window, LPARAM) {
  char className[16] = {}, caption[16] = {};
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, caption, sizeof caption);
  if (std::strcmp(className, "#32770") != 0 || std::strcmp(caption, "Sferion") != 0) return TRUE;
  char text[256] = {};
  GetDlgItemTextA(window, 0xFFFF, text, sizeof text);  // a message box's text control
  boxTexts.emplace_back(text);
  PostMessage(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return FALSE;
}

void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), AnswerIfSferionBox, 0);
}

class ClipboardMemoryTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    boxTexts.clear();
    timer_ = SetTimer(nullptr, 0, 10, AnswerBoxes);
    Calc(1);
    PumpMessages();
    EmptyTheClipboard();
  }
  void TearDown() override {
    failing_new::Reset();
    KillTimer(nullptr, timer_);
    ShellTest::TearDown();
  }

  void EmptyTheClipboard() {
    ASSERT_TRUE(OpenClipboard(app().shell.mainWindow));
    EmptyClipboard();
    CloseClipboard();
  }

  std::vector<uint8_t> ClipboardDib() {
    std::vector<uint8_t> bytes;
    if (!OpenClipboard(app().shell.mainWindow)) return bytes;
    if (HANDLE data = GetClipboardData(CF_DIB)) {
      const auto* p = static_cast<const uint8_t*>(GlobalLock(data));
      bytes.assign(p, p + GlobalSize(data));
      GlobalUnlock(data);
    }
    CloseClipboard();
    return bytes;
  }

  // Bytes of the picture as 24-bit pixels.
  size_t PictureBytes() {
    return static_cast<size_t>(app().frame.imageWidth) * app().frame.imageHeight * 3;
  }

 private:
  UINT_PTR timer_ = 0;
};

HGLOBAL NoBlock(SIZE_T) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

TEST_F(ClipboardMemoryTest, WithoutItsBlockTheCopySaysOutOfMemoryAndTheProgramGoesOn) {
  CopyToClipboard(app(), NoBlock);
  ASSERT_EQ(boxTexts.size(), 1u);
  EXPECT_EQ(boxTexts[0], "Out of memory.");
  EXPECT_TRUE(ClipboardDib().empty());

  // The window still works, and so does the next copy.
  Command(CMD_COPY);
  EXPECT_EQ(boxTexts.size(), 1u);
  const std::vector<uint8_t> dib = ClipboardDib();
  EXPECT_EQ(dib.size(), 40 + static_cast<size_t>(DibRowBytes(app().frame.imageWidth)) *
                                 app().frame.imageHeight);
}

TEST_F(ClipboardMemoryTest, TheCopyNeedsNoPictureSizedMemoryBesideItsBlock) {
  Command(CMD_COPY);
  const std::vector<uint8_t> plenty = ClipboardDib();
  ASSERT_FALSE(plenty.empty());
  EmptyTheClipboard();

  // No block of a quarter of the picture is to be had from the C++ heap.
  failing_new::Reset();
  failing_new::largestGranted = PictureBytes() / 4;
  Command(CMD_COPY);
  failing_new::Reset();
  EXPECT_TRUE(boxTexts.empty());
  EXPECT_TRUE(ClipboardDib() == plenty);
}

}  // namespace
