/*
 * Splits a frame's rows into bands and moves the borders towards equal cost per band. Measured
 * band times become shares of the height in a RowBalance, and the next split turns those shares
 * back into borders. SteadyBandRows then chooses between these and the borders of the frame
 * before.
 */
#include "render/band_rows.h"

#include <algorithm>
#include <cmath>

#include "base/worker_band.h"

namespace {

// No band gets less than this fraction of its even share: a band with no rows would teach
// nothing of what rows cost there.
constexpr double kSmallestShare = 0.25;

constexpr int32_t kFewestRowsPerBand = 4;

}  // namespace

BandRows EvenBandRows(int32_t count, int32_t height) {
  BandRows rows;
  rows.count = std::clamp(count, 1, kMaxBands);
  for (int32_t i = 0; i <= rows.count; ++i) {
    rows.start[i] = i == rows.count ? height : BandBegin(WorkerBand{i, rows.count, 0}, height);
  }
  return rows;
}

BandRows BalancedBandRows(const RowBalance& balance, int32_t count, int32_t height) {
  // Shares are fractions, so they survive a change of height but not of band count.
  if (balance.evenHeld || balance.count != count || count < 2 ||
      height < kFewestRowsPerBand * count) {
    return EvenBandRows(count, height);
  }
  BandRows rows;
  rows.count = count;
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    rows.start[i] = static_cast<int32_t>(std::lround(sum * height));
    sum += balance.share[i];
  }
  rows.start[count] = height;
  // Rounding never leaves a band without rows: the smallest share is far above a row here.
  for (int32_t i = 1; i < count; ++i) {
    // Runs upwards, since each border builds on the corrected one before it; the upper limit
    // leaves one row for each band from i on.
    rows.start[i] = std::clamp(rows.start[i], rows.start[i - 1] + 1, height - (count - i));
  }
  return rows;
}

void LearnRowBalance(RowBalance& balance, const BandRows& rows, const double* seconds) {
  const int32_t count = rows.count;
  const int32_t height = rows.start[count];
  double total = 0;
  for (int32_t i = 0; i < count; ++i) total += std::max(seconds[i], 0.0);
  // The negated test also turns away a NaN total, so unusable times leave the old shares alone.
  if (count < 2 || height < kFewestRowsPerBand * count || !(total > 0) || !std::isfinite(total)) {
    return;
  }
  // The borders at which the cost, spread over each band's rows, reaches 1/count, 2/count, ...
  // of the frame's.
  double border[kMaxBands + 1];
  border[0] = 0;
  border[count] = height;
  int32_t next = 1;
  double before = 0;
  for (int32_t i = 0; i < count && next < count; ++i) {
    const double cost = std::max(seconds[i], 0.0);
    const double length = rows.start[i + 1] - rows.start[i];
    // One costly band may hold several borders. Two bands of 50 rows taking 3 s and 1 s: the
    // target 2 lies 2/3 into band 0, so border 1 is row 33.3 and the shares become 0.417 and
    // 0.583.
    while (next < count && before + cost >= total * next / count) {
      const double part = cost > 0 ? (total * next / count - before) / cost : 0;
      border[next++] = rows.start[i] + part * length;
    }
    before += cost;
  }
  for (; next < count; ++next) border[next] = height;

  double share[kMaxBands];
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double used = static_cast<double>(rows.start[i + 1] - rows.start[i]) / height;
    const double learnt = (border[i + 1] - border[i]) / height;
    share[i] = std::max(0.5 * (used + learnt), kSmallestShare / count);
    sum += share[i];
  }
  balance.count = count;
  // The floor can lift the sum above 1; dividing by it makes the shares fill the height again.
  for (int32_t i = 0; i < count; ++i) balance.share[i] = share[i] / sum;
}

BandRows SteadyBandRows(const RowBalance& balance, const BandRows& before, int32_t count,
                        int32_t height, int32_t slack) {
  const BandRows balanced = BalancedBandRows(balance, count, height);
  if (balance.evenHeld || before.count != balanced.count || before.start[count] != height) {
    return balanced;
  }
  for (int32_t i = 1; i < count; ++i) {
    // With slack 8, shifts of up to 7 rows keep the old borders; a single shift of 8 replaces them
    // all.
    if (std::abs(balanced.start[i] - before.start[i]) >= slack) return balanced;
  }
  return before;
}
