// View > Statistics...: the window opens from the menu, shows the current packing's table and
// estimate, follows Calc runs and removals, stays one window, copies its tables as text and
// draws its plot.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/dialogs/dialog_ids.h"
#include "app/dialogs/statistics_dialog.h"
#include "session/statistics_logic.h"
#include "tests/app/shell_fixture.h"

namespace {

std::string LongText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  std::vector<char> text(static_cast<size_t>(GetWindowTextLengthA(control)) + 1);
  GetWindowTextA(control, text.data(), static_cast<int>(text.size()));
  return text.data();
}

std::string WithCrLf(const std::string& text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

std::string ClipboardText(HWND owner) {
  std::string text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const auto* chars = static_cast<const char*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

class StatisticsDialogTest : public ShellTest {
 protected:
  HWND Open() {
    Command(CMD_STATISTICS);
    PumpMessages();
    return FindThreadWindow("Statistics");
  }
  // What the window must show for the packing as it is, counted here from the list.
  PackingStatistics Expected(int generations) {
    return ComputeStatistics(app().spheres,
                             CompleteExponent(app().spheres, {false, 0, generations, false}));
  }
};

TEST_F(StatisticsDialogTest, ShowsAndFollowsThePacking) {
  Calc(6);
  ASSERT_EQ(3329, app().spheres.sphereCount);
  const PackingStatistics six = Expected(6);
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(app().shell.modelessDialog, dialog);
  EXPECT_EQ(WithCrLf(StatisticsColumns(six)), LongText(dialog, IDC_STATS_TABLE));
  EXPECT_EQ(EstimateText(six.fit), ControlText(dialog, IDC_STATS_ESTIMATE));

  // A removal counts again; the run's completeness stays what the run made.
  Command(CMD_REMOVE_INIT);
  ASSERT_EQ(3325, app().spheres.sphereCount);
  const PackingStatistics removed =
      ComputeStatistics(app().spheres, CompleteExponent(app().spheres, {false, 0, 6, false}));
  const std::string table = LongText(dialog, IDC_STATS_TABLE);
  EXPECT_EQ(WithCrLf(StatisticsColumns(removed)), table);
  EXPECT_NE(WithCrLf(StatisticsColumns(six)), table);

  // A second Statistics command brings the same window forward.
  EXPECT_EQ(dialog, Open());
  EXPECT_EQ(app().shell.modelessDialog, dialog);

  // A new Calc run with the window open.
  Calc(3);
  ASSERT_EQ(89, app().spheres.sphereCount);
  EXPECT_EQ(WithCrLf(StatisticsColumns(Expected(3))), LongText(dialog, IDC_STATS_TABLE));

  // Closing forgets the window; the next command opens a new one.
  SendMessage(dialog, WM_CLOSE, 0, 0);
  PumpMessages();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(app().shell.modelessDialog, nullptr);
  HWND again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(WithCrLf(StatisticsColumns(Expected(3))), LongText(again, IDC_STATS_TABLE));
}

TEST_F(StatisticsDialogTest, CopyPutsTheTablesOnTheClipboard) {
  Calc(4);
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  PressButton(dialog, IDC_STATS_COPY);
  const std::string copied = ClipboardText(dialog);
  EXPECT_EQ(WithCrLf(StatisticsClipboardText(Expected(4))), copied);
  EXPECT_EQ(0u, copied.rfind("exponent\tcurvature_below\t", 0));
}

TEST_F(StatisticsDialogTest, PlotShowsPointsAndTheFittedLine) {
  // A curvature run of 2^9 makes the bands 2^7 .. 2^9 complete: a fit of three points.
  WhenWindowAppears("Stopping Criterium", [](HWND dialog) {
    PressButton(dialog, IDC_CURVATURE_CHECK);
    SendMessage(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 9),
                reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_CURVATURE_BAR)));
    PressButton(dialog, IDOK);
  });
  Command(CMD_CALC);
  ASSERT_EQ(1140935, app().spheres.sphereCount);
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(0u, ControlText(dialog, IDC_STATS_ESTIMATE).rfind("Dimension 2.4", 0))
      << ControlText(dialog, IDC_STATS_ESTIMATE);

  HWND plot = GetDlgItem(dialog, IDC_STATS_PLOT);
  RedrawWindow(plot, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const ReadBack image = ReadWindow(plot);
  ASSERT_GT(image.width, 0);
  int red = 0, blue = 0, white = 0;
  for (uint32_t p : image.pixels) {
    red += p == 0xDC0000;
    blue += p == 0x0000A0;
    white += p == 0xFFFFFF;
  }
  // Where the screen cannot show these colours exactly (fewer than 24 bits) only the
  // background is certain.
  EXPECT_GT(white, image.width * image.height / 2);
  const char* depth = std::getenv("SFERION_SCREEN_DEPTH");
  if (depth == nullptr || std::string(depth) == "24") {
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 20);
  }
}

}  // namespace
