// File > Save Poster...: a larger picture of the same framing, rendered off screen, leaving the
// pane and what its next frame reuses as they were.
#include <cstring>
#include <map>
#include <optional>

#include "app/poster_dialog.h"
#include "app/redraw.h"
#include "render/frame_buffers.h"
#include "tests/app/save_fixture.h"

namespace {

// Index plane 0 of a frame, copied out: raster pixels, bottom row first.
struct SphereMap {
  int32_t width = 0, height = 0;
  std::vector<int32_t> entries;
  int32_t At(int32_t x, int32_t y) const { return entries[static_cast<size_t>(y) * width + x]; }
};

SphereMap CopyPlane(const FrameBuffers& frame) {
  SphereMap map{frame.renderWidth, frame.renderHeight, {}};
  for (int32_t y = 0; y < map.height; ++y) {
    for (int32_t x = 0; x < map.width; ++x) {
      map.entries.push_back(ReadIndexEntry(frame, 0, int64_t{y} * frame.allocWidth + x));
    }
  }
  return map;
}

class PosterTest : public ShellTest {
 protected:
  // A packing seen zoomed in and panned, drawn anew.
  void ZoomedAndPanned() {
    Calc(5);
    app().view.zoom = 3.5f;
    app().view.panX = 36;
    app().view.panY = -28;
    RequestRedraw(app(), Redraw::kEverything);
  }

  // Save Poster with the size dialog's fields as they come (kept in defaultWidth and
  // defaultHeight) or set to `size`.
  void SavePoster(const std::filesystem::path& file, std::optional<PosterSize> size = {}) {
    WhenWindowAppears("Poster Size", [this, size](HWND dialog) {
      defaultWidth = ControlText(dialog, IDC_POSTER_WIDTH);
      defaultHeight = ControlText(dialog, IDC_POSTER_HEIGHT);
      if (size) {
        SetDlgItemInt(dialog, IDC_POSTER_WIDTH, size->width, FALSE);
        SetDlgItemInt(dialog, IDC_POSTER_HEIGHT, size->height, FALSE);
      }
      PressButton(dialog, IDOK);
    });
    WhenSaveDialogAppears("Save Poster", file);
    Command(CMD_SAVE_POSTER);
  }

  std::string defaultWidth, defaultHeight;
};

// Downscaled by two, the poster's sphere map is the pane's wherever the pane's pixel and its
// eight neighbours show the same sphere (away from silhouettes and cut edges).
TEST_F(PosterTest, TwiceThePaneFramesTheSameSpheres) {
  ZoomedAndPanned();
  std::map<int32_t, SphereMap> maps;  // by raster width
  app().frameContext.afterRaster = [&maps](const FrameBuffers& frame, int32_t pass) {
    if (pass == 0) maps[frame.renderWidth] = CopyPlane(frame);
  };
  RequestRedraw(app(), Redraw::kEverything);
  const int32_t width = app().frame.imageWidth, height = app().frame.imageHeight;
  const std::filesystem::path file = FreshFolder("poster") / "poster.png";
  SavePoster(file);
  app().frameContext.afterRaster = nullptr;

  EXPECT_EQ(defaultWidth, std::to_string(2 * width));
  EXPECT_EQ(defaultHeight, std::to_string(2 * height));
  const ReadBack saved = DecodePngFile(file);
  EXPECT_EQ(saved.width, 2 * width);
  EXPECT_EQ(saved.height, 2 * height);
  ASSERT_EQ(maps.count(2 * width), 1u);
  ASSERT_EQ(maps.count(4 * width), 1u);
  const SphereMap& pane = maps[2 * width];
  const SphereMap& poster = maps[4 * width];
  ASSERT_EQ(poster.height, 2 * pane.height);

  int64_t inside = 0, agreeing = 0;
  std::map<int32_t, int> spheresSeen;
  for (int32_t y = 1; y + 1 < pane.height; ++y) {
    for (int32_t x = 1; x + 1 < pane.width; ++x) {
      const int32_t entry = pane.At(x, y);
      bool uniform = true;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) uniform = uniform && pane.At(x + dx, y + dy) == entry;
      }
      if (!uniform) continue;
      ++inside;
      agreeing += poster.At(2 * x, 2 * y) == entry;
      ++spheresSeen[entry];
    }
  }
  // The view shows many spheres, not just background.
  EXPECT_GT(spheresSeen.size(), 20u);
  EXPECT_GE(agreeing, inside * 99 / 100) << agreeing << " of " << inside;
}

// What the pane's next frame may take from the last one: the picture shown, the view, and the
// spheres' projected discs, which a new shading of the kept raster reads.
TEST_F(PosterTest, PaneAndViewRecordsStayAsTheyWere) {
  for (const int stereo : {CMD_STEREO_OFF, CMD_STEREO_RED_GREEN}) {
    SCOPED_TRACE(stereo);
    ZoomedAndPanned();
    Command(stereo);
    const int32_t count = app().spheres.sphereCount;
    const std::vector<ViewSphere> records(app().spheres.viewSpheres,
                                          app().spheres.viewSpheres + count);
    const auto* shown = app().present.image.pixels;
    const std::vector<uint8_t> picture(shown, shown + app().present.image.byteCapacity);
    const ViewState view = app().view;

    SavePoster(FreshFolder("untouched") / "poster.png", PosterSize{300, 500});

    EXPECT_EQ(std::memcmp(app().spheres.viewSpheres, records.data(), count * sizeof(ViewSphere)),
              0);
    EXPECT_EQ(std::memcmp(app().present.image.pixels, picture.data(), picture.size()), 0);
    EXPECT_EQ(std::memcmp(&app().view, &view, sizeof view), 0);
  }
}

TEST_F(PosterTest, SizeOutOfRangeIsRefusedAndAsksAgain) {
  Calc(2);
  const std::filesystem::path file = FreshFolder("small") / "small.png";
  WhenWindowAppears("Poster Size", [](HWND dialog) {
    SetDlgItemTextA(dialog, IDC_POSTER_WIDTH, "15");
    WhenMessageBoxAppears();
    PressButton(dialog, IDOK);
    // Still open: the refusal keeps the dialog for another try.
    SetDlgItemTextA(dialog, IDC_POSTER_WIDTH, "40");
    SetDlgItemTextA(dialog, IDC_POSTER_HEIGHT, "30");
    PressButton(dialog, IDOK);
  });
  WhenSaveDialogAppears("Save Poster", file);
  Command(CMD_SAVE_POSTER);
  EXPECT_EQ(Narrow(answeredMessage), "Width and height are 16 to 5000 pixels.");
  const ReadBack saved = DecodePngFile(file);
  EXPECT_EQ(saved.width, 40);
  EXPECT_EQ(saved.height, 30);
}

TEST(PosterSide, WholeNumbersFrom16To5000) {
  struct Case {
    const char* text;
    std::optional<int32_t> side;
  };
  for (const Case c :
       {Case{"16", 16}, Case{"5000", 5000}, Case{"640", 640}, Case{"15", {}}, Case{"5001", {}},
        Case{"", {}}, Case{"-20", {}}, Case{"12x", {}}, Case{"99999999999", {}}}) {
    EXPECT_EQ(PosterSideFrom(c.text), c.side) << c.text;
  }
}

}  // namespace
