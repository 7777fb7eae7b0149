/*
 * Edits a CalculationSettings in place through a modal dialog with two scroll bars and two check
 * boxes. The caller's object arrives as the creation parameter, is stored in DWLP_USER at
 * WM_INITDIALOG and is fetched from there by later messages. A scroll message goes through
 * ScrollTarget into the settings, and the texts and the bar are then set from them, so there is no
 * second copy of the values to keep in step.
 */
#include "app/calc_dialog.h"

#include <algorithm>
#include <cstdio>

#include "app/resource_ids.h"

namespace {

constexpr int kIterationMin = 0, kIterationMax = 13;
constexpr int kCurvatureMin = 2, kCurvatureMax = 11;

void ShowValues(HWND dialog, const CalculationSettings& settings) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(settings.iterationCount));
  SetDlgItemTextA(dialog, IDC_ITERATION_TEXT, text);
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(settings.curvatureExponent));
  SetDlgItemTextA(dialog, IDC_CURVATURE_TEXT, text);
}

// The two boxes work as a pair with exactly one checked. A click on the checked one sets the same
// mode again, so it cannot be cleared by hand.
void SetMode(HWND dialog, CalculationSettings& settings, int iterationMode) {
  settings.iterationMode = iterationMode;
  CheckDlgButton(dialog, IDC_ITERATION_CHECK, iterationMode ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_CURVATURE_CHECK, iterationMode ? BST_UNCHECKED : BST_CHECKED);
}

INT_PTR CALLBACK CalcDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the pointer. Messages such as WM_SETFONT can arrive before
  // that, hence the tests in the handlers below.
  auto* settings = reinterpret_cast<CalculationSettings*>(GetWindowLongPtr(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      settings = reinterpret_cast<CalculationSettings*>(lParam);
      SetWindowLongPtr(dialog, DWLP_USER, lParam);
      HWND iteration = GetDlgItem(dialog, IDC_ITERATION_BAR);
      HWND curvature = GetDlgItem(dialog, IDC_CURVATURE_BAR);
      SetScrollRange(iteration, SB_CTL, kIterationMin, kIterationMax, FALSE);
      SetScrollPos(iteration, SB_CTL, settings->iterationCount, FALSE);
      SetScrollRange(curvature, SB_CTL, kCurvatureMin, kCurvatureMax, FALSE);
      SetScrollPos(curvature, SB_CTL, settings->curvatureExponent, FALSE);
      ShowValues(dialog, *settings);
      CheckDlgButton(dialog, IDC_ITERATION_CHECK, settings->iterationMode ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, IDC_CURVATURE_CHECK, settings->iterationMode ? BST_UNCHECKED : BST_CHECKED);
      return TRUE;
    }
    case WM_COMMAND:
      if (!settings) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK: EndDialog(dialog, 1); return TRUE;
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        case IDC_ITERATION_CHECK: SetMode(dialog, *settings, 1); return TRUE;
        case IDC_CURVATURE_CHECK: SetMode(dialog, *settings, 0); return TRUE;
        default: return FALSE;
      }
    case WM_HSCROLL: {
      const int code = LOWORD(wParam);
      // SB_THUMBTRACK is 5, so this drops SB_LEFT, SB_RIGHT and SB_ENDSCROLL (6 to 8), which
      // ScrollTarget would not act on.
      if (!settings || code > SB_THUMBTRACK) return FALSE;
      HWND bar = reinterpret_cast<HWND>(lParam);
      const int id = GetDlgCtrlID(bar);
      int* value = nullptr;
      int lo = 0, hi = 0;
      if (id == IDC_ITERATION_BAR) {
        value = &settings->iterationCount;
        lo = kIterationMin;
        hi = kIterationMax;
      } else if (id == IDC_CURVATURE_BAR) {
        value = &settings->curvatureExponent;
        lo = kCurvatureMin;
        hi = kCurvatureMax;
      } else {
        return FALSE;
      }
      *value = ScrollTarget(code, *value, static_cast<short>(HIWORD(wParam)), lo, hi);
      ShowValues(dialog, *settings);
      SetScrollPos(bar, SB_CTL, *value, TRUE);
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

// Steps may overshoot because the clamp comes last: with limits 2 .. 11, a page right from 10
// gives 13 and returns 11. An unlisted code returns before the clamp.
int ScrollTarget(int code, int value, int thumb, int lo, int hi) {
  switch (code) {
    case SB_LINELEFT: value -= 1; break;
    case SB_LINERIGHT: value += 1; break;
    case SB_PAGELEFT: value -= 3; break;
    case SB_PAGERIGHT: value += 3; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: value = thumb; break;
    default: return value;
  }
  return std::clamp(value, lo, hi);
}

// OK ends the dialog with 1, Cancel with 0, and a failed creation gives 0 or -1, so the > 0 test
// passes for OK alone.
bool ShowCalcDialog(HWND owner, CalculationSettings& settings) {
  return DialogBoxParamA(GetModuleHandle(nullptr), "FPB", owner, CalcDialogProc,
                         reinterpret_cast<LPARAM>(&settings)) > 0;
}
