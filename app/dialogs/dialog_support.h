#pragma once
// Small Win32 helpers the settings dialogs share: checked control updates, scroll bar set-up,
// the scroll request of a WM_HSCROLL, and the per-instance state of a dialog window.

#include <windows.h>

#include <cstdint>

#include "app/dialogs/dialog_host.h"

// Writes "<call> failed: error <n>" to the debugger output. Dialog set-up failures leave a
// control showing a stale value; there is nothing better to do with them in a settings dialog.
void ReportFailure(const char* call);

// Range and position of scroll bar control `id`; the position is not redrawn (set-up).
bool InitBar(HWND dialog, int id, int32_t lo, int32_t hi, int32_t position);
// Moves scroll bar control `id` to `position` and redraws it.
bool MoveBar(HWND dialog, int id, int32_t position);
// Shows `value` in static text `id` as an unsigned number.
bool ShowNumber(HWND dialog, int id, int32_t value);

struct ScrollRequest {
  int barId = 0;      // control id of the bar, 0 when the message did not come from a control
  int32_t code = 0;   // SB_ code
  int32_t thumb = 0;  // thumb position of SB_THUMBPOSITION / SB_THUMBTRACK
};
ScrollRequest ReadScrollRequest(WPARAM wParam, LPARAM lParam);

// Pixels per dialog unit: the host's values, or GetDialogBaseUnits' when the host has none.
void DialogUnits(const DialogHost& host, float& unitX, float& unitY);

// Per-instance state of a dialog window, kept in DWLP_USER from WM_INITDIALOG on.
template <typename State>
State* DialogState(HWND dialog) {
  return reinterpret_cast<State*>(GetWindowLongPtrA(dialog, DWLP_USER));
}
bool AttachDialogState(HWND dialog, void* state);

// Creates modeless dialog `name` owned by `owner` with `state` as its WM_INITDIALOG parameter.
// On failure the caller still owns the state.
HWND CreateModeless(HWND owner, const char* name, DLGPROC procedure, void* state);

// Opens a modeless settings dialog that owns `state` from then on; if it cannot be created the
// state is freed here.
template <typename State>
HWND ShowModeless(HWND owner, const char* name, DLGPROC procedure, State* state) {
  HWND dialog = CreateModeless(owner, name, procedure, state);
  if (dialog == nullptr) delete state;
  return dialog;
}

// WM_CLOSE of a modeless settings dialog: the window goes (and its state with it, at
// WM_NCDESTROY); with `redraw` the picture is then drawn anew in full. Returns TRUE.
INT_PTR CloseModeless(HWND dialog, DialogHost& host, bool redraw);

// The last message of a modeless settings dialog (WM_NCDESTROY): the state goes and the host
// forgets the window.
template <typename State>
void ReleaseModeless(HWND dialog, State* state) {
  if (state == nullptr) return;
  AttachDialogState(dialog, nullptr);
  if (state->host->modelessClosed) state->host->modelessClosed(dialog);
  delete state;
}
