/*
 * Copies the pane's picture to the clipboard as a device-independent bitmap. The size is worked
 * out first, a block of that size is allocated and filled while locked, and only then is the
 * clipboard opened. Until SetClipboardData succeeds the block belongs to this code, so the failure
 * paths that hold one free it.
 */
#include "app/clipboard.h"

#include <cstring>
#include <utility>

#include "app/pane_picture.h"

namespace {

// A 5 x 10 picture takes 40 + 16 * 10 = 200 bytes. Without a width the result is 0, and
// CopyToClipboard then leaves the clipboard's old contents alone.
size_t DibBytes(const PanePicture& source) {
  if (source.size.width <= 0) return 0;
  return sizeof(BITMAPINFOHEADER) +
         static_cast<size_t>(DibRowBytes(source.size.width)) * source.size.height;
}

void WriteDib(const Application& app, const PanePicture& source, uint8_t* block) {
  const int32_t width = source.size.width, height = source.size.height;
  const int32_t rowBytes = DibRowBytes(width);
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(rowBytes) * height;
  std::memcpy(block, &header, sizeof header);
  for (int32_t i = 0; i < height; ++i) {
    uint8_t* row = block + sizeof header + static_cast<size_t>(i) * rowBytes;
    // DIB row i is picture row height - 1 - i: the DIB stands bottom up.
    const int32_t y = height - 1 - i;
    PanePictureRow(app, source, y, row);
    for (int32_t j = 0; j < width; ++j) std::swap(row[3 * j], row[3 * j + 2]);
    // Five pixels fill 15 bytes of a 16-byte row, so one byte is cleared here.
    std::memset(row + 3 * width, 0, static_cast<size_t>(rowBytes - 3 * width));
  }
}

}  // namespace

HGLOBAL AllocateClipboardBlock(SIZE_T bytes) { return GlobalAlloc(GMEM_MOVEABLE, bytes); }

void CopyToClipboard(Application& app, ClipboardBlockAllocator allocate) {
  const PanePicture source = PanePictureOf(app);
  const size_t bytes = DibBytes(source);
  if (bytes == 0) return;
  HGLOBAL block = allocate(bytes);
  void* memory = block ? GlobalLock(block) : nullptr;
  if (!memory) {
    if (block) GlobalFree(block);
    MessageBoxA(app.shell.mainWindow, "Out of memory.", "Sferion",
                MB_SYSTEMMODAL | MB_ICONWARNING);
    return;
  }
  WriteDib(app, source, static_cast<uint8_t*>(memory));
  // The block has to be unlocked before the clipboard that takes it over is closed.
  GlobalUnlock(block);
  if (!OpenClipboard(app.shell.mainWindow)) {
    GlobalFree(block);
    return;
  }
  EmptyClipboard();
  // From here the clipboard owns the block, unless it refuses it.
  if (!SetClipboardData(CF_DIB, block)) GlobalFree(block);
  CloseClipboard();
}
