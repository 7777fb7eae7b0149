// "Background/Fog Settings": fog mode buttons and bars for fog density, start, cutoff and the
// grey shared by background and fog. Every change applies at once and renders a new frame.

#include <algorithm>

#include "app/dialogs/dialog_ids.h"
#include "app/dialogs/dialog_support.h"
#include "app/dialogs/settings_dialogs.h"
#include "session/fog_logic.h"

namespace {

// Allocated in ShowBackgroundDialog and freed at WM_NCDESTROY. `positions` keeps the bar positions
// between messages, so a scroll changes one entry and the whole set can be applied.
struct BackgroundState {
  DialogHost* host = nullptr;
  FogPositions positions;
};

// Bar 2 is control 13; OnHScroll subtracts the same base to get back from control to index.
int BarId(int32_t bar) {
  return IDC_FOG_DENSITY_BAR + bar;
}

// The clamp keeps the id inside the button group: a mode of 7 would check IDC_FOG_S, a mode of -1
// IDC_FOG_OFF.
void CheckFogMode(HWND dialog, int32_t mode) {
  if (!CheckRadioButton(dialog, IDC_FOG_OFF, IDC_FOG_S, IDC_FOG_OFF + std::clamp(mode, 0, 3)))
    ReportFailure("CheckRadioButton");
}

INT_PTR OnInitDialog(HWND dialog, BackgroundState* state) {
  AttachDialogState(dialog, state);
  const RenderSettings& settings = state->host->settings;
  state->positions = FogPositionsFrom(settings);
  for (int32_t bar = 0; bar < kFogBarCount; ++bar) {
    const ScrollRule rule = FogBarRule(bar);
    InitBar(dialog, BarId(bar), rule.lo, rule.hi, state->positions.value[bar]);
    ShowNumber(dialog, BarId(bar) + kValueTextOffset, state->positions.value[bar]);
  }
  CheckFogMode(dialog, settings.fogMode);
  return TRUE;
}

// The buttons are not automatic: the check read here is the one from before the click.
INT_PTR OnFogModeButton(HWND dialog, BackgroundState& state, int id) {
  const bool wasChecked = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
  RenderSettings& settings = state.host->settings;
  // Button 312 passes 2. The resulting mode may differ from the button clicked, as it also depends
  // on the earlier check, so the marks are set from the result and not from `id`.
  settings.fogMode = FogModeAfterClick(id - IDC_FOG_OFF, wasChecked);
  CheckFogMode(dialog, settings.fogMode);
  ComputeLightVectors(settings);
  // Fog modes with a cutoff drop spheres in the projection: a new raster is needed.
  if (state.host->requestRedraw) state.host->requestRedraw(Redraw::kFog);
  return TRUE;
}

INT_PTR OnCommand(HWND dialog, BackgroundState& state, WPARAM wParam) {
  const int id = LOWORD(wParam);
  if (id >= IDC_FOG_OFF && id <= IDC_FOG_S) {
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    return OnFogModeButton(dialog, state, id);
  }
  // Changes were applied as they were made, so OK closes without a redraw; WM_CLOSE asks for one.
  if (id == IDOK) return CloseModeless(dialog, *state.host, false);
  return FALSE;
}

INT_PTR OnHScroll(HWND dialog, BackgroundState& state, WPARAM wParam, LPARAM lParam) {
  const ScrollRequest request = ReadScrollRequest(wParam, lParam);
  const int32_t bar = request.barId - IDC_FOG_DENSITY_BAR;
  // A message that came from no control has barId 0, which gives bar -11 and is refused before it
  // can index the positions.
  if (bar < 0 || bar >= kFogBarCount || request.code > kScrollThumbTrack) return FALSE;
  int32_t& position = state.positions.value[bar];
  const std::optional<int32_t> target =
      ScrollTarget(FogBarRule(bar), request.code, position, request.thumb);
  if (!target) return FALSE;

  position = *target;
  MoveBar(dialog, request.barId, position);
  ShowNumber(dialog, request.barId + kValueTextOffset, position);

  // All four values go back, whichever bar moved.
  DialogHost& host = *state.host;
  ApplyFogPositions(state.positions, host.settings);
  ComputeLightVectors(host.settings);
  // Runs after ApplyFogPositions because it takes the level from the settings. The brush grey is
  // derived from the level it returns.
  const int32_t level = SetBackgroundLevel(host.settings, host.settings.backgroundLevel);
  if (host.paneBrushChanged) host.paneBrushChanged(PaneBrushGrey(host.tables, level));
  if (host.requestRedraw) host.requestRedraw(Redraw::kFog);
  return TRUE;
}

INT_PTR CALLBACK BackgroundDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG)
    return OnInitDialog(dialog, reinterpret_cast<BackgroundState*>(lParam));
  BackgroundState* state = DialogState<BackgroundState>(dialog);
  // No state is attached before WM_INITDIALOG or after the release at WM_NCDESTROY.
  if (state == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      return OnCommand(dialog, *state, wParam);
    case WM_HSCROLL:
      return OnHScroll(dialog, *state, wParam, lParam);
    case WM_CLOSE:
      return CloseModeless(dialog, *state->host, true);
    case WM_NCDESTROY:
      ReleaseModeless(dialog, state);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// Only the address of `host` is kept, so the host must outlive the window.
HWND ShowBackgroundDialog(HWND owner, DialogHost& host) {
  auto* state = new BackgroundState{&host, {}};
  return ShowModeless(owner, IDD_BACKGROUND_FOG, BackgroundDialogProc, state);
}
