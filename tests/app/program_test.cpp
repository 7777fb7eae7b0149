// Sferion.exe as a process of its own: started, driven through posted messages from outside,
// and closed while the picture spins.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "app/resource_ids.h"

namespace {

std::string ExePath() {
  std::string path = std::string("Z:") + SFERION_EXE_DIR + "/Sferion.exe";
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Waits until `found` returns a window, or the process ends, or 60 s pass.
template <typename Find>
HWND WaitForWindow(HANDLE process, Find found) {
  for (int i = 0; i < 6000; ++i) {
    if (HWND window = found()) return window;
    if (WaitForSingleObject(process, 10) != WAIT_TIMEOUT) return nullptr;
  }
  return nullptr;
}

struct Child {
  PROCESS_INFORMATION info = {};
  bool started = false;
  Child() {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string command = "\"" + ExePath() + "\"";
    started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info) != 0;
    if (started) WaitForInputIdle(info.hProcess, 30000);
  }
  ~Child() {
    if (!started) return;
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  DWORD WaitForExit() {
    if (WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0) return 12345;
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    return code;
  }
};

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
