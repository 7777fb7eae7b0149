#pragma once
// The threshold text of the two remove dialogs.

#include <string>
#include <string_view>

// Characters of the edit field that are read on OK.
inline constexpr int kThresholdTextLimit = 11;

// The threshold as the field shows it: two decimals ("0.00", "-0.25"). Allocation failure is
// fatal.
std::string FormatThreshold(float threshold);

// The threshold entered as text: the leading decimal number of its first 11 characters, 0.0
// when it does not start with one (and for "nan"); values beyond the float range become
// infinite. Values outside the labelled ranges are kept.
float ParseThreshold(std::string_view text);
