/*
 * Asks for a poster size in a modal dialog. The caller's PosterSize travels as the dialog's lParam
 * into DWLP_USER, fills the fields at the start and is written by Accept only when both sides are
 * valid, so Cancel leaves it as it was.
 */
#include "app/poster_dialog.h"

#include <cstdio>
#include <cstdlib>

#include "app/poster.h"
#include "app/resource_ids.h"

namespace {

// Long enough for any number the range holds and a few stray characters to refuse.
constexpr int kSideTextLength = 16;

void ShowSide(HWND dialog, int id, int32_t value) {
  char text[kSideTextLength];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  SetDlgItemTextA(dialog, id, text);
}

std::optional<int32_t> ReadSide(HWND dialog, int id) {
  // One more than the limit set on the fields, for the closing zero.
  char text[kSideTextLength + 1] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return PosterSideFrom(text);
}

bool Accept(HWND dialog, PosterSize& size) {
  const std::optional<int32_t> width = ReadSide(dialog, IDC_POSTER_WIDTH);
  const std::optional<int32_t> height = ReadSide(dialog, IDC_POSTER_HEIGHT);
  if (!width || !height) {
    MessageBoxA(dialog, "Width and height are 16 to 5000 pixels.", "Sferion", MB_ICONWARNING);
    // Goes to the field to correct; with both wrong, to the width.
    SetFocus(GetDlgItem(dialog, width ? IDC_POSTER_HEIGHT : IDC_POSTER_WIDTH));
    return false;
  }
  size = PosterSize{*width, *height};
  return true;
}

INT_PTR CALLBACK PosterDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* size = reinterpret_cast<PosterSize*>(GetWindowLongPtr(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      size = reinterpret_cast<PosterSize*>(lParam);
      SetWindowLongPtr(dialog, DWLP_USER, lParam);
      SendDlgItemMessageA(dialog, IDC_POSTER_WIDTH, EM_LIMITTEXT, kSideTextLength, 0);
      SendDlgItemMessageA(dialog, IDC_POSTER_HEIGHT, EM_LIMITTEXT, kSideTextLength, 0);
      ShowSide(dialog, IDC_POSTER_WIDTH, size->width);
      ShowSide(dialog, IDC_POSTER_HEIGHT, size->height);
      return TRUE;
    case WM_COMMAND:
      // Still null for messages that arrive before WM_INITDIALOG has stored the pointer.
      if (!size) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK:
          if (Accept(dialog, *size)) EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace

std::optional<int32_t> PosterSideFrom(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text) return std::nullopt;
  while (*end == ' ') ++end;
  // Trailing spaces pass, other text does not: "800 " gives 800, while "800px" stops at the p. A
  // number too big for long comes back as LONG_MAX, which the range test refuses.
  if (*end != '\0' || value < kPosterMinSide || value > kPosterMaxSide) return std::nullopt;
  return static_cast<int32_t>(value);
}

bool ShowPosterDialog(HWND owner, PosterSize& size) {
  // DialogBoxParamA gives -1 when the dialog cannot be created, which must not count as OK.
  return DialogBoxParamA(GetModuleHandle(nullptr), "PosterBox", owner, PosterDialogProc,
                         reinterpret_cast<LPARAM>(&size)) > 0;
}
