#include "app/clipboard.h"

#include <cstring>

#include "present/display_rgb.h"

std::vector<uint8_t> BuildClipboardDib(const Application& app) {
  const FrameBuffers& frame = app.frame;
  if (!app.frameContext.packingReady || frame.renderWidth <= 0 || frame.renderHeight <= 0) return {};
  RgbImage rgb;
  if (app.display.displayBits == 32 || app.display.displayBits == 24) {
    const PresentContext context{app.gamma, app.settings, app.colours, app.display,
                                 ViewsAcross(app.view), app.threadCount,
                                 app.features.cpuHasSse2 != 0};
    const DisplayLayout layout = ComputeDisplayLayout(frame, app.present, context);
    rgb = DisplayImageToRgb(app.present.image, layout, app.display, app.present.palette, app.colours);
  } else {
    rgb = ColourBufferToRgb(frame, app.gamma, ViewsAcross(app.view));
  }
  const int32_t width = rgb.width, height = rgb.height;
  if (width <= 0 || height <= 0) return {};
  const int32_t rowBytes = DibRowBytes(width);
  std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(rowBytes) * height);
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(rowBytes) * height;
  std::memcpy(dib.data(), &header, sizeof header);
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* source = rgb.pixels.data() + static_cast<size_t>(height - 1 - i) * width * 3;
    uint8_t* row = dib.data() + sizeof header + static_cast<size_t>(i) * rowBytes;
    for (int32_t j = 0; j < width; ++j) {
      row[3 * j + 0] = source[3 * j + 2];
      row[3 * j + 1] = source[3 * j + 1];
      row[3 * j + 2] = source[3 * j + 0];
    }
  }
  return dib;
}

void CopyToClipboard(Application& app) {
  const std::vector<uint8_t> dib = BuildClipboardDib(app);
  if (dib.empty()) return;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.size());
  void* memory = block ? GlobalLock(block) : nullptr;
  if (!memory) {
    if (block) GlobalFree(block);
    MessageBoxA(app.shell.mainWindow, "Out of memory.", "Sferion",
                MB_SYSTEMMODAL | MB_ICONWARNING);
    return;
  }
  std::memcpy(memory, dib.data(), dib.size());
  GlobalUnlock(block);
  if (!OpenClipboard(app.shell.mainWindow)) {
    GlobalFree(block);
    return;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_DIB, block)) GlobalFree(block);
  CloseClipboard();
}
