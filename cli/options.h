#pragma once
// Command line of sferion-render.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class RemoveKind { kAboveZ, kOutsideR, kInit, kLarger, kGroupA, kGroupB };

struct RemoveOperation {
  RemoveKind kind;
  float threshold = 0;  // above-z and outside-r
};

struct RenderOptions {
  int32_t iterationCount = 7;       // --generations
  bool curvatureMode = false;       // --curvature
  int32_t curvatureExponent = 4;
  std::vector<RemoveOperation> removals;
  std::string spheresFile;          // --spheres
  int32_t threads = 0;              // --threads; 0: the machine's processors
  bool quiet = false;
  bool help = false;
  bool version = false;
};

struct ParseResult {
  RenderOptions options;
  std::string error;  // empty when the command line is good
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);

extern const char* const kUsage;
