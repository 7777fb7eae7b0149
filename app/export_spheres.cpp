/*
 * Writes the sphere list to a path the user picks, as a table or as a scene. The filter chosen in
 * the dialog selects the writer, which WriteFileAtomically runs on the file it opens; a failure
 * comes back as text for the error box.
 */
#include "app/export_spheres.h"

#include <cstdio>
#include <optional>
#include <string>

#include "app/save_dialog.h"
#include "base/atomic_file.h"
#include "packing/sphere_table.h"
#include "session/pov_scene.h"

namespace {

// The values stand for positions in kExportFilters, so both keep one order: kPov is 1, the second
// filter.
enum ExportType { kCsv, kPov };

constexpr SaveFilter kExportFilters[] = {{L"CSV (*.csv)", L"*.csv", L"csv"},
                                         {L"POV-Ray scene (*.pov)", L"*.pov", L"pov"}};

// The scene of one eye's image in the pane (half the pane's width in side-by-side stereo),
// with the pane's view, settings and colours.
bool WritePaneScene(std::FILE* file, const Application& app) {
  // With an imageWidth of 1200 and two views across, the scene is 600 wide.
  return WritePovScene(file, app.spheres, app.colours, app.view, app.settings,
                       app.frame.imageWidth / ViewsAcross(app.view), app.frame.imageHeight,
                       PovSceneOptions{});
}

}  // namespace

void ExportSpheres(Application& app) {
  if (!app.frameContext.packingReady) return;
  const std::optional<SaveChoice> choice =
      AskSavePath(app.shell.mainWindow, L"Export Spheres", kExportFilters);
  if (!choice) return;
  std::string error;
  const bool written = WriteFileAtomically(
      choice->path,
      [&app, type = choice->filter](std::FILE* file) {
        return type == kPov ? WritePaneScene(file, app) : WriteSphereTable(file, app.spheres);
      },
      error);
  if (!written) ShowSaveError(app.shell.mainWindow, error);
}
