/*
 * Wraps the Win32 calls the settings dialogs share, sending failures to the debugger output
 * instead of the user. The control helpers report a failure and return false, leaving the caller
 * to go on or stop. The state helpers tie an object to its window: CreateModeless passes it in,
 * AttachDialogState stores it, and CloseModeless starts the teardown that ends at WM_NCDESTROY.
 */
#include "app/dialogs/dialog_support.h"

#include <cstdio>

// Reads GetLastError itself, so it must come straight after the failed call, before another one
// can change the code.
void ReportFailure(const char* call) {
  char text[160];
  std::snprintf(text, sizeof text, "%s failed: error %lu\n", call, GetLastError());
  OutputDebugStringA(text);
}

bool InitBar(HWND dialog, int id, int32_t lo, int32_t hi, int32_t position) {
  HWND bar = GetDlgItem(dialog, id);
  if (bar == nullptr) {
    ReportFailure("GetDlgItem");
    return false;
  }
  if (!SetScrollRange(bar, SB_CTL, lo, hi, FALSE)) {
    ReportFailure("SetScrollRange");
    return false;
  }
  // SetScrollPos returns the previous position, 0 for a fresh bar as well as on failure; ask
  // the bar where it stands instead.
  SetScrollPos(bar, SB_CTL, position, FALSE);
  if (GetScrollPos(bar, SB_CTL) != position) {
    ReportFailure("SetScrollPos");
    return false;
  }
  return true;
}

bool MoveBar(HWND dialog, int id, int32_t position) {
  HWND bar = GetDlgItem(dialog, id);
  if (bar == nullptr) {
    ReportFailure("GetDlgItem");
    return false;
  }
  SetScrollPos(bar, SB_CTL, position, TRUE);
  if (GetScrollPos(bar, SB_CTL) != position) {
    ReportFailure("SetScrollPos");
    return false;
  }
  return true;
}

bool ShowNumber(HWND dialog, int id, int32_t value) {
  if (!SetDlgItemInt(dialog, id, static_cast<UINT>(value), FALSE)) {
    ReportFailure("SetDlgItemInt");
    return false;
  }
  return true;
}

ScrollRequest ReadScrollRequest(WPARAM wParam, LPARAM lParam) {
  ScrollRequest request;
  HWND bar = reinterpret_cast<HWND>(lParam);
  if (bar != nullptr) request.barId = GetDlgCtrlID(bar);
  request.code = LOWORD(wParam);
  // The message carries 16 unsigned bits, so a thumb position lies in 0 .. 65535.
  request.thumb = HIWORD(wParam);
  return request;
}

void DialogUnits(const DialogHost& host, float& unitX, float& unitY) {
  unitX = host.dialogUnitX;
  unitY = host.dialogUnitY;
  // If either value is missing, both are computed anew. A base of 8 x 16 pixels gives 2 and 2.
  if (unitX > 0 && unitY > 0) return;
  const LONG base = GetDialogBaseUnits();
  unitX = LOWORD(base) * 0.25f;
  unitY = HIWORD(base) * 0.125f;
}

bool AttachDialogState(HWND dialog, void* state) {
  // The call below returns the previous value, which is 0 for a fresh dialog too. Clearing the
  // error first lets a real failure be told apart.
  SetLastError(ERROR_SUCCESS);
  if (SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state)) == 0 &&
      GetLastError() != ERROR_SUCCESS) {
    ReportFailure("SetWindowLongPtr");
    return false;
  }
  return true;
}

INT_PTR CloseModeless(HWND dialog, DialogHost& host, bool redraw) {
  // WM_NCDESTROY is handled before DestroyWindow returns, so the dialog's state is already gone
  // here and only `host` may still be used.
  if (!DestroyWindow(dialog)) ReportFailure("DestroyWindow");
  if (redraw && host.requestRedraw) host.requestRedraw(Redraw::kShading);
  return TRUE;
}

HWND CreateModeless(HWND owner, const char* name, DLGPROC procedure, void* state) {
  HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), name, owner, procedure,
                                   reinterpret_cast<LPARAM>(state));
  if (dialog == nullptr) {
    ReportFailure("CreateDialogParam");
    return nullptr;
  }
  ShowWindow(dialog, SW_SHOW);  // in case the template is not visible itself
  return dialog;
}
