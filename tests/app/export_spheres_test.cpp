// File > Export Spheres...: the sphere table or the POV-Ray scene of the pane's view, as the
// writers below the window give them for the same packing.
#include "app/export_spheres.h"

#include <cstdio>
#include <functional>
#include <sstream>

#include "packing/sphere_table.h"
#include "session/pov_scene.h"
#include "tests/app/save_fixture.h"

namespace {

using ExportSpheresTest = ShellTest;

// What `write` puts into a file.
std::string WrittenText(const std::function<bool(std::FILE*)>& write) {
  const std::filesystem::path path = FreshFolder("expected") / "text";
  // Binary mode keeps the C runtime from turning each "\n" into "\r\n", so the reference holds
  // just the bytes the writer gave.
  std::FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return {};
  const bool ok = write(file);
  // Buffered output may reach the file only at fclose, so the text is read after it and the
  // writer's result waits in `ok`.
  std::fclose(file);
  return ok ? FileText(path) : std::string();
}

// Splits at "\n" only: a "\r" before it stays in the line, and a final newline adds no empty line,
// so "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ExpectSameLines(const std::string& written, const std::string& expected) {
  const std::vector<std::string> got = Lines(written), want = Lines(expected);
  // A writer that failed arrives here as an empty text. Asking for more than one line keeps two
  // empty texts from passing as equal; the size check after it keeps got[i] in range.
  ASSERT_GT(want.size(), 1u);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
}

TEST_F(ExportSpheresTest, CsvIsTheSphereTable) {
  Calc(3);
  // Removing first shows that the export follows the list as it now stands, not as the run left
  // it.
  Command(CMD_REMOVE_GROUP_A);
  const std::filesystem::path file = FreshFolder("csv") / "spheres.csv";
  // The answer to the dialog has to be ready before the command, since the file is read as soon as
  // Command returns.
  WhenSaveDialogAppears("Export Spheres", file);
  Command(CMD_EXPORT_SPHERES);
  const Application& shown = app();
  ExpectSameLines(FileText(file), WrittenText([&shown](std::FILE* out) {
                    return WriteSphereTable(out, shown.spheres);
                  }));
}

// The scene is the one of a single eye's image: side by side, half the pane.
TEST_F(ExportSpheresTest, PovExtensionWritesTheSceneOfThePane) {
  for (const int stereo : {CMD_STEREO_OFF, CMD_STEREO_PARALLEL}) {
    SCOPED_TRACE(stereo);
    Calc(3);
    Command(stereo);
    Command(CMD_COLOUR_RADIUS);
    const std::filesystem::path file = FreshFolder("pov") / "scene.pov";
    WhenSaveDialogAppears("Export Spheres", file);
    Command(CMD_EXPORT_SPHERES);
    const std::string written = FileText(file);
    EXPECT_EQ(written.rfind("// Sferion: ", 0), 0u) << written.substr(0, 80);
    const Application& shown = app();
    // Integer division: a frame 353 wide gives 353 without stereo and 176 side by side.
    const int eyeWidth = shown.frame.imageWidth / (stereo == CMD_STEREO_OFF ? 1 : 2);
    ExpectSameLines(written, WrittenText([&shown, eyeWidth](std::FILE* out) {
                      return WritePovScene(out, shown.spheres, shown.colours, shown.view,
                                           shown.settings, eyeWidth, shown.frame.imageHeight,
                                           PovSceneOptions{});
                    }));
  }
}

// A name without an extension takes the type chosen in the dialog's list.
TEST_F(ExportSpheresTest, ChosenTypeNamesTheFile) {
  Calc(2);
  const std::filesystem::path folder = FreshFolder("typed");
  WhenWindowAppears("Export Spheres", [name = (folder / "scene").wstring()](HWND dialog) {
    HWND types = GetDlgItem(dialog, kFileTypeList);
    // Index 1 is the second entry. CB_SETCURSEL does not notify the parent, so the messages below
    // have to tell the dialog of the choice.
    SendMessage(types, CB_SETCURSEL, 1, 0);
    // What a choice from the list sends.
    for (const WORD code : {CBN_SELCHANGE, CBN_SELENDOK}) {
      SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kFileTypeList, code),
                  reinterpret_cast<LPARAM>(types));
    }
    HWND field = GetDlgItem(dialog, kFileNameEdit);
    if (!field) field = GetDlgItem(dialog, kFileNameCombo);
    SetWindowTextW(field, name.c_str());
    PressButton(dialog, IDOK);
  });
  Command(CMD_EXPORT_SPHERES);
  // Comparing the whole folder also catches a second file, such as a "scene" without extension.
  EXPECT_EQ(FolderEntries(folder), std::vector<std::filesystem::path>{"scene.pov"});
  EXPECT_EQ(FileText(folder / "scene.pov").rfind("// Sferion: ", 0), 0u);
}

TEST_F(ExportSpheresTest, ReadOnlyFolderIsNamedAndLeavesNothing) {
  Calc(1);
  ExpectRefusedInReadOnlyFolder("locked-export", "refused.csv", "Export Spheres",
                                [this] { Command(CMD_EXPORT_SPHERES); });
}

}  // namespace
