#pragma once
// The remembered settings as named values, the shape a settings store (the Windows registry)
// holds them in: whole numbers as 32-bit numbers, real numbers as text that reads back to the
// same float. Reading is forgiving: a value that is missing, of the wrong kind, unreadable, not
// a number or out of its range leaves that one setting at its default, silently.

#include <cstdint>
#include <string>
#include <vector>

#include "session/remembered_settings.h"

enum class ValueKind { kNumber, kText, kOther };

struct NamedValue {
  std::string name;
  ValueKind kind = ValueKind::kOther;
  uint32_t number = 0;  // kNumber: a 32-bit value, signed settings in two's complement
  std::string text;     // kText
};

// One value per setting, in a fixed order.
std::vector<NamedValue> SettingsToValues(const RememberedSettings& settings);

// `defaults` with every setting that `values` holds validly replaced by it. The window's five
// values count as one: unless all are valid, the window keeps its default place.
RememberedSettings SettingsFromValues(const std::vector<NamedValue>& values,
                                      const RememberedSettings& defaults);
