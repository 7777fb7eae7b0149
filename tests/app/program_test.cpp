// Sferion.exe as a process of its own: started, driven through posted messages from outside,
// and closed while the picture spins.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "app/resource_ids.h"
#include "tests/app/child_process.h"

namespace {

void CloseWhileSpinning(bool exitCommand);

bool MenuChecked(HWND window, int id) {
  return (GetMenuState(GetMenu(window), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

TEST(Program, ClosingTheWindowEndsWithCodeZero) {
  Child child;
  ASSERT_TRUE(child.started) << ExePath();
  HWND main = WaitForWindow(child.info.hProcess, [] { return FindWindowA("Korvane", "Sferion"); });
  ASSERT_NE(main, nullptr);
  PostMessage(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(child.WaitForExit(), 0u);
}

TEST(Program, ClosingOrExitWhileSpinningEndsWithCodeZero) {
  for (const bool exitCommand : {false, true}) {
    SCOPED_TRACE(exitCommand ? "File > Exit" : "WM_CLOSE");
    CloseWhileSpinning(exitCommand);
  }
}

void CloseWhileSpinning(bool exitCommand) {
  Child child;
  ASSERT_TRUE(child.started) << ExePath();
  HWND main = WaitForWindow(child.info.hProcess, [] { return FindWindowA("Korvane", "Sferion"); });
  ASSERT_NE(main, nullptr);
  PostMessage(main, WM_COMMAND, CMD_CALC, 0);
  HWND dialog = WaitForWindow(child.info.hProcess,
                              [] { return FindWindowA(nullptr, "Stopping Criterium"); });
  ASSERT_NE(dialog, nullptr);
  PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  PostMessage(main, WM_COMMAND, CMD_SPIN, 0);
  // Spin is on once the command has run; the picture then spins in the redraw's own pump.
  ASSERT_NE(WaitForWindow(child.info.hProcess,
                          [main] { return MenuChecked(main, CMD_SPIN) ? main : nullptr; }),
            nullptr);
  if (exitCommand) {
    PostMessage(main, WM_COMMAND, CMD_EXIT, 0);
  } else {
    PostMessage(main, WM_CLOSE, 0, 0);
  }
  EXPECT_EQ(child.WaitForExit(), 0u);
}

}  // namespace
