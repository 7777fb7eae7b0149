#include "cli/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

bool ParseInteger(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || parsed < low || parsed > high) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

bool ParseDecimal(const std::string& text, float& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const float parsed = std::strtof(text.c_str(), &end);
  if (*end != '\0' || errno != 0 || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool ParseRemoval(const std::string& text, RemoveOperation& operation) {
  static const std::map<std::string, RemoveKind> kPlain = {
      {"init", RemoveKind::kInit},
      {"larger", RemoveKind::kLarger},
      {"group-a", RemoveKind::kGroupA},
      {"group-b", RemoveKind::kGroupB}};
  if (auto found = kPlain.find(text); found != kPlain.end()) {
    operation = {found->second, 0};
    return true;
  }
  for (auto [prefix, kind] : {std::pair{"above-z:", RemoveKind::kAboveZ},
                              std::pair{"outside-r:", RemoveKind::kOutsideR}}) {
    const std::string p = prefix;
    if (text.rfind(p, 0) == 0) {
      operation.kind = kind;
      return ParseDecimal(text.substr(p.size()), operation.threshold);
    }
  }
  return false;
}

}  // namespace

const char* const kUsage =
    "usage: sferion-render [options]\n"
    "Grows the Apollonian sphere packing and reports it.\n"
    "\n"
    "  --generations N    stop after N generations, 0..13 (default 7)\n"
    "  --curvature E      stop at curvature 2^E, 2..11, instead of a generation count\n"
    "  --remove OP        remove spheres after the run; repeatable, applied in order.\n"
    "                     OP: above-z:T, outside-r:T, init, larger, group-a, group-b\n"
    "  --spheres FILE     write the sphere list as CSV\n"
    "  --threads N        worker threads, 1..64 (default: the machine's processors)\n"
    "  --quiet            no progress on standard error\n"
    "  --help             this text\n"
    "  --version          program version\n";

ParseResult ParseOptions(const std::vector<std::string>& arguments) {
  ParseResult result;
  RenderOptions& options = result.options;
  bool sawGenerations = false, sawCurvature = false;

  // Options that take a value: each returns false when the value is not acceptable, and its
  // message says what the option accepts.
  struct ValueOption {
    std::string accepts;
    std::function<bool(const std::string&)> apply;
  };
  const std::map<std::string, ValueOption> valued = {
      {"--generations",
       {"a whole number from 0 to 13",
        [&](const std::string& v) {
          sawGenerations = true;
          return ParseInteger(v, 0, 13, options.iterationCount);
        }}},
      {"--curvature",
       {"a whole number from 2 to 11",
        [&](const std::string& v) {
          sawCurvature = true;
          options.curvatureMode = true;
          return ParseInteger(v, 2, 11, options.curvatureExponent);
        }}},
      {"--remove",
       {"above-z:T, outside-r:T (T a decimal number), init, larger, group-a or group-b",
        [&](const std::string& v) {
          RemoveOperation operation{};
          if (!ParseRemoval(v, operation)) return false;
          options.removals.push_back(operation);
          return true;
        }}},
      {"--threads",
       {"a whole number from 1 to 64",
        [&](const std::string& v) { return ParseInteger(v, 1, 64, options.threads); }}},
      {"--spheres",
       {"a file name", [&](const std::string& v) {
          options.spheresFile = v;
          return !v.empty();
        }}},
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> value;
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    if (name == "--quiet" || name == "--help" || name == "--version") {
      if (value) {
        result.error = name + " takes no value";
        return result;
      }
      (name == "--quiet" ? options.quiet : name == "--help" ? options.help : options.version) = true;
      continue;
    }
    const auto option = valued.find(name);
    if (option == valued.end()) {
      result.error = "unknown option '" + arguments[i] + "' (see --help)";
      return result;
    }
    if (!value) {
      if (i + 1 >= arguments.size()) {
        result.error = name + " needs a value: " + option->second.accepts;
        return result;
      }
      value = arguments[++i];
    }
    if (!option->second.apply(*value)) {
      result.error = name + " '" + *value + "' is not accepted; it takes " + option->second.accepts;
      return result;
    }
  }
  if (sawGenerations && sawCurvature) {
    result.error = "--generations and --curvature exclude each other; give one of them";
  }
  return result;
}
