/*
 * Carries out the two save commands: each checks that there is something to save, asks for a PNG
 * path, makes an RgbImage and hands it to WritePicture. The path is asked for before the pixels
 * are made, so cancelling costs no rendering.
 */
#include "app/save_picture.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "app/pane_picture.h"
#include "app/poster.h"
#include "app/poster_dialog.h"
#include "app/save_dialog.h"
#include "present/png_file.h"

namespace {

constexpr SaveFilter kPngFilters[] = {{L"PNG picture (*.png)", L"*.png", L"png"}};

std::optional<SaveChoice> AskPngPath(Application& app, const wchar_t* title) {
  return AskSavePath(app.shell.mainWindow, title, kPngFilters);
}

// Running out of memory returns early, so the user sees one message box, not a second one with an
// empty error text.
void WritePicture(Application& app, const SaveChoice& choice, const RgbImage& image) {
  std::string error;
  bool written = false;
  try {
    written = WritePngFile(choice.path, image, error);
  } catch (const std::bad_alloc&) {
    ShowOutOfMemory(app.shell.mainWindow);
    return;
  }
  if (!written) ShowSaveError(app.shell.mainWindow, error);
}

// A pane side of 800 proposes 1600, unless that falls outside the poster limits.
int32_t PosterSide(int32_t paneSide) {
  return std::clamp(2 * paneSide, kPosterMinSide, kPosterMaxSide);
}

}  // namespace

void SavePicture(Application& app) {
  if (PanePictureOf(app).size.width <= 0) return;
  const std::optional<SaveChoice> choice = AskPngPath(app, L"Save Picture");
  if (!choice) return;
  RgbImage image;
  try {
    image = PaneImage(app);
  } catch (const std::bad_alloc&) {
    ShowOutOfMemory(app.shell.mainWindow);
    return;
  }
  // An image without width means the pane had nothing to give after all; no file is written then.
  if (image.width > 0) WritePicture(app, *choice, image);
}

void SavePoster(Application& app) {
  if (!app.frameContext.packingReady) return;
  PosterSize size{PosterSide(app.frame.imageWidth), PosterSide(app.frame.imageHeight)};
  if (!ShowPosterDialog(app.shell.mainWindow, size)) return;
  const std::optional<SaveChoice> choice = AskPngPath(app, L"Save Poster");
  if (!choice) return;
  RgbImage image;
  HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  const PosterOutcome outcome = RenderPoster(app, size.width, size.height, image);
  // The wait cursor goes away before any message box opens.
  SetCursor(previous);
  switch (outcome) {
    case PosterOutcome::kDone:
      WritePicture(app, *choice, image);
      break;
    case PosterOutcome::kOutOfMemory:
      ShowOutOfMemory(app.shell.mainWindow);
      break;
    case PosterOutcome::kNothing:
      break;
  }
}
