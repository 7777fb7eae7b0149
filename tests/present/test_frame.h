#pragma once
// A frame the way the frame driver leaves it for the presentation: a colour frame (pixels set by
// hand, bottom row first, as after smoothing) and a presentation state whose display image is
// sized for the pane. Linear gamma tables make the expected
// levels easy to state: gammaLevel16[i] = i / 4, gammaLevel4[j] = j / 4, gammaLevel8 = j / 16.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "present/display_conversion.h"
#include "present/gamma_tables.h"
#include "render/frame_buffers.h"
#include "render/render_settings.h"
#include "render/view_state.h"
#include "tests/render/colour_frame.h"

inline std::unique_ptr<GammaTables> LinearGamma() {
  auto gamma = std::make_unique<GammaTables>();
  for (int i = 0; i < kGammaLevel16Size; ++i) {
    gamma->gammaLevel16[i] = static_cast<uint16_t>(std::min(i, 16320) / 4);
  }
  for (int j = 0; j < kGammaLevel4Size; ++j) {
    gamma->gammaLevel4[j] = static_cast<uint16_t>(std::min(j, 4080) / 4);
    gamma->gammaLevel8[j] = static_cast<uint16_t>(gamma->gammaLevel4[j] / 4);
  }
  return gamma;
}

struct TestFrame : ColourFrame {
  std::unique_ptr<PresentState> present = std::make_unique<PresentState>();

  TestFrame(int32_t paneWidth, int32_t paneHeight, int32_t displayBits, bool preview = false,
            int32_t across = 1)
      : ColourFrame(paneWidth, paneHeight, preview, across) {
    present->image.width = paneWidth;
    present->image.height = paneHeight;
    PrepareDisplayImage(present->image, DisplayBytesPerPixel(displayBits));
    present->blitWidth = BlitWidthFor(paneWidth);
  }

  const uint8_t* DisplayRow(const DisplayLayout& layout, int32_t row) const {
    return present->image.pixels + static_cast<int64_t>(row) * layout.rowBytes;
  }
};
