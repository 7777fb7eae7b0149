// Sferion.exe driven by a seeded stream of random user actions: menu commands (all but those
// that open a modal dialog), drags with either button, Shift and Control, F11, resizes, and the
// settings dialogs' controls. Every message is sent, not posted, so the program takes them one
// at a time as it would from a user; a message that is not answered within a minute counts as
// a hang. The session ends with WM_CLOSE, which must end the process with code 0.
//
// SFERION_RANDOM_SEED and SFERION_RANDOM_STEPS choose another session (the default is short,
// for CI); a failure names the seed and the step.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dialogs/dialog_ids.h"
#include "app/resource_ids.h"
#include "tests/app/child_process.h"

namespace {

unsigned EnvironmentNumber(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

HWND ChildOfClass(HWND parent, const char* className) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char name[64] = {};
    GetClassNameA(child, name, sizeof name);
    if (std::string(name) == className) return child;
  }
  return nullptr;
}

// Commands that change state without a modal dialog: the two threshold removals, Calc, About,
// Escape's question and Exit are left out.
constexpr int kCommands[] = {
    CMD_COPY,          CMD_REMOVE_INIT,      CMD_REMOVE_LARGER,    CMD_REMOVE_GROUP_A,
    CMD_REMOVE_GROUP_B, CMD_FULLSCREEN,      CMD_ACCEL_MOUSE,      CMD_SPIN,
    CMD_STEREO_OFF,    CMD_STEREO_RED_GREEN, CMD_STEREO_PARALLEL,  CMD_STEREO_CROSS,
    CMD_COLOUR_GROUP,  CMD_COLOUR_INVERSION, CMD_COLOUR_ITERATION, CMD_COLOUR_RADIUS,
    CMD_COLOUR_Z,      CMD_COLOUR_INDEX,     CMD_COLOUR_R,         CMD_SHADE_PHONG,
    CMD_SHADE_SHADOW,  CMD_SHADE_TOON,       CMD_LIGHT,            CMD_COLOUR_OPTIONS,
    CMD_BACKGROUND};

struct SettingsDialog {
  const char* caption;
  std::vector<int> bars;
  std::vector<int> buttons;
};

const SettingsDialog kDialogs[] = {
    {"Color Options",
     {IDC_COLOUR_GAMMA_BAR, IDC_COLOUR_AMBIENT_BAR, IDC_COLOUR_DIFFUSE_BAR,
      IDC_COLOUR_SPECULAR_BAR, IDC_COLOUR_SHININESS_BAR, IDC_COLOUR_HUE_BAR},
     {}},
    {"Light Setup", {IDC_LIGHT_SELECT_BAR, IDC_LIGHT_COUNT_BAR}, {}},
    {"Background/Fog Settings",
     {IDC_FOG_DENSITY_BAR, IDC_FOG_START_BAR, IDC_FOG_CUTOFF_BAR, IDC_FOG_COLOUR_BAR},
     {IDC_FOG_OFF, IDC_FOG_EXP2, IDC_FOG_LINEAR, IDC_FOG_S}},
};

class Session {
 public:
  Session(Child& child, HWND main, HWND pane, unsigned seed)
      : child_(child), main_(main), pane_(pane), random_(seed) {}

  // Sends one message and waits for the answer; false when the program did not answer.
  bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 60000, &result) != 0;
  }

  int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

  // One random action; false when a message went unanswered. `last` names the action.
  bool Step() {
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2: {
        const int command = kCommands[Pick(std::size(kCommands))];
        last = "command " + std::to_string(command);
        return Send(main_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
      }
      case 3: last = "left drag"; return Drag(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 0);
      case 4: last = "right drag"; return Drag(WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, 0);
      case 5: {
        const int key = Pick(2) ? VK_SHIFT : VK_CONTROL;
        last = key == VK_SHIFT ? "shift drag" : "control drag";
        return Drag(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, key);
      }
      case 6: last = "F11"; return Send(main_, WM_KEYDOWN, VK_F11, 0) && Send(main_, WM_KEYUP, VK_F11, 0);
      case 7: last = "resize"; return Resize();
      default: last = "dialog"; return TouchDialog();
    }
  }

  std::string last;

  // File > Calc with a few generations, answered in the dialog; the run goes on while the
  // session sends more (they are answered between its frames while Spin is on, else after it).
  bool Calc() {
    last = "calc";
    // A run in progress keeps Calc greyed and ignores it.
    if (GetMenuState(GetMenu(main_), CMD_CALC, MF_BYCOMMAND) & MF_GRAYED) return true;
    PostMessageA(main_, WM_COMMAND, CMD_CALC, 0);
    HWND dialog = WaitForWindow(child_.info.hProcess,
                                [] { return FindWindowA(nullptr, "Stopping Criterium"); });
    if (!dialog) return false;
    HWND bar = GetDlgItem(dialog, IDC_ITERATION_BAR);
    return Send(dialog, WM_COMMAND, MAKEWPARAM(IDC_ITERATION_CHECK, BN_CLICKED),
                reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_ITERATION_CHECK))) &&
           Send(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 1 + Pick(4)),
                reinterpret_cast<LPARAM>(bar)) &&
           Send(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }

 private:
  bool Drag(UINT down, UINT up, WPARAM buttons, int key) {
    RECT client;
    GetClientRect(pane_, &client);
    const int width = std::max<int>(client.right, 1), height = std::max<int>(client.bottom, 1);
    int x = Pick(width), y = Pick(height);
    if (key && !Send(main_, WM_KEYDOWN, key, 0)) return false;
    const WPARAM held = buttons | (key == VK_SHIFT ? MK_SHIFT : key == VK_CONTROL ? MK_CONTROL : 0);
    if (!Send(pane_, down, held, MAKELPARAM(x, y))) return false;
    for (int moves = 1 + Pick(6); moves > 0; --moves) {
      x += Pick(81) - 40;
      y += Pick(81) - 40;
      if (!Send(pane_, WM_MOUSEMOVE, held, MAKELPARAM(x, y))) return false;
    }
    if (!Send(pane_, up, held & ~buttons, MAKELPARAM(x, y))) return false;
    return !key || Send(main_, WM_KEYUP, key, 0);
  }

  bool Resize() {
    // Odd sizes on purpose, down to a pane of a pixel or none.
    const int width = 1 + Pick(900), height = 1 + Pick(760);
    return SetWindowPos(main_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER) != 0 ||
           child_.Running();
  }

  bool TouchDialog() {
    const SettingsDialog& kind = kDialogs[Pick(std::size(kDialogs))];
    HWND dialog = FindWindowA(nullptr, kind.caption);
    if (!dialog) return true;
    const int choice = Pick(8);
    if (choice == 0) return Send(dialog, WM_CLOSE, 0, 0);
    if (choice == 1 && !kind.buttons.empty()) {
      const int id = kind.buttons[Pick(static_cast<int>(kind.buttons.size()))];
      return Send(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                  reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    const int id = kind.bars[Pick(static_cast<int>(kind.bars.size()))];
    HWND bar = GetDlgItem(dialog, id);
    const int codes[] = {SB_LINELEFT, SB_LINERIGHT, SB_PAGELEFT, SB_PAGERIGHT, SB_THUMBPOSITION,
                         SB_THUMBTRACK, SB_LEFT, SB_RIGHT};
    return Send(dialog, WM_HSCROLL, MAKEWPARAM(codes[Pick(8)], Pick(120)),
                reinterpret_cast<LPARAM>(bar));
  }

  Child& child_;
  HWND main_;
  HWND pane_;
  std::mt19937 random_;
};

TEST(RandomSession, ActionsOneAtATimeThenCloseEndsWithCodeZero) {
  const unsigned seed = EnvironmentNumber("SFERION_RANDOM_SEED", 1);
  const unsigned steps = EnvironmentNumber("SFERION_RANDOM_STEPS", 120);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Child child;
  ASSERT_TRUE(child.started) << ExePath();
  HWND main = WaitForWindow(child.info.hProcess, [] { return FindWindowA("Korvane", "Sferion"); });
  ASSERT_NE(main, nullptr);

  // The view pane is the child of class "CP" (the other is the status bar); the window may be
  // found before its creation has made it.
  HWND pane = WaitForWindow(child.info.hProcess, [main] { return ChildOfClass(main, "CP"); });
  ASSERT_NE(pane, nullptr);

  Session session(child, main, pane, seed);
  ASSERT_TRUE(session.Calc());
  for (unsigned step = 0; step < steps; ++step) {
    // Now and then a new packing, so that the removals do not leave nothing to draw for long.
    const bool ok = session.Pick(40) == 0 ? session.Calc() : session.Step();
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(child.info.hProcess, &code);
    ASSERT_TRUE(ok && child.Running())
        << "step " << step << ": " << session.last << (ok ? "" : ", unanswered")
        << ", exit code " << code;
  }

  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(child.WaitForExit(), 0u);
  EXPECT_EQ(FindWindowA("Korvane", "Sferion"), nullptr) << "a window outlived its process";
}

}  // namespace
