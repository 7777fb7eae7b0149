/*
 * Answers the two modal remove dialogs from a timer and checks the threshold they leave behind.
 * The answer has to be arranged before the dialog is shown, because showing it blocks until a
 * button ends its modal loop.
 */
#include <gtest/gtest.h>

#include "tests/app/dialogs_fixture.h"

namespace {

class RemoveDialog : public DialogTest {
 protected:
  // Opens a remove dialog, records the field's text, types `text` (unless null) and presses
  // `button`.
  bool Answer(bool aboveZ, const char* text, int button) {
    const char* caption = aboveZ ? "Remove all > z" : "Remove all > R";
    // Runs inside the Show call below, so `text` is still valid when it is used.
    WhenWindowAppears(caption, [this, text, button](HWND dialog) {
      shown = Text(dialog, IDC_REMOVE_THRESHOLD);
      if (text != nullptr) {
        SetDlgItemTextA(dialog, IDC_REMOVE_THRESHOLD, text);
        // Sent by hand, so the dialog hears of the new text without relying on the edit control to
        // announce it.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_REMOVE_THRESHOLD, EN_CHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_REMOVE_THRESHOLD)));
      }
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
    });
    return aboveZ ? ShowRemoveZDialog(owner(), threshold) : ShowRemoveRDialog(owner(), threshold);
  }

  float threshold = 0.0f;
  std::string shown;
};

TEST_F(RemoveDialog, BothDialogsShareTheThreshold) {
  // Cancel returns false and discards the typed 0.7.
  EXPECT_FALSE(Answer(true, "0.7", IDCANCEL));
  EXPECT_EQ(shown, "0.00");
  EXPECT_EQ(threshold, 0.0f);

  EXPECT_TRUE(Answer(false, "0.5", IDOK));
  EXPECT_EQ(threshold, 0.5f);
  EXPECT_TRUE(Answer(true, nullptr, IDOK));
  EXPECT_EQ(shown, "0.50");
  EXPECT_EQ(threshold, 0.5f);
}

TEST_F(RemoveDialog, EnteredTextBecomesTheThreshold) {
  struct Case {
    const char* text;
    float expected;
  } cases[] = {{"abc", 0.0f},
               {"", 0.0f},
               {"2.5", 2.5f},
               {"-3", -3.0f},
               {"0.25x", 0.25f},
               {"  -0.75", -0.75f},
               {"12345678901234", 12345678901.0f}};
  for (const Case& c : cases) {
    // A start value that no case expects, so a result of 0 proves that the threshold was written.
    threshold = 9.0f;
    EXPECT_TRUE(Answer(false, c.text, IDOK)) << c.text;
    // Leading blanks and trailing letters are tolerated and text without a number counts as 0. The
    // 14 digits arrive as their first 11.
    EXPECT_EQ(threshold, c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
