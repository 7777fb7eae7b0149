#pragma once
// The remembered settings in the registry, under HKEY_CURRENT_USER\Software\Sferion: read at
// start (unless Shift is held) and written when the program closes. The values' meaning and
// validation live in session/settings_values.h; here are only the registry calls and the
// shell's own part (window placement, accel mouse, menu checks).

#include <windows.h>

#include <vector>

#include "app/shell_state.h"
#include "session/settings_values.h"

inline constexpr char kSettingsKey[] = "Software\\Sferion";

// The values stored under the key with the names of `wanted`; none when there is no key.
// REG_DWORD values become numbers, REG_SZ values text, anything else kOther.
std::vector<NamedValue> ReadSettingsValues(const std::vector<NamedValue>& wanted);
// Creates the key if needed and writes every value; false when the key cannot be written.
bool WriteSettingsValues(const std::vector<NamedValue>& values);
// Removes the key with everything in it.
void ForgetSettings();

// What would be remembered if the program closed now. In fullscreen, the window it returns to.
RememberedSettings CaptureShellSettings(Application& app);
// Puts the settings into effect: the core records, menu checks, pane brush, and the window's
// place when that lies on a screen that exists.
void RestoreShellSettings(Application& app, const RememberedSettings& settings);

// At start: the stored settings over the ones start-up made, silently skipping bad values.
// DISPLAY_GAMMA, when set, wins over the remembered gamma.
void LoadRememberedSettings(Application& app);
// At close: writes the current settings. A failure is not worth a message at that point.
void SaveRememberedSettings(Application& app);
