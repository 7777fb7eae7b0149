/*
 * Takes the program from process start to the end of its message loop. StartProgram works in a
 * fixed order: window classes, metrics and display format, then the main window, then a
 * measure-and-resize pass that gives the pane its target size, and last ApplyStartupSettings,
 * which fills the tables and detects the processor. Environment texts pass through small parsers
 * that fall back to defaults. Failures that leave no usable window end the process here instead of
 * returning to the caller.
 */
#include "app/startup.h"

#include <commctrl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/dpi_win.h"
#include "app/main_window.h"
#include "app/redraw.h"
#include "app/resource_ids.h"
#include "app/view_pane.h"
#include "base/out_of_memory.h"
#include "render/view_transform.h"
#include "session/defaults.h"

namespace {

constexpr int kWindowX = 35;
constexpr int kWindowY = 15;

[[noreturn]] void FailStartup() {
  // Read before anything else, because the calls below can overwrite the thread's last error.
  const DWORD error = GetLastError();
  // Windows destroys a main window that failed its creation, and its WM_DESTROY posts the quit
  // message, which would close the box below before anyone saw it.
  MSG quit;
  PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // `text`, hence the cast and the LocalFree. If no text is found, `text` stays null and the box
  // is empty.
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                 reinterpret_cast<char*>(&text), 0, nullptr);
  MessageBoxA(nullptr, text ? text : "", "Error", MB_SYSTEMMODAL | MB_ICONINFORMATION);
  if (text) LocalFree(text);
  ExitProcess(1);
}

// Uses string literals only, so no text has to be built while memory is short.
[[noreturn]] void OutOfMemoryBox() {
  MessageBoxA(nullptr, "memerr", "error", MB_SYSTEMMODAL | MB_ICONWARNING);
  ExitProcess(1);
}

// Copies an environment variable into a cleared 32-byte buffer; false when it does not exist.
bool ReadEnvironment(const char* name, char (&buffer)[32]) {
  std::memset(buffer, 0, sizeof buffer);
  // A length of 0 means either an empty variable or a missing one, and only the last error tells
  // them apart. It is cleared first so that an older error is not mistaken for this call's.
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  if (length == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  // Too long for the buffer: the variable exists but its text is not kept.
  if (length >= sizeof buffer) buffer[0] = 0;
  return true;
}

// Each round clears the lowest set bit, so the loop runs once per set bit: 0x7FFF takes 15 rounds.
int CountBits(DWORD value) {
  int bits = 0;
  for (; value; value &= value - 1) ++bits;
  return bits;
}

}  // namespace

// Keeps 100 pixels of the screen free in each direction, up to a fixed maximum: 1920 x 1080 gives
// 800 x 700, 640 x 480 gives 540 x 380.
PaneSize InitialPaneSize(int screenWidth, int screenHeight) {
  return {std::min(screenWidth - 100, 800), std::min(screenHeight - 100, 700)};
}

float DisplayGammaFrom(const char* text) {
  if (!text || !*text) return kDefaultGamma;
  // Text after the number is ignored, so "2.2x" gives 2.2. Text that is no number converts to 0
  // and fails the range test, and so does a NaN, since both comparisons are then false.
  const float value = static_cast<float>(std::strtod(text, nullptr));
  return value >= 0.5f && value <= 3.0f ? value : kDefaultGamma;
}

int ThreadCountFrom(const char* text) {
  if (!text) return 1;
  // strtol reports overflow only through errno and does not clear it on success. A number too
  // large becomes INT_MAX, one too far below zero becomes 1, and so do "0" and "abc".
  errno = 0;
  const long value = std::strtol(text, nullptr, 10);
  if (errno == ERANGE || value > INT_MAX) return value > 0 ? INT_MAX : 1;
  return value >= 1 ? static_cast<int>(value) : 1;
}

int ProbeDisplayBitfields() {
  // Room for 256 colours behind the header, because GetDIBits writes a colour table or the three
  // masks there, depending on the format.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 1, 1);
  auto* bitmapInfo = reinterpret_cast<BITMAPINFO*>(&info);
  // Called twice on purpose: with a bit count of zero the first call only fills in the header, and
  // the second finds a format there and adds the masks or colours.
  GetDIBits(screen, bitmap, 0, 1, nullptr, bitmapInfo, DIB_RGB_COLORS);
  GetDIBits(screen, bitmap, 0, 1, nullptr, bitmapInfo, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
  if (info.header.biCompression == BI_BITFIELDS) {
    const auto* masks = reinterpret_cast<const DWORD*>(info.colours);
    // Masks of 5, 6 and 5 bits together give 16; three masks of 5 bits give 15.
    return CountBits(masks[0] | masks[1] | masks[2]);
  }
  if (info.header.biBitCount == 16 && info.header.biCompression == BI_RGB) return 15;
  return info.header.biBitCount;
}

void DetectDisplayFormat(Application& app) {
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL);
  app.display.displayBits = bits;
  app.display.display565 = 0;
  // A 15-bit screen is stored as 16 bits with display565 at 0, so the two fields have to be read
  // together.
  if (bits == 15) {
    app.display.displayBits = 16;
  } else if (bits == 16) {
    app.display.display565 = 1;
    // The question appears only when the device reports 16 bits and the probe disagrees. Yes
    // selects the 15-bit layout; No and Cancel both keep 5-6-5.
    if (ProbeDisplayBitfields() != 16) {
      const int answer = MessageBoxA(
          nullptr, "Detection may be wrong on certain systems,\nreally use 15 Bits (instead of 16)? ",
          "Display with 15 bits detected", MB_SYSTEMMODAL | MB_ICONQUESTION | MB_YESNOCANCEL);
      if (answer == IDYES) app.display.display565 = 0;
    }
  }
  // Half-resolution dragging is switched off for screens of 8 bits or less. The menu does not
  // exist yet at start-up, so StartProgram removes the check mark later.
  if (bits <= 8) app.shell.accelMouse = 0;
  app.display.displayColours = GetDeviceCaps(screen, NUMCOLORS);
  ReleaseDC(nullptr, screen);
}

void DetectWindowsVersion(Application& app) {
  if (app.version.detected) return;
  // Set before the query, so a failed query is not repeated and both flags stay 0.
  app.version.detected = true;
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return;
#pragma GCC diagnostic pop
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    app.version.osIsWin9x = 1;
    if (info.dwMajorVersion == 4 && info.dwMinorVersion == 0) app.version.osIsWin95 = 1;
  }
}

void DetectProcessor(Application& app) {
  app.features = ProcessorFeatures{};
  DetectWindowsVersion(app);
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  int level = system.wProcessorLevel;
  // On Windows 95 the level is derived from the processor type instead. Types 486 and 586 become
  // negative levels, and a negative level returns with the features still at their defaults.
  if (app.version.osIsWin95) {
    level = system.dwProcessorType == 586 ? -5 : system.dwProcessorType == 486 ? -4
                                                 : static_cast<int>(system.dwProcessorType);
  }
  if (level < 0) return;
  app.features = DetectProcessorFeatures();
  // On Windows 9x these three stay off whatever the processor reports.
  if (app.version.osIsWin9x) {
    app.features.cpuHasSse2 = 0;
    app.features.cpuHasSse41 = 0;
    app.features.cpuHasAvx2 = 0;
  }
}

void ApplyStartupSettings(Application& app) {
  if (!app.shell.startupSettingsPending) return;
  RenderSettings& settings = app.settings;
  SetDefaultLightAngles(settings);

  // The default tables are built first so that they exist without DISPLAY_GAMMA; a variable with
  // text then rebuilds them.
  BuildGammaTables(settings, app.gamma, kDefaultGamma);
  char buffer[32];
  if (ReadEnvironment("DISPLAY_GAMMA", buffer) && buffer[0]) {
    BuildGammaTables(settings, app.gamma, DisplayGammaFrom(buffer));
  }
  // A missing variable arrives as null and one too long for the buffer as an empty text. Both end
  // as one thread.
  app.threadCount = ThreadCountFrom(ReadEnvironment("NUMBER_OF_PROCESSORS", buffer) ? buffer : nullptr);

  BuildSpecularTable(app.settings, 0.2f, 50);
  BuildColourTable(app.colours);
  DetectProcessor(app);
  // Needs the result of DetectProcessor above. With SSE4.1 drag frames are drawn at full
  // resolution, and the menu item has to follow the field.
  if (app.features.cpuHasSse41) {
    app.shell.accelMouse = 0;
    if (app.shell.mainWindow) CheckMenuItem(GetMenu(app.shell.mainWindow), CMD_ACCEL_MOUSE, MF_UNCHECKED);
  }
  // Depends on displayColours, so DetectDisplayFormat must have run before.
  ApplyBackgroundLevel(app, DefaultBackgroundLevel(app.display.displayColours));

  app.view.viewElevation = 90;
  app.view.viewRoll = 0;
  app.view.viewAzimuth = 0;
  // The rotation is derived from the three angles, so it has to be rebuilt after they are set.
  BuildViewRotation(app.view);

  ReleaseSphereList(app.spheres);
  // While this is false, SavePoster returns without asking anything.
  app.frameContext.packingReady = false;
  app.shell.startupSettingsPending = false;
}

bool RegisterWindowClasses(Application& app, HINSTANCE instance) {
  ShellState& shell = app.shell;
  // One brush serves both classes. It is made from buttonFace, which must be set before the first
  // call.
  if (!shell.classBrush) shell.classBrush = CreateSolidBrush(shell.buttonFace);

  WNDCLASSEXA main = {};
  main.cbSize = sizeof main;
  main.style = CS_HREDRAW | CS_VREDRAW;
  main.lpfnWndProc = MainWindowProc;
  main.hInstance = instance;
  main.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  main.hIconSm = LoadIcon(nullptr, IDI_APPLICATION);
  main.hCursor = LoadCursor(nullptr, IDC_ARROW);
  main.hbrBackground = shell.classBrush;
  main.lpszClassName = kMainClass;
  if (!RegisterClassExA(&main)) return false;

  WNDCLASSEXA pane = {};
  pane.cbSize = sizeof pane;
  pane.style = CS_HREDRAW | CS_VREDRAW;
  pane.lpfnWndProc = ViewPaneProc;
  pane.hInstance = instance;
  pane.hCursor = LoadCursor(nullptr, IDC_ARROW);
  pane.hbrBackground = shell.classBrush;
  pane.lpszClassName = kPaneClass;
  return RegisterClassExA(&pane) != 0;
}

void UnregisterWindowClasses(HINSTANCE instance) {
  UnregisterClassA(kPaneClass, instance);
  UnregisterClassA(kMainClass, instance);
}

void InstallOutOfMemoryHandler() { SetOutOfMemoryHandler(OutOfMemoryBox); }

void StartProgram(Application& app, HINSTANCE instance) {
  ShellState& shell = app.shell;
  shell.instance = instance;
  // ICC_BAR_CLASSES covers the status bar's class, which must be registered before such a bar can
  // be created.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  shell.buttonFace = GetSysColor(COLOR_BTNFACE);
  shell.workspaceColour = GetSysColor(COLOR_APPWORKSPACE);
  if (!RegisterWindowClasses(app, instance)) FailStartup();

  SetBackgroundLevel(app.settings, app.settings.backgroundLevel);
  // A provisional size, with the centre at half of it, until the pane is sized and measured.
  app.frame.imageWidth = 352;
  app.frame.imageHeight = 240;
  app.frame.imageCentreX = 176;
  app.frame.imageCentreY = 120;

  SystemMetrics& m = app.metrics;
  m.screenWidth = GetSystemMetrics(SM_CXSCREEN);
  m.screenHeight = GetSystemMetrics(SM_CYSCREEN);
  m.windowFrameWidth = GetSystemMetrics(SM_CXFRAME);
  m.windowFrameHeight = GetSystemMetrics(SM_CYFRAME);
  m.captionHeight = GetSystemMetrics(SM_CYCAPTION);
  m.menuHeight = GetSystemMetrics(SM_CYMENU);
  const LONG units = GetDialogBaseUnits();
  // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
  // base height: a base of 8 x 16 pixels gives 2.0 for both.
  shell.dialogUnitX = LOWORD(units) * 0.25f;
  shell.dialogUnitY = HIWORD(units) * 0.125f;

  DetectDisplayFormat(app);

  const PaneSize target = InitialPaneSize(m.screenWidth, m.screenHeight);
  // Only an estimate of the outer size; what the frame, menu and status bar really take is
  // measured once the window exists.
  const int outerWidth = target.width + 2 * m.windowFrameWidth;
  const int outerHeight = target.height + 3 * m.windowFrameHeight + GetSystemMetrics(SM_CYBORDER) +
                          m.menuHeight + m.captionHeight + 25;

  HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_MAINMENU));
  // Creation sends messages to the window procedures before it returns, so the classes, metrics
  // and display format must be ready by now. The last argument hands them the Application.
  HWND window = CreateWindowExA(0, kMainClass, "Sferion",
                                WS_OVERLAPPEDWINDOW | WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                kWindowX, kWindowY, outerWidth, outerHeight, nullptr, menu,
                                instance, &app);
  if (!window) FailStartup();
  // GetDialogBaseUnits measured the system font at the system DPI; a window on another screen
  // (per-monitor awareness) is drawn at that screen's DPI.
  shell.dpi = WindowDpi(window);
  // With a system DPI of 96 and a window at 144 the factor is 1.5, and a unit of 2.0 becomes 3.0.
  const float dpiScale = static_cast<float>(shell.dpi) / static_cast<float>(SystemDpi());
  shell.dialogUnitX *= dpiScale;
  shell.dialogUnitY *= dpiScale;
  // Catches up on DetectDisplayFormat, which may have cleared accelMouse before there was a menu.
  if (app.shell.accelMouse == 0) CheckMenuItem(menu, CMD_ACCEL_MOUSE, MF_UNCHECKED);
  shell.leftDragging = 0;
  shell.rightDragging = 0;

  RECT rect;
  GetWindowRect(window, &rect);
  if (rect.bottom - rect.top != outerHeight) {
    SetWindowPos(window, nullptr, kWindowX, kWindowY, outerWidth, outerHeight, SWP_SHOWWINDOW);
  }
  GetWindowRect(shell.statusBar, &rect);
  shell.statusBarHeight = rect.bottom - rect.top;
  MoveWindow(shell.statusBar, 0, app.frame.imageHeight, outerWidth, shell.statusBarHeight, TRUE);
  InvalidateRect(shell.viewPane, nullptr, TRUE);
  // The window's first layout ran before the status bar was measured; lay the pane out above
  // it now, so that the resize below makes the pane itself exactly the target size.
  RECT client;
  GetClientRect(window, &client);
  MoveWindow(shell.viewPane, 0, 0, client.right, client.bottom - shell.statusBarHeight, TRUE);

  RECT paneRect;
  GetWindowRect(shell.viewPane, &paneRect);
  app.frame.imageWidth = paneRect.right - paneRect.left;
  app.frame.imageHeight = paneRect.bottom - paneRect.top;

  GetWindowRect(window, &rect);
  // Outer size minus pane size is what everything around the pane takes, and the target is added
  // to that. With a target width of 800, a window 816 wide and a pane of 798, the new width is
  // 818.
  const int width = target.width + (rect.right - rect.left) - app.frame.imageWidth;
  const int height = target.height + (rect.bottom - rect.top) - app.frame.imageHeight;
  SetWindowPos(window, nullptr, kWindowX, kWindowY, width, height, SWP_SHOWWINDOW);

  // Runs after the window exists, so that it can also change the menu check when it turns
  // accelMouse off.
  ApplyStartupSettings(app);
  shell.viewCursor = LoadCursor(nullptr, IDC_ARROW);
  // Taken again from the current image size, since the resize above may have changed it.
  app.frame.imageCentreX = app.frame.imageWidth / 2;
  app.frame.imageCentreY = app.frame.imageHeight / 2;
}

int RunMessageLoop(Application& app, void (*closing)(Application&)) {
  MSG message;
  for (;;) {
    const BOOL result = GetMessage(&message, nullptr, 0, 0);
    if (result == 0) break;
    // Keys such as Tab and Enter work in the modeless dialog through this call. A message it has
    // handled must not be dispatched a second time.
    if (app.shell.modelessDialog && IsDialogMessage(app.shell.modelessDialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
  if (closing) closing(app);
  DestroyWindow(app.shell.mainWindow);
  // `message` still holds the WM_QUIT that ended the loop; its wParam is the exit code.
  return static_cast<int>(message.wParam);
}
