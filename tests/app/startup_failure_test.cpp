// Start-up that cannot make the main window's children: it ends with the start-up error box
// and exit code 1 instead of going on with a window that has nowhere to draw.
#include <cstdio>
#include <string>

#include "tests/app/shell_fixture.h"

namespace {

// The window class whose windows this thread may not create, and the error their creation
// then leaves, as a system out of window resources would.
const char* refusedClass = nullptr;
constexpr DWORD kRefusalError = ERROR_NOT_ENOUGH_MEMORY;

LRESULT CALLBACK RefuseClass(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    char name[64] = {};
    GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof name);
    if (lstrcmpiA(name, refusedClass) == 0) {
      SetLastError(kRefusalError);
      return 1;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The text on one line: line breaks become blanks, and trailing blanks go.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string SystemText(DWORD error) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                 reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = text ? text : "";
  if (text) LocalFree(text);
  return OneLine(result);
}

// Where the child process of a death test leaves the text of the box it answered: its
// standard error does not reach the parent through every kind of handle under Wine.
std::string BoxTextFile() {
  char directory[MAX_PATH] = {};
  GetTempPathA(sizeof directory, directory);
  return std::string(directory) + "sferion_startup_failure_box.txt";
}

std::string ReadBoxText() {
  std::string text;
  if (FILE* file = std::fopen(BoxTextFile().c_str(), "rb")) {
    char buffer[512];
    const size_t length = std::fread(buffer, 1, sizeof buffer, file);
    text.assign(buffer, length);
    std::fclose(file);
  }
  return text;
}

// Starts the program with windows of `windowClass` refused. Whatever start-up shows captioned
// "Error" is answered and its text kept in BoxTextFile(); start-up that comes back ends the
// process with code 0.
void StartWithout(const char* windowClass) {
  refusedClass = windowClass;
  SetWindowsHookExA(WH_CBT, RefuseClass, nullptr, GetCurrentThreadId());
  WhenWindowAppears("Error", [](HWND box) {
    char text[512] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // a message box's text control
    if (FILE* file = std::fopen(BoxTextFile().c_str(), "wb")) {
      std::fputs(OneLine(text).c_str(), file);
      std::fclose(file);
    }
    PressButton(box, IDOK);
  });
  static Application app;
  StartProgram(app, GetModuleHandle(nullptr));
  std::exit(0);
}

TEST(StartupFailure, AChildWindowThatCannotBeMadeEndsStartUpWithTheErrorBox) {
  for (const char* windowClass : {kPaneClass, STATUSCLASSNAMEA}) {
    std::remove(BoxTextFile().c_str());
    EXPECT_EXIT(StartWithout(windowClass), ::testing::ExitedWithCode(1), "") << windowClass;
    EXPECT_EQ(ReadBoxText(), SystemText(kRefusalError)) << windowClass;
  }
}

}  // namespace
