/*
 * Turns the main window's messages and menu commands into changes of the Application record,
 * followed by redraw requests. MainWindowProc finds that record through the window's user data and
 * hands commands to RunCommand, keys to KeyDown and KeyUp, and sizes to Layout. A Calc run happens
 * inside RunCommand and reports back through ShellObserver; its redraws can dispatch further
 * messages, so RunCommand may be entered again before the run is over. The calcRunning flag keeps
 * such nested calls away from the sphere list.
 */
#include "app/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>

#include "app/about_box.h"
#include "app/calc_dialog.h"
#include "app/clipboard.h"
#include "app/dialogs/settings_dialogs.h"
#include "app/dialogs/statistics_dialog.h"
#include "app/dpi_win.h"
#include "app/fullscreen.h"
#include "app/menu_choices.h"
#include "app/redraw.h"
#include "app/resource_ids.h"
#include "app/startup.h"
#include "packing/removal.h"
#include "render/render_stages.h"
#include "render/view_transform.h"
#include "session/defaults.h"

namespace {

constexpr int32_t kMaxCalculationThreads = 64;

// The commands that rebuild or shrink the packing. With Spin on, a Calc run's redraws dispatch
// messages, and the run goes on growing the list it started: these wait until it is over.
constexpr int kPackingCommands[] = {CMD_CALC,          CMD_REMOVE_ABOVE_Z, CMD_REMOVE_OUTSIDE_R,
                                    CMD_REMOVE_INIT,   CMD_REMOVE_LARGER,  CMD_REMOVE_GROUP_A,
                                    CMD_REMOVE_GROUP_B};

bool IsPackingCommand(int id) {
  return std::find(std::begin(kPackingCommands), std::end(kPackingCommands), id) !=
         std::end(kPackingCommands);
}

void EnablePackingCommands(Application& app, bool enable) {
  HMENU menu = GetMenu(app.shell.mainWindow);
  for (int id : kPackingCommands) {
    EnableMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
  }
}

// What a Calc run asks of the window around it.
class ShellObserver : public CalculationObserver {
 public:
  // Holds a reference only, so the Application must outlive the observer; RunCalc keeps the
  // observer on its stack for one run.
  explicit ShellObserver(Application& app) : app_(app) {}
  void RunStarted() override {
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // The angles come first because RotateStage works from the same view. The packing is marked
    // ready only after the spheres have been through that stage.
    SetRunAngles(app_.view);
    RotateStage(app_.spheres, app_.view, app_.features, app_.threadCount);
    app_.frameContext.packingReady = true;
  }
  void ShowStatus(const std::string& text) override { SetStatusText(app_, text.c_str()); }
  void RequestRedraw() override {
    // An empty list leaves the flag as it stands, so a redraw before the first sphere does not
    // announce a packing. The call below needs its leading :: because the plain name would find
    // this method instead of the free function.
    if (app_.spheres.sphereCount != 0) app_.frameContext.packingReady = true;
    ::RequestRedraw(app_, Redraw::kEverything);
  }
  void RunFinished() override {
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    MessageBeep(0xFFFFFFFF);
  }

 private:
  Application& app_;
};

void RunCalc(Application& app) {
  // Cancel returns before the view is reset or a command is greyed, so the present picture stays
  // as it is.
  if (!ShowCalcDialog(app.shell.mainWindow, app.calculation)) return;
  ResetCalcView(app.view);
  ShellObserver observer(app);
  // The generation steps start one thread per chunk of parents; a NUMBER_OF_PROCESSORS far
  // beyond any machine must not turn into thousands of threads.
  const int32_t workers = std::min<int32_t>(app.threadCount, kMaxCalculationThreads);
  const CalculationContext context{app.spheres, app.colours, app.settings.hue, workers, observer};
  // The flag and the greyed items go on together before the run and come off together after the
  // statistics have counted the finished list. A path that left between them would keep the
  // packing commands blocked.
  app.shell.calcRunning = true;
  EnablePackingCommands(app, false);
  // Iteration mode 0 is passed as 1 and mode 1 as 0; the statistics below receive the same choice
  // as a bool that is true for mode 0. A negative result tells them that the run was aborted, so
  // its counts may be incomplete.
  const int32_t result =
      RunCalculation(context, app.calculation.iterationCount, 1 - app.calculation.iterationMode,
                     app.calculation.curvatureExponent);
  StatisticsAfterCalc(app.spheres, {app.calculation.iterationMode == 0,
                                    app.calculation.curvatureExponent,
                                    app.calculation.iterationCount, result < 0});
  EnablePackingCommands(app, true);
  app.shell.calcRunning = false;
  if (app.shell.afterCalcPause) Sleep(app.shell.afterCalcPause);
  app.shell.sizeChanged = 1;
  RequestRedraw(app, Redraw::kEverything);
}

// Moves the check mark of a menu radio group from one command to another.
void MoveCheck(Application& app, int from, int to) {
  HMENU menu = GetMenu(app.shell.mainWindow);
  // Unchecking comes first: when both commands are the same, as on choosing the current mode
  // again, the item ends up checked.
  CheckMenuItem(menu, static_cast<UINT>(from), MF_BYCOMMAND | MF_UNCHECKED);
  CheckMenuItem(menu, static_cast<UINT>(to), MF_BYCOMMAND | MF_CHECKED);
}

void SetStereo(Application& app, StereoMode mode) {
  // The old mode supplies the item to uncheck, so the check must move before the mode is
  // overwritten. SetShading and SetColourScheme keep the same order.
  MoveCheck(app, kStereoCommands[app.view.stereoMode], kStereoCommands[mode]);
  app.view.stereoMode = mode;
  RequestRedraw(app, Redraw::kEverything);
}

void SetShading(Application& app, ShadingMode mode) {
  MoveCheck(app, kShadingCommands[app.settings.shadingMode], kShadingCommands[mode]);
  app.settings.shadingMode = mode;
  RequestRedraw(app, Redraw::kEverything);
}

void SetColourScheme(Application& app, ColourScheme scheme) {
  MoveCheck(app, kColourSchemeCommands[app.colours.colourScheme], kColourSchemeCommands[scheme]);
  ApplyColourScheme(app.colours, app.spheres, scheme, app.settings.hue);
  RequestRedraw(app, Redraw::kColours);
}

void Remove(Application& app, void (*operation)(SphereList&)) {
  // The statistics count the list again, so they are told only after it has shrunk. This helper
  // suits operations that need nothing but the list; the two threshold removals repeat its steps
  // in RunCommand because they also pass a number.
  operation(app.spheres);
  StatisticsAfterRemoval();
  RequestRedraw(app, Redraw::kEverything);
}

void KeepModeless(Application& app, HWND dialog) {
  // A null handle means that the dialog could not be created, and the handle kept so far then
  // stays. Asking for Statistics while it is open returns the existing window, which is stored
  // again.
  if (dialog) app.shell.modelessDialog = dialog;
}

void KeyDown(Application& app, WPARAM key) {
  ShellState& shell = app.shell;
  switch (key) {
    case VK_SHIFT: shell.shiftDown = 1; break;
    case VK_CONTROL: shell.ctrlDown = 1; break;
    case VK_ESCAPE:
      // Escape leaves fullscreen first and asks about quitting only in the normal window, so
      // getting from fullscreen to the end of the program takes two presses.
      if (shell.fullscreenActive) {
        SetFullscreen(app, 0);
      } else if (MessageBoxA(shell.mainWindow, "Really quit?", "Escape pressed",
                             MB_SYSTEMMODAL | MB_ICONQUESTION | MB_YESNOCANCEL) == IDYES) {
        PostQuitMessage(0);
      }
      break;
    case VK_F11: SetFullscreen(app, 1 - shell.fullscreenActive); break;
    default: break;
  }
}

void KeyUp(Application& app, WPARAM key) {
  ShellState& shell = app.shell;
  // A release counts only if its press was recorded here; a key pressed while another window had
  // the focus falls through to the return, without a redraw. Letting go of Shift also turns
  // zooming back into rotating, and either key ends a drag in progress.
  if (key == VK_SHIFT && shell.shiftDown) {
    shell.shiftDown = 0;
    if (shell.mouseMode == kMouseZoom) shell.mouseMode = kMouseRotate;
  } else if (key == VK_CONTROL && shell.ctrlDown) {
    shell.ctrlDown = 0;
  } else {
    return;
  }
  shell.leftDragging = 0;
  ReleaseCapture();
  RequestRedraw(app, Redraw::kEverything);
}

void Layout(Application& app, LPARAM size) {
  ShellState& shell = app.shell;
  // For a client area of 800 by 600 and a bar 20 high, the bar goes to y = 580 and the pane gets
  // 800 by 580. The bar's height is taken from the shell record, so it must be current before
  // WM_SIZE arrives; ApplyDpiChange updates it first for that reason.
  shell.clientWidth = LOWORD(size);
  shell.clientHeight = HIWORD(size);
  shell.sizeChanged = 1;
  MoveWindow(shell.statusBar, 0, shell.clientHeight - shell.statusBarHeight, shell.clientWidth,
             shell.statusBarHeight, TRUE);
  MoveWindow(shell.viewPane, 0, 0, shell.clientWidth, shell.clientHeight - shell.statusBarHeight,
             TRUE);
}

}  // namespace

Application* ApplicationOf(HWND window) {
  // Null until WM_NCCREATE has stored the pointer, so callers must check it.
  return reinterpret_cast<Application*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

void ToggleMenuItem(int& value, int id, HMENU menu) {
  // MF_CHECKED is 8, so the value flips between 0 and 8 and doubles as the menu flag. It must
  // start as one of these: a 1 would become 7, which is neither state.
  value = MF_CHECKED - value;
  CheckMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | static_cast<UINT>(value));
}

void SetStatusText(Application& app, const char* text) {
  SendMessageA(app.shell.statusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text));
}

bool RunCommand(Application& app, int id) {
  ShellState& shell = app.shell;
  // The result says whether the id was recognised, not whether anything changed: a cancelled
  // dialog and a packing command refused during a run both give true.
  HMENU menu = GetMenu(shell.mainWindow);
  // A greyed item cannot be chosen, but the command can still be sent.
  if (shell.calcRunning && IsPackingCommand(id)) return true;
  switch (id) {
    case CMD_CALC: RunCalc(app); break;
    case CMD_EXIT: SendMessage(shell.mainWindow, WM_CLOSE, 0, 0); break;
    case CMD_COPY: CopyToClipboard(app); break;
    case CMD_REMOVE_ABOVE_Z:
      // Both removal dialogs edit the same threshold, so a value entered for one is offered by the
      // other. On false the list is left alone.
      if (ShowRemoveZDialog(shell.mainWindow, app.removeThreshold)) {
        RemoveAboveZ(app.spheres, app.removeThreshold);
        StatisticsAfterRemoval();
        RequestRedraw(app, Redraw::kEverything);
      }
      break;
    case CMD_REMOVE_OUTSIDE_R:
      if (ShowRemoveRDialog(shell.mainWindow, app.removeThreshold)) {
        RemoveOutsideR(app.spheres, app.removeThreshold);
        StatisticsAfterRemoval();
        RequestRedraw(app, Redraw::kEverything);
      }
      break;
    case CMD_REMOVE_INIT: Remove(app, RemoveInitSpheres); break;
    case CMD_REMOVE_LARGER: Remove(app, RemoveLargerSpheres); break;
    case CMD_REMOVE_GROUP_A: Remove(app, RemoveGroupA); break;
    case CMD_REMOVE_GROUP_B: Remove(app, RemoveGroupB); break;
    // The item asks for 1 even in fullscreen, where SetFullscreen just renews the check mark.
    // Escape and F11 in KeyDown lead back out.
    case CMD_FULLSCREEN: SetFullscreen(app, 1); break;
    case CMD_ACCEL_MOUSE: ToggleMenuItem(shell.accelMouse, id, menu); break;
    case CMD_SPIN:
      ToggleMenuItem(shell.spinEnabled, id, menu);
      RequestRedraw(app, Redraw::kEverything);
      break;
    case CMD_STATISTICS:
      KeepModeless(app, ShowStatisticsDialog(shell.mainWindow, app.dialogHost));
      break;
    case CMD_LIGHT: KeepModeless(app, ShowLightDialog(shell.mainWindow, app.dialogHost)); break;
    case CMD_COLOUR_OPTIONS:
      KeepModeless(app, ShowColourOptionsDialog(shell.mainWindow, app.dialogHost));
      break;
    case CMD_BACKGROUND:
      KeepModeless(app, ShowBackgroundDialog(shell.mainWindow, app.dialogHost));
      break;
    case CMD_ABOUT:
      ShowAboutBox(shell.mainWindow);
      SetStatusText(app, "");
      break;
    default:
      // ChoiceOf gives the command's position in its table, negative if it is not there. That
      // position is cast to the mode, so each table must follow the order of its enum.
      if (const int mode = ChoiceOf(kStereoCommands, id); mode >= 0) {
        SetStereo(app, static_cast<StereoMode>(mode));
      } else if (const int scheme = ChoiceOf(kColourSchemeCommands, id); scheme >= 0) {
        SetColourScheme(app, static_cast<ColourScheme>(scheme));
      } else if (const int shading = ChoiceOf(kShadingCommands, id); shading >= 0) {
        SetShading(app, static_cast<ShadingMode>(shading));
      } else {
        return false;
      }
      break;
  }
  return true;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Some messages arrive before WM_NCCREATE, when no record is attached yet; they go to
  // DefWindowProc below. WM_NCCREATE itself also ends there, and its result lets the creation go
  // on.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  Application* app = ApplicationOf(window);
  if (!app) return DefWindowProc(window, message, wParam, lParam);
  ShellState& shell = app->shell;
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      shell.instance = create->hInstance;
      shell.mainWindow = window;
      shell.statusBar = CreateStatusWindowA(
          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBARS_SIZEGRIP | CCS_BOTTOM, "Ready", window,
          ID_STATUS_BAR);
      // No pane without the status bar, so that the last error stays the one of the failure.
      shell.viewPane = nullptr;
      if (shell.statusBar) {
        // The pane starts with no size, and Layout gives it one on WM_SIZE. The last argument
        // hands it the same Application.
        shell.viewPane = CreateWindowExA(0, kPaneClass, nullptr,
                                         WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                         window, nullptr, shell.instance, app);
      }
      if (!shell.viewPane) {
        // Without its children the window has nowhere to draw: failing WM_CREATE fails
        // CreateWindowEx, and start-up ends with the error the child left.
        shell.statusBar = nullptr;
        shell.mainWindow = nullptr;
        return -1;
      }
      break;
    }
    // WM_CLOSE does not reach DefWindowProc, which would destroy the window: it only posts the
    // quit message. CMD_EXIT takes this path too, without the question that Escape asks.
    case WM_CLOSE:
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_SIZE: Layout(*app, lParam); return 0;
    case WM_KEYDOWN: KeyDown(*app, wParam); return 0;
    case WM_KEYUP: KeyUp(*app, wParam); return 0;
    case WM_CHAR: return 0;
    case WM_MENUSELECT: {
      UINT noHelp[2] = {0, 0};
      MenuHelp(WM_MENUSELECT, wParam, lParam, nullptr, shell.instance, shell.statusBar, noHelp);
      return 0;
    }
    case WM_COMMAND:
      // The low word is the id for menu items and accelerators alike. Ids that RunCommand does not
      // know go on to DefWindowProc.
      if (RunCommand(*app, LOWORD(wParam))) return 0;
      break;
    case kDpiChangedMessage:
      ApplyDpiChange(*app, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    default: break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}
