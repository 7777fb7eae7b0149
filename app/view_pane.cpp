/*
 * Handles the messages of the pane that shows the picture. A button press stores the start
 * position and a drag flag, MouseMove turns each step since the last stored position into
 * rotation, pan or zoom and draws a quick frame, and the release asks for a full redraw. Sizing
 * and painting render through the same RenderToWindow, with flags that say what can be reused. All
 * handlers share the Application that ViewPaneProc attaches to the window at creation.
 */
#include "app/view_pane.h"

#include <algorithm>

#include "app/redraw.h"
#include "render/view_transform.h"

namespace {

constexpr int kMaxPaneSize = 5000;

// The words are kept unsigned, so a captured pointer one pixel left of the pane is stored as
// 65535. MouseDelta takes care of the wrap.
void RememberPosition(ShellState& shell, LPARAM position) {
  shell.lastMouseX = LOWORD(position);
  shell.lastMouseY = HIWORD(position);
}

void ZoomDrag(Application& app, HWND pane, int y) {
  ShellState& shell = app.shell;
  const int dy = MouseDelta(y, shell.lastMouseY);
  // Moving down by 50 pixels adds 0.6 to the zoom, which stays within 0.1 and 120.
  app.view.zoom = std::clamp(app.view.zoom + dy * 0.012f, 0.1f, 120.0f);
  shell.lastMouseY = y;
  // Later moves are dropped so that the zoom follows the latest pointer position; their deltas
  // are not lost, the next move measures from the position remembered here. Buttons and other
  // messages stay queued.
  MSG dropped;
  while (PeekMessage(&dropped, pane, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
  }
  RenderDragFrame(app);
}

void MouseMove(Application& app, HWND pane, LPARAM position) {
  ShellState& shell = app.shell;
  const int x = LOWORD(position), y = HIWORD(position);
  // Tested first, so a zoom drag takes precedence when the right button is held too.
  if (shell.mouseMode == kMouseZoom && shell.leftDragging) {
    shell.lastMouseX = x;
    ZoomDrag(app, pane, y);
    return;
  }
  if (shell.rightDragging) {
    const int dx = MouseDelta(x, shell.lastMouseX), dy = MouseDelta(y, shell.lastMouseY);
    // Integer halving makes each step a multiple of 4, which RenderDragFrame can halve without a
    // remainder: 5 pixels pan by 8.
    app.view.panX += 4 * (dx / 2);
    app.view.panY -= 4 * (dy / 2);
    RememberPosition(shell, position);
    RenderDragFrame(app);
    if (!(shell.mouseMode == kMouseRotate && shell.leftDragging)) return;
  }
  if (shell.mouseMode == kMouseRotate && shell.leftDragging) {
    const int dx = MouseDelta(x, shell.lastMouseX), dy = MouseDelta(y, shell.lastMouseY);
    ViewState& view = app.view;
    // 100 pixels turn the view by 8 degrees. Elevation stops at -90 and 90, while azimuth wraps
    // around into 0 to 360.
    view.viewAzimuth -= dx * 0.08f;
    view.viewElevation += dy * 0.08f;
    view.viewElevation = std::clamp(view.viewElevation, -90.0f, 90.0f);
    while (view.viewAzimuth >= 360.0f) view.viewAzimuth -= 360.0f;
    while (view.viewAzimuth < 0.0f) view.viewAzimuth += 360.0f;
    BuildViewRotation(view);
    RememberPosition(shell, position);
    RenderDragFrame(app);
  }
}

void Paint(Application& app, HWND pane) {
  PAINTSTRUCT paint;
  // BeginPaint marks the pane as valid; without it Windows would keep sending WM_PAINT.
  BeginPaint(pane, &paint);
  // With an unchanged size the finished picture is only shown again; after a change everything is
  // rendered anew.
  const bool keep = app.shell.sizeChanged == 0;
  FrameRequest request;
  request.width = app.frame.imageWidth;
  request.height = app.frame.imageHeight;
  request.reuseRaster = keep;
  request.reuseRotation = keep;
  request.presentOnly = keep;
  RenderToWindow(app, request);
  app.shell.sizeChanged = 0;
  EndPaint(pane, &paint);
}

}  // namespace

// Takes the shorter way around the 16-bit range: from 65535 (that is, -1) to 2 the plain
// difference is -65533, and adding 65536 gives the true step of 3.
int MouseDelta(int now, int before) {
  int delta = (now & 0xFFFF) - (before & 0xFFFF);
  if (delta > 32767) delta -= 65536;
  if (delta < -32768) delta += 65536;
  return delta;
}

void RenderDragFrame(Application& app) {
  ViewState& view = app.view;
  const bool preview = app.shell.accelMouse != 0;
  const float zoom = view.zoom;
  const int32_t panX = view.panX, panY = view.panY;
  // Pan and zoom are halved along with the resolution, so the preview shows the same part of the
  // scene.
  if (preview) {
    app.frame.previewMode = 1;
    view.panX /= 2;
    view.panY /= 2;
    view.zoom *= 0.5f;
  }
  RenderToWindow(app, FrameRequest{});
  // Restored from the copies, not by doubling, because halving loses the remainder: a pan of 5
  // would come back as 4.
  if (preview) {
    view.zoom = zoom;
    view.panX = panX;
    view.panY = panY;
    app.frame.previewMode = 0;
  }
}

void ResizeImage(Application& app, HWND pane, int width, int height) {
  FrameBuffers& frame = app.frame;
  // Everything is cleared first, so a size rejected below leaves an empty image instead of the old
  // one. A minimised pane of 0 x 0 ends that way, as does a side above 5000.
  frame.imageWidth = frame.imageHeight = 0;
  app.present.image.width = app.present.image.height = 0;
  frame.imageCentreX = frame.imageCentreY = 0;
  app.present.blitWidth = 8;
  if (height > kMaxPaneSize) height = 0;
  if (width > kMaxPaneSize || width == 0 || height == 0) return;
  app.present.image.width = width;
  app.present.image.height = height;
  // The first sizing takes the frame's size from the pane's window rectangle instead of the
  // message.
  if (!app.shell.sizedOnce) {
    RECT rect;
    GetWindowRect(pane, &rect);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    app.shell.sizedOnce = 1;
  }
  frame.imageWidth = width;
  frame.imageHeight = height;
  frame.imageCentreX = width / 2;
  frame.imageCentreY = height / 2;
  app.present.blitWidth = BlitWidthFor(width);
  if (HWND child = GetWindow(pane, GW_CHILD)) MoveWindow(child, 0, 0, width, height, TRUE);
  FrameRequest request;
  // A new size leaves the view angles alone, so the rotation can be reused.
  request.reuseRotation = true;
  RenderToWindow(app, request);
}

LRESULT CALLBACK ViewPaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    // Messages that arrive before this pointer is stored find no Application and get default
    // handling.
    SetWindowLongPtr(pane, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  Application* app = ApplicationOf(pane);
  if (!app) return DefWindowProc(pane, message, wParam, lParam);
  ShellState& shell = app->shell;
  switch (message) {
    case WM_CREATE: {
      shell.viewPane = pane;
      HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
      if (shadow) {
        // The class is given the new brush before the old one is deleted, so it does not refer to
        // a deleted brush.
        SetClassLongPtr(pane, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(shadow));
        if (shell.paneBrush) DeleteObject(shell.paneBrush);
        shell.paneBrush = shadow;
      }
      return 0;
    }
    case WM_SIZE: ResizeImage(*app, pane, LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_PAINT: Paint(*app, pane); return 0;
    case WM_SETCURSOR: SetCursor(shell.viewCursor); return 0;
    case WM_LBUTTONDOWN:
      shell.leftDragging = 1;
      RememberPosition(shell, lParam);
      // Shift counts at the moment of the press; the zoom mode then lasts until the button is
      // released.
      if (shell.shiftDown && shell.mouseMode == kMouseRotate) shell.mouseMode = kMouseZoom;
      // Capture keeps moves and the release coming when the pointer leaves the pane; otherwise the
      // drag flag could stay set.
      SetCapture(pane);
      return 0;
    case WM_LBUTTONUP:
      shell.leftDragging = 0;
      // Cleared with the drag, so the next press zooms only if the flag has been set again.
      shell.shiftDown = 0;
      shell.ctrlDown = 0;
      ReleaseCapture();
      RequestRedraw(*app, Redraw::kEverything);
      if (shell.mouseMode == kMouseZoom) shell.mouseMode = kMouseRotate;
      return 0;
    case WM_RBUTTONDOWN:
      shell.rightDragging = 1;
      RememberPosition(shell, lParam);
      SetCapture(pane);
      return 0;
    case WM_RBUTTONUP:
      shell.rightDragging = 0;
      ReleaseCapture();
      RequestRedraw(*app, Redraw::kEverything);
      return 0;
    case WM_MOUSEMOVE: MouseMove(*app, pane, lParam); return 0;
    case WM_COMMAND: return 0;
    default: break;
  }
  return DefWindowProc(pane, message, wParam, lParam);
}
