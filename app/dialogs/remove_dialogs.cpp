// "Remove all > z" and "Remove all > R": one field for the threshold both removal commands
// share. The two templates differ only in their caption and label.

#include <string>

#include "app/dialogs/dialog_ids.h"
#include "app/dialogs/dialog_support.h"
#include "app/dialogs/settings_dialogs.h"
#include "session/remove_logic.h"

namespace {

INT_PTR OnInitDialog(HWND dialog, float* threshold) {
  AttachDialogState(dialog, threshold);
  if (!SetDlgItemTextA(dialog, IDC_REMOVE_THRESHOLD, FormatThreshold(*threshold).c_str()))
    ReportFailure("SetDlgItemText");
  return TRUE;
}

INT_PTR OnOk(HWND dialog, float& threshold) {
  char text[kThresholdTextLimit + 1] = {};
  // An empty field and a failed read both leave the text empty, which reads as 0.0.
  GetDlgItemTextA(dialog, IDC_REMOVE_THRESHOLD, text, sizeof text);
  threshold = ParseThreshold(text);
  if (!EndDialog(dialog, 1)) ReportFailure("EndDialog");
  return TRUE;
}

INT_PTR OnCancel(HWND dialog) {
  if (!EndDialog(dialog, 0)) ReportFailure("EndDialog");
  return TRUE;
}

INT_PTR CALLBACK RemoveDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OnInitDialog(dialog, reinterpret_cast<float*>(lParam));
  float* threshold = DialogState<float>(dialog);
  if (threshold == nullptr || message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      return OnOk(dialog, *threshold);
    case IDCANCEL:
      return OnCancel(dialog);
    default:
      return FALSE;
  }
}

bool ShowRemoveDialog(HWND owner, const char* name, float& removeThreshold) {
  const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), name, owner, RemoveDialogProc,
                                         reinterpret_cast<LPARAM>(&removeThreshold));
  if (result == -1) {
    ReportFailure("DialogBoxParam");
    return false;
  }
  return result != 0;  // also 0 for an owner that is no window: nothing was shown
}

}  // namespace

bool ShowRemoveZDialog(HWND owner, float& removeThreshold) {
  return ShowRemoveDialog(owner, IDD_REMOVE_Z, removeThreshold);
}

bool ShowRemoveRDialog(HWND owner, float& removeThreshold) {
  return ShowRemoveDialog(owner, IDD_REMOVE_R, removeThreshold);
}
