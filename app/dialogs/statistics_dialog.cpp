// "Statistics": the packing's counts as a table, a plot and an estimate. The numbers come from
// the portable statistics; this file lays them into controls and draws the plot with GDI.

#include "app/dialogs/statistics_dialog.h"

#include <climits>
#include <cstring>
#include <string>

#include "app/dialogs/dialog_ids.h"
#include "app/dialogs/dialog_support.h"
#include "session/statistics_logic.h"

namespace {

struct StatisticsState {
  DialogHost* host = nullptr;
  PackingStatistics stats;
};

// The one window and what the last run left to know about completeness. Before any run
// there is no packing, so nothing can be incomplete.
struct StatisticsWindow {
  HWND dialog = nullptr;
  int32_t completeExponent = INT32_MAX;
};
StatisticsWindow window;

constexpr COLORREF kPlotBackground = RGB(255, 255, 255);
constexpr COLORREF kAxisColour = RGB(0, 0, 0);
constexpr COLORREF kPointColour = RGB(0, 0, 160);
constexpr COLORREF kLineColour = RGB(220, 0, 0);

// Edit controls and the clipboard's CF_TEXT end lines with CR LF.
std::string WindowsLines(const std::string& text) {
  std::string converted;
  converted.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

void Refresh(HWND dialog, StatisticsState& state) {
  state.stats = ComputeStatistics(state.host->spheres, window.completeExponent);
  if (!SetDlgItemTextA(dialog, IDC_STATS_TABLE,
                       WindowsLines(StatisticsColumns(state.stats)).c_str()))
    ReportFailure("SetDlgItemText");
  // From the top, nothing selected: the table is read, not edited.
  SendDlgItemMessageA(dialog, IDC_STATS_TABLE, EM_SETSEL, 0, 0);
  SendDlgItemMessageA(dialog, IDC_STATS_TABLE, EM_SCROLLCARET, 0, 0);
  if (!SetDlgItemTextA(dialog, IDC_STATS_ESTIMATE, EstimateText(state.stats.fit).c_str()))
    ReportFailure("SetDlgItemText");
  InvalidateRect(GetDlgItem(dialog, IDC_STATS_PLOT), nullptr, TRUE);
}

void RefreshOpenWindow() {
  if (window.dialog == nullptr) return;
  if (auto* state = DialogState<StatisticsState>(window.dialog)) Refresh(window.dialog, *state);
}

INT_PTR OnInitDialog(HWND dialog, StatisticsState* state) {
  AttachDialogState(dialog, state);
  window.dialog = dialog;
  SendDlgItemMessageA(dialog, IDC_STATS_TABLE, WM_SETFONT,
                      reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), FALSE);
  Refresh(dialog, *state);
  // The focus on Close rather than on the table, which would select all its text.
  SetFocus(GetDlgItem(dialog, IDOK));
  return FALSE;
}

void Label(HDC dc, int x, int y, const std::string& text) {
  TextOutA(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// Paints the plot into the control's rectangle: frame, ticks with labels, the points, and the
// fitted line over the bands it was fitted to.
void DrawPlot(HWND dialog, const StatisticsState& state, const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  const RECT& area = item.rcItem;
  const int32_t width = area.right - area.left, height = area.bottom - area.top;
  const StatisticsPlot plot = LayOutPlot(state.stats, width, height);

  const int saved = SaveDC(dc);
  SetViewportOrgEx(dc, area.left, area.top, nullptr);
  HBRUSH background = CreateSolidBrush(kPlotBackground);
  RECT whole = {0, 0, width, height};
  FillRect(dc, &whole, background);
  DeleteObject(background);
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kAxisColour);

  HPEN axisPen = CreatePen(PS_SOLID, 1, kAxisColour);
  HPEN linePen = CreatePen(PS_SOLID, 2, kLineColour);
  HBRUSH pointBrush = CreateSolidBrush(kPointColour);
  SelectObject(dc, axisPen);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, plot.left, plot.top, plot.right + 1, plot.bottom + 1);

  // Ticks on the axes; labels of K below, of N to the left, every other one where they crowd.
  const int kStep = plot.kTicks.size() > 8 ? 2 : 1;
  SetTextAlign(dc, TA_CENTER | TA_TOP);
  for (size_t i = 0; i < plot.kTicks.size(); ++i) {
    const PlotTick& tick = plot.kTicks[i];
    MoveToEx(dc, tick.position, plot.bottom, nullptr);
    LineTo(dc, tick.position, plot.bottom - 4);
    if (i % kStep == 0) Label(dc, tick.position, plot.bottom + 2, tick.label);
  }
  SetTextAlign(dc, TA_RIGHT | TA_BASELINE);
  for (const PlotTick& tick : plot.nTicks) {
    MoveToEx(dc, plot.left, tick.position, nullptr);
    LineTo(dc, plot.left + 4, tick.position);
    Label(dc, plot.left - 3, tick.position + 4, tick.label);
  }

  if (plot.hasLine) {
    SelectObject(dc, linePen);
    MoveToEx(dc, plot.lineFrom.x, plot.lineFrom.y, nullptr);
    LineTo(dc, plot.lineTo.x, plot.lineTo.y);
  }
  SelectObject(dc, axisPen);
  SelectObject(dc, pointBrush);
  for (const PlotPoint& p : plot.points) Ellipse(dc, p.x - 3, p.y - 3, p.x + 4, p.y + 4);

  RestoreDC(dc, saved);
  DeleteObject(axisPen);
  DeleteObject(linePen);
  DeleteObject(pointBrush);
}

// The tables as CF_TEXT. A busy clipboard or a lack of memory leaves it as it was.
void CopyTables(HWND dialog, const StatisticsState& state) {
  const std::string text = WindowsLines(StatisticsClipboardText(state.stats));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  void* memory = block ? GlobalLock(block) : nullptr;
  if (memory == nullptr) {
    if (block) GlobalFree(block);
    ReportFailure("GlobalAlloc");
    return;
  }
  std::memcpy(memory, text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  if (!OpenClipboard(dialog)) {
    GlobalFree(block);
    ReportFailure("OpenClipboard");
    return;
  }
  EmptyClipboard();
  // The clipboard owns the block from here, unless it refuses it.
  if (!SetClipboardData(CF_TEXT, block)) {
    GlobalFree(block);
    ReportFailure("SetClipboardData");
  }
  CloseClipboard();
}

INT_PTR CALLBACK StatisticsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG)
    return OnInitDialog(dialog, reinterpret_cast<StatisticsState*>(lParam));
  StatisticsState* state = DialogState<StatisticsState>(dialog);
  if (state == nullptr) return FALSE;
  switch (message) {
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID != IDC_STATS_PLOT) return FALSE;
      DrawPlot(dialog, *state, *item);
      return TRUE;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      if (LOWORD(wParam) == IDC_STATS_COPY) {
        CopyTables(dialog, *state);
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
        return CloseModeless(dialog, *state->host, false);
      return FALSE;
    case WM_CLOSE:
      return CloseModeless(dialog, *state->host, false);
    case WM_NCDESTROY:
      if (window.dialog == dialog) window.dialog = nullptr;
      ReleaseModeless(dialog, state);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

HWND ShowStatisticsDialog(HWND owner, DialogHost& host) {
  if (window.dialog != nullptr) {
    SetActiveWindow(window.dialog);
    return window.dialog;
  }
  auto* state = new StatisticsState{&host, {}};
  return ShowModeless(owner, IDD_STATISTICS, StatisticsDialogProc, state);
}

void StatisticsAfterCalc(const SphereList& spheres, const RunExtent& extent) {
  window.completeExponent = CompleteExponent(spheres, extent);
  RefreshOpenWindow();
}

void StatisticsAfterRemoval() {
  RefreshOpenWindow();
}
