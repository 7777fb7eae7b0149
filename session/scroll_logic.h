#pragma once
// Where a scroll bar of a settings dialog moves for one scroll request. The codes are those of
// WM_HSCROLL's low word; every dialog handles its own subset of them.

#include <cstdint>
#include <optional>

// WM_HSCROLL request codes (SB_LINELEFT .. SB_RIGHT).
enum ScrollCode : int32_t {
  kScrollLineLeft = 0,
  kScrollLineRight = 1,
  kScrollPageLeft = 2,
  kScrollPageRight = 3,
  kScrollThumbPosition = 4,
  kScrollThumbTrack = 5,
  kScrollLeftEnd = 6,
  kScrollRightEnd = 7,
};

struct ScrollRule {
  int32_t lo = 0, hi = 0;  // the bar's range
  int32_t pageStep = 1;
  bool handlesEnds = false;  // SB_LEFT / SB_RIGHT jump to the ends; otherwise they are ignored
};

// The bar's new position for request `code`, or nothing when the code is not handled (the bar
// stays). Line and page steps stop at the ends of the range. A thumb position is taken as it
// comes but kept inside the range: a real bar never reports one outside, and a value there
// would index past the light table or give nonsense coefficients.
std::optional<int32_t> ScrollTarget(const ScrollRule& rule, int32_t code, int32_t position,
                                    int32_t thumb);
