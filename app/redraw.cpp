#include "app/redraw.h"

#include <cstdio>
#include <vector>

#include "render/view_transform.h"

namespace {

// A logical palette of the frame's entries, realized on `dc`. Returns the palette selected
// before, to be put back once the blit is done.
HPALETTE RealizeFramePalette(const FramePalette& palette, HDC dc, HPALETTE& created) {
  const int count = palette.entryCount;
  std::vector<unsigned char> storage(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
  auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
  logical->palVersion = static_cast<WORD>(kPaletteVersion);
  logical->palNumEntries = static_cast<WORD>(count);
  for (int i = 0; i < count; ++i) {
    const PaletteEntry& e = palette.entries[i];
    logical->palPalEntry[i] = PALETTEENTRY{e.red, e.green, e.blue, e.flags};
  }
  created = CreatePalette(logical);
  if (!created) return nullptr;
  HPALETTE previous = SelectPalette(dc, created, FALSE);
  RealizePalette(dc);
  return previous;
}

void BlitPicture(Application& app, HDC dc, const PresentedImage& picture) {
  const FrameBuffers& frame = app.frame;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, frame.imageWidth, frame.imageHeight);
  if (!bitmap) return;
  HPALETTE created = nullptr, previousPalette = nullptr;
  if (picture.realizePalette) previousPalette = RealizeFramePalette(app.present.palette, dc, created);
  SetBitmapBits(bitmap, static_cast<DWORD>(picture.layout.bitmapBytes), frame.displayImage);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ previousBitmap = SelectObject(memory, bitmap);
  // The bitmap holds indices into the frame palette: the memory context must read them
  // through the same palette, or the blit translates them through the default one.
  if (created) SelectPalette(memory, created, FALSE);
  BitBlt(dc, 0, 0, picture.blitWidth, picture.blitHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, previousBitmap);
  DeleteDC(memory);
  DeleteObject(bitmap);
  if (created) {
    SelectPalette(dc, previousPalette, FALSE);
    DeleteObject(created);
  }
}

void BlitEmptyPane(Application& app, HDC dc, const EmptyPane& pane) {
  HBITMAP bitmap = CreateCompatibleBitmap(dc, pane.bitmapWidth, 1);
  if (!bitmap) return;
  SetBitmapBits(bitmap, static_cast<DWORD>(pane.byteCount), app.frame.displayImage);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  for (int row = 0; row < pane.rows; ++row) {
    BitBlt(dc, 0, row, pane.blitWidth, 1, memory, 0, 0, SRCCOPY);
  }
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

void SyncFrameContext(Application& app) {
  FrameContext& context = app.frameContext;
  context.display = app.display;
  context.features = app.features;
  context.threadCount = app.threadCount;
  context.fullscreenActive = app.shell.fullscreenActive != 0;
  context.fullscreenHeight = app.metrics.screenHeight;
  context.workspaceColour = app.shell.workspaceColour;
}

}  // namespace

void RenderToWindow(Application& app, const FrameRequest& request) {
  SyncFrameContext(app);
  const FrameResult result = RenderFrame(app.frameContext, request);
  app.lastFrameTimes = result.times;
  ++app.framesRendered;
  if (result.output == FrameOutput::kNothing) return;
  HWND target = result.toScreen ? nullptr : app.shell.viewPane;
  HDC dc = GetDC(target);
  if (!dc) return;
  if (result.output == FrameOutput::kPicture) {
    if (result.picture.converted) BlitPicture(app, dc, result.picture);
  } else if (result.emptyPane.filled) {
    BlitEmptyPane(app, dc, result.emptyPane);
  }
  ReleaseDC(target, dc);
}

void RequestRedraw(Application& app, bool reuseRaster, bool reuseRotation, bool presentOnly) {
  ShellState& shell = app.shell;
  // The outline pass rewrites the raster, so toon frames always rasterize anew; a spinning
  // picture changes its view every frame.
  if (app.settings.toonActive) reuseRaster = false;
  if (shell.spinEnabled && !shell.spinLoopActive) reuseRaster = reuseRotation = presentOnly = false;
  for (;;) {
    FrameRequest request;
    request.reuseRaster = reuseRaster;
    request.reuseRotation = reuseRotation;
    request.presentOnly = presentOnly;
    RenderToWindow(app, request);
    if (!shell.spinEnabled || !GetPackingReady(app.frame) || shell.spinLoopActive) return;

    SpinStep(app.view);
    shell.spinLoopActive = 1;
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (GetMessage(&message, nullptr, 0, 0) == 0) ExitProcess(0);
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
    shell.spinLoopActive = 0;
  }
}

void SetPaneBrush(Application& app, int grey) {
  ShellState& shell = app.shell;
  HBRUSH brush = CreateSolidBrush(RGB(grey, grey, grey));
  if (!brush || !shell.viewPane) {
    if (brush) DeleteObject(brush);
    return;
  }
  SetClassLongPtr(shell.viewPane, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
  // Only a brush the pane made for itself is deleted: the class started with the brush that
  // the main window's class shares.
  if (shell.paneBrush) DeleteObject(shell.paneBrush);
  shell.paneBrush = brush;
}

int ApplyBackgroundLevel(Application& app, int level) {
  const int applied = SetBackgroundLevel(app.settings, level);
  SetPaneBrush(app, PaneBrushGrey(app.gamma, applied));
  return applied;
}
