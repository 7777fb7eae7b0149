// "Light Setup": the number of lights and, on a disc drawn on the dialog itself, the direction
// of the light chosen with "Select:". A click or drag in the disc aims that light; every change
// recomputes the light vectors and shades the frame again.

#include <windowsx.h>

#include "app/dialogs/dialog_ids.h"
#include "app/dialogs/dialog_support.h"
#include "app/dialogs/settings_dialogs.h"
#include "session/light_disc_logic.h"
#include "session/scroll_logic.h"

namespace {

// Serves both bars. They count from 1 while editedLight and lastLightIndex count from 0, hence the
// + 1 and - 1 wherever a position meets the state or the settings.
constexpr ScrollRule kLightBarRule{1, kMaxLights, 2, false};

// One per window, allocated in ShowLightDialog and freed at WM_NCDESTROY. The angles and the
// number of lights are not kept here but in the host's settings.
struct LightDialogState {
  DialogHost* host = nullptr;
  float unitX = 2, unitY = 2;  // pixels per dialog unit
  int32_t editedLight = 0;     // the light chosen with "Select:"
  int32_t draggedLight = 0;    // editedLight + 1 while the button is held after a click in the disc
  bool labelsDirty = false;    // value texts and bars to refresh after the next drawing
  int movedBar = 0;            // the bar whose position the refresh sets
};

RECT PixelBox(const LightDialogState& state, double left, double top, double right, double bottom) {
  return RECT{DialogUnitsToPixels(left, state.unitX), DialogUnitsToPixels(top, state.unitY),
              DialogUnitsToPixels(right, state.unitX), DialogUnitsToPixels(bottom, state.unitY)};
}

void FillEllipse(HDC dc, int colour, const RECT& box) {
  HBRUSH brush = GetSysColorBrush(colour);  // system brushes are shared: never deleted
  HGDIOBJ previous = SelectObject(dc, brush);
  if (previous == nullptr || previous == HGDI_ERROR) {
    ReportFailure("SelectObject");
    return;
  }
  if (!Ellipse(dc, box.left, box.top, box.right, box.bottom)) ReportFailure("Ellipse");
  // The DC is on loan from BeginPaint or GetDC, so it gets its old brush back.
  SelectObject(dc, previous);
}

void DrawMarker(HDC dc, const LightDialogState& state, int32_t light, int colour) {
  const RenderSettings& settings = state.host->settings;
  const DiscPoint p = LightMarkerCentre(settings.lightAzimuth[light], settings.lightPolar[light]);
  FillEllipse(
      dc, colour,
      PixelBox(state, p.x - kMarkerHalf, p.y - kMarkerHalf, p.x + kMarkerHalf, p.y + kMarkerHalf));
}

// The value texts and bars lag the settings until the disc is drawn; the lights take effect
// then too.
void RefreshLabels(HWND dialog, LightDialogState& state) {
  // Cleared first, so that a disc drawing set off by the calls below would not refresh a second
  // time.
  state.labelsDirty = false;
  RenderSettings& settings = state.host->settings;
  ShowNumber(dialog, IDC_LIGHT_SELECT_TEXT, state.editedLight + 1);
  // Both texts are rewritten on each refresh, but only the bar that sent the scroll message is
  // moved.
  if (state.movedBar == IDC_LIGHT_SELECT_BAR)
    MoveBar(dialog, IDC_LIGHT_SELECT_BAR, state.editedLight + 1);
  ShowNumber(dialog, IDC_LIGHT_COUNT_TEXT, settings.lastLightIndex + 1);
  if (state.movedBar == IDC_LIGHT_COUNT_BAR)
    MoveBar(dialog, IDC_LIGHT_COUNT_BAR, settings.lastLightIndex + 1);
  SetLightCount(settings, settings.lastLightIndex + 1);
  ComputeLightVectors(settings);
  if (state.host->requestRedraw) state.host->requestRedraw(Redraw::kShading);
}

void DrawDisc(HWND dialog, HDC dc, LightDialogState& state) {
  const RenderSettings& settings = state.host->settings;
  FillEllipse(dc, COLOR_BTNSHADOW, PixelBox(state, kDiscFirst, kDiscFirst, kDiscLast, kDiscLast));
  // lastLightIndex is inclusive, so 0 still draws one marker. The second test bounds the index
  // whatever the settings hold.
  for (int32_t light = 0; light <= settings.lastLightIndex && light < kMaxLights; ++light)
    DrawMarker(dc, state, light, COLOR_BTNFACE);
  // Drawn last so that it lies on top of the other markers. "Select:" is not limited by the number
  // of lights in use: with index 1 chosen while lastLightIndex is 0, no marker is highlighted.
  if (state.editedLight <= settings.lastLightIndex)
    DrawMarker(dc, state, state.editedLight, COLOR_BTNHIGHLIGHT);
  if (state.labelsDirty) RefreshLabels(dialog, state);
}

// For drawing outside WM_PAINT, where the DC comes from GetDC and must go back through ReleaseDC.
void DrawDiscNow(HWND dialog, LightDialogState& state) {
  HDC dc = GetDC(dialog);
  if (dc == nullptr) {
    ReportFailure("GetDC");
    return;
  }
  DrawDisc(dialog, dc, state);
  ReleaseDC(dialog, dc);
}

INT_PTR OnInitDialog(HWND dialog, LightDialogState* state) {
  AttachDialogState(dialog, state);
  DialogUnits(*state->host, state->unitX, state->unitY);
  state->editedLight = 0;
  state->labelsDirty = false;
  state->draggedLight = 0;
  const int32_t count = state->host->settings.lastLightIndex + 1;
  InitBar(dialog, IDC_LIGHT_SELECT_BAR, kLightBarRule.lo, kLightBarRule.hi, 1);
  ShowNumber(dialog, IDC_LIGHT_SELECT_TEXT, 1);
  InitBar(dialog, IDC_LIGHT_COUNT_BAR, kLightBarRule.lo, kLightBarRule.hi, count);
  ShowNumber(dialog, IDC_LIGHT_COUNT_TEXT, count);
  return TRUE;
}

// BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
INT_PTR OnPaint(HWND dialog, LightDialogState& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(dialog, &paint);
  if (dc == nullptr) {
    ReportFailure("BeginPaint");
    return TRUE;
  }
  DrawDisc(dialog, dc, state);
  EndPaint(dialog, &paint);
  return TRUE;
}

// Takes a mouse position in client pixels. The angles are stored before the vectors are computed,
// and both before the disc and the frame are drawn, so that the two show the same direction. The
// first successful call starts the drag, and later ones continue it without the box test.
void AimEditedLight(HWND dialog, LightDialogState& state, int32_t mx, int32_t my) {
  // Outside the disc a click does nothing, but a drag that began inside may leave it.
  const bool dragging = state.draggedLight == state.editedLight + 1;
  if (!dragging && !InAimBox(mx, my, state.unitX, state.unitY)) return;
  RenderSettings& settings = state.host->settings;
  const LightAngles angles = AimLight(mx, my, state.unitX, state.unitY);
  settings.lightAzimuth[state.editedLight] = angles.azimuth;
  settings.lightPolar[state.editedLight] = angles.polar;
  ComputeLightVectors(settings);
  // FALSE leaves the background unerased, and UpdateWindow has the paint handled at once instead
  // of when the queue is empty.
  if (!InvalidateRect(dialog, nullptr, FALSE)) ReportFailure("InvalidateRect");
  if (!UpdateWindow(dialog)) ReportFailure("UpdateWindow");
  if (state.host->requestRedraw) state.host->requestRedraw(Redraw::kShading);
  if (!dragging) SetCapture(dialog);  // so that the release ends the drag wherever it happens
  // Index + 1, so that 0 can mean no drag: dragging light 0 stores 1. Set after SetCapture, so
  // that a WM_CAPTURECHANGED during that call cannot clear it.
  state.draggedLight = state.editedLight + 1;
  DrawDiscNow(dialog, state);
}

INT_PTR OnLButtonDown(HWND dialog, LightDialogState& state, LPARAM lParam) {
  AimEditedLight(dialog, state, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  return TRUE;
}

INT_PTR OnMouseMove(HWND dialog, LightDialogState& state, LPARAM lParam) {
  // Without a drag the mouse may pass over the disc and aim nothing.
  if (state.draggedLight == 0) return FALSE;
  // These macros give signed values. With the mouse captured, a position left of or above the
  // dialog is negative and must stay so.
  AimEditedLight(dialog, state, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  return TRUE;
}

INT_PTR OnLButtonUp(HWND dialog, LightDialogState& state) {
  // A press outside the disc takes no capture yet still ends in this message, so the capture is
  // released only when this dialog holds it.
  state.draggedLight = 0;
  if (GetCapture() == dialog && !ReleaseCapture()) ReportFailure("ReleaseCapture");
  return TRUE;
}

INT_PTR OnHScroll(HWND dialog, LightDialogState& state, WPARAM wParam, LPARAM lParam) {
  const ScrollRequest request = ReadScrollRequest(wParam, lParam);
  if (request.code > kScrollThumbTrack) return FALSE;
  RenderSettings& settings = state.host->settings;
  if (request.barId == IDC_LIGHT_SELECT_BAR) {
    const auto target =
        ScrollTarget(kLightBarRule, request.code, state.editedLight + 1, request.thumb);
    if (!target) return FALSE;
    // Position 1 selects light 0. The settings stay as they are, since only the choice of light to
    // edit changes.
    state.editedLight = *target - 1;
  } else if (request.barId == IDC_LIGHT_COUNT_BAR) {
    const auto target =
        ScrollTarget(kLightBarRule, request.code, settings.lastLightIndex + 1, request.thumb);
    if (!target) return FALSE;
    // Stored before the drawing below, so that the disc shows the new number of markers.
    SetLightCount(settings, *target);
  } else {
    return FALSE;
  }
  // Both fields must be set before DrawDiscNow, which runs RefreshLabels at its end. Without the
  // flag the texts, the bar and the rendered frame would not follow the change.
  state.movedBar = request.barId;
  state.labelsDirty = true;
  DrawDiscNow(dialog, state);
  return TRUE;
}

INT_PTR CALLBACK LightDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG)
    return OnInitDialog(dialog, reinterpret_cast<LightDialogState*>(lParam));
  LightDialogState* state = DialogState<LightDialogState>(dialog);
  if (state == nullptr) return FALSE;
  switch (message) {
    case WM_PAINT:
      return OnPaint(dialog, *state);
    case WM_LBUTTONDOWN:
      return OnLButtonDown(dialog, *state, lParam);
    case WM_MOUSEMOVE:
      return OnMouseMove(dialog, *state, lParam);
    case WM_LBUTTONUP:
      return OnLButtonUp(dialog, *state);
    // Another window can take the capture without a button release reaching this one. Ending the
    // drag here keeps later mouse moves from aiming the light.
    case WM_CAPTURECHANGED:
      state->draggedLight = 0;
      return TRUE;
    case WM_HSCROLL:
      return OnHScroll(dialog, *state, wParam, lParam);
    case WM_CLOSE:
      return CloseModeless(dialog, *state->host, true);
    case WM_NCDESTROY:
      // Deletes `state`, so nothing after this line may use it.
      ReleaseModeless(dialog, state);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// The remaining members keep their defaults until OnInitDialog replaces the dialog units. `host`
// is held by address and must outlive the window.
HWND ShowLightDialog(HWND owner, DialogHost& host) {
  auto* state = new LightDialogState;
  state->host = &host;
  return ShowModeless(owner, IDD_LIGHT_SETUP, LightDialogProc, state);
}
