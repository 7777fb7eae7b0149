/*
 * Turns one scroll request into a new bar position: the code selects a raw target, and one clamp
 * at the end serves every case. No state is kept between calls.
 */
#include "session/scroll_logic.h"

#include <algorithm>

std::optional<int32_t> ScrollTarget(const ScrollRule& rule, int32_t code, int32_t position,
                                    int32_t thumb) {
  // Steps are taken in 64 bits so that no position near the int limits can overflow.
  int64_t target;
  switch (code) {
    case kScrollLineLeft:
      target = int64_t{position} - 1;
      break;
    case kScrollLineRight:
      target = int64_t{position} + 1;
      break;
    case kScrollPageLeft:
      target = int64_t{position} - rule.pageStep;
      break;
    case kScrollPageRight:
      target = int64_t{position} + rule.pageStep;
      break;
    case kScrollThumbPosition:
    case kScrollThumbTrack:
      target = thumb;
      break;
    case kScrollLeftEnd:
      if (!rule.handlesEnds) return std::nullopt;
      target = rule.lo;
      break;
    case kScrollRightEnd:
      if (!rule.handlesEnds) return std::nullopt;
      target = rule.hi;
      break;
    default:
      return std::nullopt;
  }
  // With a range of 0 to 255 and a page step of 10, page right from 250 aims at 260 and ends at
  // 255. Requires lo <= hi.
  return static_cast<int32_t>(std::clamp<int64_t>(target, rule.lo, rule.hi));
}
