// File > Save Picture...: the PNG file holds the pixels Edit > Copy takes, and a file that
// cannot be written is named in a message box and leaves nothing behind.
#include "tests/app/save_fixture.h"

namespace {

using SavePictureTest = ShellTest;

TEST_F(SavePictureTest, FileHoldsTheClipboardPicture) {
  // An odd width pads the clipboard's rows, and side by side the pair is one column narrower.
  for (const int stereo : {CMD_STEREO_OFF, CMD_STEREO_PARALLEL}) {
    SCOPED_TRACE(stereo);
    SetPaneWidth(app(), 353);
    PumpMessages();
    Calc(2);
    Command(stereo);
    Command(CMD_COPY);
    const ReadBack copied = ClipboardPicture(app().shell.mainWindow);
    ASSERT_GT(copied.width, 0);

    const std::filesystem::path file = FreshFolder("picture") / "shown.png";
    WhenSaveDialogAppears("Save Picture", file);
    Command(CMD_SAVE_PICTURE);
    const ReadBack saved = DecodePngFile(file);
    ASSERT_EQ(saved.width, copied.width);
    ASSERT_EQ(saved.height, copied.height);
    EXPECT_TRUE(saved.pixels == copied.pixels);
  }
}

TEST_F(SavePictureTest, ReadOnlyFolderIsNamedAndLeavesNothing) {
  Calc(1);
  ExpectRefusedInReadOnlyFolder("locked", "refused.png", "Save Picture",
                                [this] { Command(CMD_SAVE_PICTURE); });
}

}  // namespace
