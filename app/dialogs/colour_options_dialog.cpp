// "Color Options": six bars for hue, the material coefficients, shininess and display gamma.
// Every move applies at once: the spheres are recoloured and the frame shaded again; moving
// the gamma bar shows the gamma test chart in the view pane instead.

#include "app/dialogs/dialog_ids.h"
#include "app/dialogs/dialog_support.h"
#include "app/dialogs/settings_dialogs.h"
#include "session/colour_options_logic.h"

namespace {

struct ColourOptionsState {
  DialogHost* host = nullptr;
  ColourPositions positions;
};

int BarId(int32_t bar) {
  return IDC_COLOUR_GAMMA_BAR + bar;
}

// The chart is drawn over the last frame's colour buffer and stays until the next redraw.
void ShowGammaChart(DialogHost& host, int32_t gammaPosition) {
  if (host.renderFrame) host.renderFrame();
  DrawGammaPatch(host.frame, 0, 1);
  DrawGammaPatch(host.frame, 64, 2);
  DrawGammaPatch(host.frame, 128, 3);
  if (host.renderFrame) host.renderFrame();
  if (host.setStatusText) host.setStatusText(GammaStatusText(gammaPosition).c_str());
}

INT_PTR OnInitDialog(HWND dialog, ColourOptionsState* state) {
  AttachDialogState(dialog, state);
  DialogHost& host = *state->host;
  state->positions = ColourPositionsFrom(host.settings, host.tables);
  for (int32_t bar = 0; bar < kColourBarCount; ++bar) {
    const ScrollRule rule = ColourBarRule(bar);
    InitBar(dialog, BarId(bar), rule.lo, rule.hi, state->positions.value[bar]);
    ShowNumber(dialog, BarId(bar) + kValueTextOffset, state->positions.value[bar]);
  }
  return TRUE;
}

INT_PTR OnHScroll(HWND dialog, ColourOptionsState& state, WPARAM wParam, LPARAM lParam) {
  const ScrollRequest request = ReadScrollRequest(wParam, lParam);
  const int32_t bar = request.barId - IDC_COLOUR_GAMMA_BAR;
  if (bar < 0 || bar >= kColourBarCount) return FALSE;
  int32_t& position = state.positions.value[bar];
  const std::optional<int32_t> target =
      ScrollTarget(ColourBarRule(bar), request.code, position, request.thumb);
  if (!target) return FALSE;

  position = *target;
  MoveBar(dialog, request.barId, position);
  ShowNumber(dialog, request.barId + kValueTextOffset, position);

  // The gamma tables follow bar 10 whichever bar moved; the pane brush follows the tables.
  DialogHost& host = *state.host;
  const int32_t gammaPosition = state.positions.value[kColourGamma];
  const int32_t level =
      BuildGammaTables(host.settings, host.tables, GammaForPosition(gammaPosition));
  if (host.paneBrushChanged) host.paneBrushChanged(PaneBrushGrey(host.tables, level));
  if (bar == kColourGamma) ShowGammaChart(host, gammaPosition);

  ApplyColourPositions(state.positions, host.settings);
  RecolourSpheres(host.colours, host.spheres, host.settings.hue);
  if (bar == kColourSpecular || bar == kColourShininess)
    BuildSpecularTable(host.settings, host.settings.specular, host.settings.shininess);
  // A redraw would cover the chart at once.
  if (bar != kColourGamma && host.requestRedraw) host.requestRedraw(Redraw::kShading);
  return TRUE;
}

INT_PTR CALLBACK ColourOptionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG)
    return OnInitDialog(dialog, reinterpret_cast<ColourOptionsState*>(lParam));
  ColourOptionsState* state = DialogState<ColourOptionsState>(dialog);
  if (state == nullptr) return FALSE;
  switch (message) {
    case WM_HSCROLL:
      return OnHScroll(dialog, *state, wParam, lParam);
    case WM_CLOSE:
      return CloseModeless(dialog, *state->host, false);
    case WM_NCDESTROY:
      ReleaseModeless(dialog, state);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

HWND ShowColourOptionsDialog(HWND owner, DialogHost& host) {
  auto* state = new ColourOptionsState{&host, {}};
  return ShowModeless(owner, IDD_COLOUR_OPTIONS, ColourOptionsProc, state);
}
