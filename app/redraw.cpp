#include "app/redraw.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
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

// 8-bit screens: the display image holds indices into the frame palette, which is realized on
// `dc`. They go through a DIB of palette indices, so that GDI maps each logical entry to the
// physical one the realization gave it; a device bitmap would take them as physical indices,
// which matches only where the realization happened to keep the entries in place.
void BlitPaletteIndices(const FrameBuffers& frame, const DisplayImage& image, HDC dc,
                        const PresentedImage& picture) {
  const int width = std::min(picture.blitWidth, frame.imageWidth);
  const int height = std::min(picture.blitHeight, picture.layout.displayRows);
  const int sourcePitch = picture.layout.rowBytes;
  if (width <= 0 || height <= 0 || sourcePitch < width) return;
  const int pitch = (width + 3) & ~3;
  std::vector<uint8_t> rows(static_cast<size_t>(pitch) * height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(rows.data() + static_cast<size_t>(y) * pitch,
                image.pixels + static_cast<size_t>(y) * sourcePitch, width);
  }
  struct {
    BITMAPINFOHEADER header;
    WORD indices[256];
  } info = {};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = width;
  info.header.biHeight = -height;  // top row first, like the display image
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biCompression = BI_RGB;
  info.header.biClrUsed = 256;
  for (int i = 0; i < 256; ++i) info.indices[i] = static_cast<WORD>(i);
  SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, rows.data(),
                    reinterpret_cast<const BITMAPINFO*>(&info), DIB_PAL_COLORS);
}

void BlitPicture(Application& app, HDC dc, const PresentedImage& picture) {
  const FrameBuffers& frame = app.frame;
  if (picture.realizePalette) {
    HPALETTE created = nullptr;
    HPALETTE previous = RealizeFramePalette(app.present.palette, dc, created);
    if (created) {
      BlitPaletteIndices(frame, app.present.image, dc, picture);
      SelectPalette(dc, previous, FALSE);
      DeleteObject(created);
      return;
    }
  }
  HBITMAP bitmap = CreateCompatibleBitmap(dc, frame.imageWidth, frame.imageHeight);
  if (!bitmap) return;
  SetBitmapBits(bitmap, static_cast<DWORD>(picture.layout.bitmapBytes), app.present.image.pixels);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ previousBitmap = SelectObject(memory, bitmap);
  BitBlt(dc, 0, 0, picture.blitWidth, picture.blitHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, previousBitmap);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

void BlitEmptyPane(Application& app, HDC dc, const EmptyPane& pane) {
  HBITMAP bitmap = CreateCompatibleBitmap(dc, pane.bitmapWidth, 1);
  if (!bitmap) return;
  SetBitmapBits(bitmap, static_cast<DWORD>(pane.byteCount), app.present.image.pixels);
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
  if (result.noRows) {
    std::printf("y_from=%d y_to=%d\n", 0, result.rowsTo);
    std::fflush(stdout);
  }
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

void RequestRedraw(Application& app, Redraw reason) {
  ShellState& shell = app.shell;
  FrameRequest request = FrameRequestFor(reason);
  // The outline pass rewrites the raster, so toon frames always rasterize anew; a spinning
  // picture changes its view every frame.
  if (ToonActive(app.settings)) request.reuseRaster = false;
  if (shell.spinEnabled && !shell.spinLoopActive) request = FrameRequest{};
  for (;;) {
    RenderToWindow(app, request);
    if (!shell.spinEnabled || !app.frameContext.packingReady || shell.spinLoopActive) return;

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
