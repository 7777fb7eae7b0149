#pragma once
// The menu's radio groups and the core choices they stand for. Each table is indexed by the
// core's enum, so a command id and the choice it selects are written down once.

#include <cstddef>

#include "app/resource_ids.h"
#include "packing/colour_schemes.h"
#include "render/render_settings.h"
#include "render/view_state.h"

inline constexpr int kColourSchemeCommands[] = {
    CMD_COLOUR_GROUP, CMD_COLOUR_INVERSION, CMD_COLOUR_ITERATION, CMD_COLOUR_RADIUS,
    CMD_COLOUR_Z,     CMD_COLOUR_INDEX,     CMD_COLOUR_R};
static_assert(std::size(kColourSchemeCommands) == kColourSchemeCount);

inline constexpr int kShadingCommands[] = {CMD_SHADE_PHONG, CMD_SHADE_SHADOW, CMD_SHADE_TOON};
static_assert(std::size(kShadingCommands) == kShadingModeCount);

inline constexpr int kStereoCommands[] = {CMD_STEREO_OFF, CMD_STEREO_RED_GREEN,
                                          CMD_STEREO_PARALLEL, CMD_STEREO_CROSS};
static_assert(std::size(kStereoCommands) == kStereoModeCount);

// The choice `command` selects in `table`, or -1 when it is not one of its commands.
template <std::size_t N>
constexpr int ChoiceOf(const int (&table)[N], int command) {
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i] == command) return static_cast<int>(i);
  }
  return -1;
}
