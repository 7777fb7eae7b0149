/*
 * Carries the program's settings to and from a registry key of the current user. Saving captures
 * the running state, turns it into named values and writes them; loading captures the state first,
 * reads the values of the same names and restores the merged result. The shell's own part, window
 * placement and mouse acceleration, is added here to the session's records. Loading needs the main
 * window and its menu to exist already.
 */
#include "app/remembered_settings_win.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/menu_choices.h"
#include "app/redraw.h"
#include "app/resource_ids.h"

namespace {

SessionRecords RecordsOf(Application& app) {
  return {app.view, app.settings, app.gamma, app.colours, app.calculation};
}

// `chosen` is a position in the table, which is also the core's enum value; one outside the table
// leaves the whole group unchecked.
void CheckOnly(HMENU menu, const int* commands, int count, int chosen) {
  for (int i = 0; i < count; ++i) {
    CheckMenuItem(menu, static_cast<UINT>(commands[i]),
                  MF_BYCOMMAND | (i == chosen ? MF_CHECKED : MF_UNCHECKED));
  }
}

// Whether some part of the rectangle is on a screen attached now: a window remembered on a
// second monitor that is gone comes back at the start position instead of out of reach.
bool OnSomeScreen(const RECT& rect) {
  // DEFAULTTONULL makes a miss return null; the other flags would name the nearest or the primary
  // monitor.
  return MonitorFromRect(&rect, MONITOR_DEFAULTTONULL) != nullptr;
}

}  // namespace

// Returns only what could be read, in the order of `wanted`, so the list may be shorter or empty.
// The kind follows the type found in the registry, not the kind asked for.
std::vector<NamedValue> ReadSettingsValues(const std::vector<NamedValue>& wanted) {
  std::vector<NamedValue> values;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return values;
  }
  for (const NamedValue& want : wanted) {
    DWORD type = 0, size = 0;
    // Without a buffer this call only reports the size to allocate.
    if (RegQueryValueExA(key, want.name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
      continue;
    }
    std::string data(size, '\0');
    if (RegQueryValueExA(key, want.name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
      continue;
    }
    // The second call sets `size` to the bytes it delivered, which may be fewer than announced.
    data.resize(size);
    NamedValue value;
    value.name = want.name;
    // The size test keeps the copy below within the four bytes of `number`.
    if (type == REG_DWORD && size == sizeof(DWORD)) {
      value.kind = ValueKind::kNumber;
      DWORD number = 0;
      std::copy(data.begin(), data.end(), reinterpret_cast<char*>(&number));
      value.number = number;
    } else if (type == REG_SZ) {
      value.kind = ValueKind::kText;
      // Stored strings need not end in a zero, or may carry several.
      value.text = data.substr(0, data.find('\0'));
    }
    values.push_back(value);
  }
  RegCloseKey(key);
  return values;
}

bool WriteSettingsValues(const std::vector<NamedValue>& values) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  bool written = true;
  // A value that fails does not stop the rest; it only turns the result false.
  for (const NamedValue& value : values) {
    LONG result = ERROR_SUCCESS;
    if (value.kind == ValueKind::kNumber) {
      const DWORD number = value.number;
      result = RegSetValueExA(key, value.name.c_str(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&number), sizeof number);
    } else if (value.kind == ValueKind::kText) {
      // The length of a REG_SZ counts the closing zero: "abc" is stored as 4 bytes.
      result = RegSetValueExA(key, value.name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(value.text.c_str()),
                              static_cast<DWORD>(value.text.size() + 1));
    }
    written = written && result == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return written;
}

void ForgetSettings() {
  // Every value, then the key itself (it has no subkeys).
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    char name[256];
    DWORD length = sizeof name;
    // Stays at index 0 because each deletion moves the remaining values down; a counting index
    // would skip some.
    while (RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS) {
      RegDeleteValueA(key, name);
      // The enumeration replaced `length` with the length of the name it found, so the full buffer
      // size is set again.
      length = sizeof name;
    }
    RegCloseKey(key);
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey);
}

RememberedSettings CaptureShellSettings(Application& app) {
  RememberedSettings settings = CaptureSettings(RecordsOf(app));
  const ShellState& shell = app.shell;
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  RECT rect = {};
  if (shell.mainWindow && GetWindowPlacement(shell.mainWindow, &placement)) {
    // The normal position is the restored one even while the window is maximized or minimized. A
    // minimized window is remembered as a normal one.
    rect = placement.rcNormalPosition;
    settings.windowMaximized = placement.showCmd == SW_SHOWMAXIMIZED ? 1 : 0;
  }
  // In fullscreen mode the rectangle from before it is kept, so the next start does not open a
  // normal window of screen size.
  if (shell.fullscreenActive) {
    rect = shell.savedWindowRect;
    settings.windowMaximized = 0;
  }
  settings.windowLeft = rect.left;
  settings.windowTop = rect.top;
  settings.windowWidth = rect.right - rect.left;
  settings.windowHeight = rect.bottom - rect.top;
  // The shell holds a menu check value, 8 or 0; the stored form is 1 or 0, and
  // RestoreShellSettings turns it back.
  settings.accelMouse = shell.accelMouse ? 1 : 0;
  return settings;
}

void RestoreShellSettings(Application& app, const RememberedSettings& settings) {
  // Comes first: the brush and the menu marks below are taken from the records it restores.
  RestoreSettings(settings, RecordsOf(app));
  ShellState& shell = app.shell;
  shell.accelMouse = settings.accelMouse ? MF_CHECKED : 0;
  SetPaneBrush(app, PaneBrushGrey(app.gamma, app.settings.backgroundLevel));

  HMENU menu = GetMenu(shell.mainWindow);
  CheckMenuItem(menu, CMD_ACCEL_MOUSE, MF_BYCOMMAND | static_cast<UINT>(shell.accelMouse));
  CheckOnly(menu, kStereoCommands, kStereoModeCount, app.view.stereoMode);
  CheckOnly(menu, kShadingCommands, kShadingModeCount, app.settings.shadingMode);
  CheckOnly(menu, kColourSchemeCommands, kColourSchemeCount, app.colours.colourScheme);

  const RECT rect = {settings.windowLeft, settings.windowTop,
                     settings.windowLeft + settings.windowWidth,
                     settings.windowTop + settings.windowHeight};
  // Leaves only the window where it is; the other settings are already in force.
  if (!OnSomeScreen(rect)) return;
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  placement.showCmd = settings.windowMaximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  placement.rcNormalPosition = rect;
  SetWindowPlacement(shell.mainWindow, &placement);
}

void LoadRememberedSettings(Application& app) {
  // Serves twice: its names are the list to read, and its values stand in for those not found.
  const RememberedSettings defaults = CaptureShellSettings(app);
  std::vector<NamedValue> values = ReadSettingsValues(SettingsToValues(defaults));
  if (values.empty()) return;
  char gamma[32] = {};
  // Only the variable's presence counts, since a value too long for the buffer also returns
  // non-zero. Dropping "Gamma" lets the gamma captured at start stand.
  if (GetEnvironmentVariableA("DISPLAY_GAMMA", gamma, sizeof gamma) != 0) {
    values.erase(std::remove_if(values.begin(), values.end(),
                                [](const NamedValue& value) { return value.name == "Gamma"; }),
                 values.end());
  }
  RestoreShellSettings(app, SettingsFromValues(values, defaults));
}

void SaveRememberedSettings(Application& app) {
  // Needs the main window still there, or outside fullscreen mode the rectangle is saved as zeros.
  WriteSettingsValues(SettingsToValues(CaptureShellSettings(app)));
}
