#pragma once
// Command line of sferion-render.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/print_model.h"
#include "packing/colour_schemes.h"
#include "render/render_settings.h"
#include "render/view_state.h"

enum class RemoveKind { kAboveZ, kOutsideR, kInit, kLarger, kGroupA, kGroupB };

struct RemoveOperation {
  RemoveKind kind;
  float threshold = 0;  // above-z and outside-r
};

// One --light I:AZ,POL.
struct LightAim {
  int32_t light = 0;  // 0-based
  int32_t azimuth = 0;
  int32_t polar = 0;
};

// What the picture shows. The defaults are the program's state after File > Calc; values left
// unset keep the settings' own defaults.
struct PictureOptions {
  std::string outputFile;   // -o; with spinFrames a pattern holding one %d
  std::string idMapFile;    // --id-map
  int32_t width = 800, height = 700;
  float azimuth = 312, elevation = 30, zoom = 3;
  int32_t panX = 0, panY = 0;
  ShadingMode shadingMode = kShadingPhong;
  ColourScheme colourScheme = kSchemeGroup;
  StereoMode stereoMode = kStereoOff;
  int32_t lightCount = 1;
  std::vector<LightAim> lights;   // in the order given; a later one wins
  std::optional<int32_t> hue, shininess, background;
  std::optional<float> ambient, diffuse, specular, gamma;
  int32_t fogMode = kFogExp2;
  std::optional<float> fogDensity, fogStart, fogCutoff;
  int32_t displayBits = 32;       // 32, 24, 16, 15, 8, 4 (16 colours) or 1 (monochrome)
  bool preview = false;
  int32_t spinFrames = 0;         // 0: one picture
};

struct RenderOptions {
  int32_t iterationCount = 7;       // --generations
  bool curvatureMode = false;       // --curvature
  int32_t curvatureExponent = 4;
  std::vector<RemoveOperation> removals;
  std::string spheresFile;          // --spheres
  std::string statsFile;            // --stats; "-": standard output
  MeshOptions mesh;                 // --stl and the options that shape its solid
  int32_t threads = 0;              // --threads; 0: the machine's processors
  bool quiet = false;
  bool help = false;
  bool version = false;
  PictureOptions picture;
};

// The file name that stands for standard output.
inline constexpr const char* kStandardOutput = "-";

// Whether the pictures, the id map or the statistics go to standard output, which then carries
// nothing else: the final line goes to standard error.
inline bool WritesToStandardOutput(const RenderOptions& options) {
  return options.picture.outputFile == kStandardOutput ||
         options.picture.idMapFile == kStandardOutput || options.statsFile == kStandardOutput;
}

// Whether the command line asks for any picture file.
inline bool WantsPicture(const RenderOptions& options) {
  return !options.picture.outputFile.empty() || !options.picture.idMapFile.empty();
}

// Exit statuses, as the usage text lists them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;     // a file cannot be written, or nothing could be drawn
inline constexpr int kExitBadInput = 2;   // a bad command line, or a packing too large for --id-map
inline constexpr int kExitLowMemory = 3;  // memory ran out: the run ended early

struct ParseResult {
  RenderOptions options;
  std::string error;  // empty when the command line is good
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);

// A file name pattern for numbered pictures must hold exactly one decimal conversion, %d with
// an optional zero flag and width (%03d), and no other '%'. The pattern is never handed to a
// printf-style function; FrameFileName expands it itself.
bool IsFramePattern(const std::string& pattern);
std::string FrameFileName(const std::string& pattern, int32_t frame);

extern const char* const kUsage;
