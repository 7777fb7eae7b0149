#pragma once
// Sferion.exe started as a process of its own, for tests that drive it from outside.

#include <windows.h>

#include <string>

#include "app/remembered_settings_win.h"

inline std::string ExePath() {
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

// kFresh starts the program as on a new machine: whatever an earlier run remembered (every run
// that closes remembers its settings) is removed first. kRemembered keeps it.
enum class ChildStart { kFresh, kRemembered };

struct Child {
  PROCESS_INFORMATION info = {};
  bool started = false;
  explicit Child(ChildStart start = ChildStart::kFresh) {
    if (start == ChildStart::kFresh) ForgetSettings();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string command = "\"" + ExePath() + "\"";
    started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info) != 0;
    if (started) WaitForInputIdle(info.hProcess, 30000);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!started) return;
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  bool Running() const { return WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }
  DWORD WaitForExit() {
    if (WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0) return 12345;
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    return code;
  }
};
