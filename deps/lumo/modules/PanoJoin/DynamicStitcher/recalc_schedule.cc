// Which rows are matched again in a tracked frame, with disparity seeds from
// the neighbouring regions.
#include "dynamic_sticher.h"

namespace zor {

void DynamicSticher::UpdateReCalcRowRange() {
  std::vector<bool> flags(rowCount, false);
  UpdateReCalcRowRangeUseStatusBuff(flags);
  UpdateReCalcRowRangePostProc(flags);
}

// A row is flagged when the newest k entries of one of its queues are all 0, with k 3 for a static
// row and 1 otherwise. A queue ending 2, 0, 0 flags a non-static row but not a static one, and a
// queue shorter than k is passed over. Later steps override earlier ones: the period adds rows,
// then exclusion and validity take rows away.
void DynamicSticher::UpdateReCalcRowRangeUseStatusBuff(std::vector<bool>& flags) {
  for (int i = 0; i < rowCount && i < static_cast<int>(statusBuffs.size()); ++i) {
    const size_t k = staticRowFlags[i] ? 3 : 1;
    for (const StatusBuff& q : statusBuffs[i]) {
      if (q.size() < k) continue;
      bool failed = true;
      for (size_t n = q.size() - k; n < q.size(); ++n) failed = failed && q[n].first == 0;
      if (failed) {
        flags[i] = true;
        break;
      }
    }
  }
  if (recalcPeriod > 0 && frameCount % recalcPeriod == 0)
    for (int i = 0; i < rowCount; ++i)
      if (!staticRowFlags[i]) flags[i] = true;
  for (int r : excludedRows)
    if (r >= 0 && r < rowCount) flags[r] = false;
  // An empty validRowFlags sets no limit, but a list shorter than rowCount rules out the rows past
  // its end.
  if (!validRowFlags.empty())
    for (int i = 0; i < rowCount; ++i)
      if (i >= static_cast<int>(validRowFlags.size()) || !validRowFlags[i]) flags[i] = false;
}

void DynamicSticher::UpdateReCalcRowRangePostProc(std::vector<bool>& flags) {
  AveRowDisFromFinals();
  UpdateDisRegions(1.4815f / pixelAngle);
  recalcRanges.clear();
  for (int r = 0; r < static_cast<int>(flags.size());) {
    if (!flags[r]) {
      ++r;
      continue;
    }
    const int first = r;
    while (r < static_cast<int>(flags.size()) && flags[r]) ++r;
    // Both ends are inclusive: flags 0 1 1 0 1 give (1, 2) and (4, 4).
    recalcRanges.emplace_back(first, r - 1);
  }
  recalcSeeds.assign(recalcRanges.size(), {});
  for (size_t k = 0; k < recalcRanges.size(); ++k) {
    const int lo = recalcRanges[k].first, hi = recalcRanges[k].second, mid = (lo + hi) / 2;
    // For a range 4 to 8, a region 1 to 3 seeds row 4, 9 to 12 seeds row 8, and 5 to 6 seeds its
    // own middle, 5. A region 1 to 2 does not touch the range, so row stays -1 and no seed is
    // made.
    for (const DisRegion& g : disRegions) {
      const int s = g.firstRow, e = g.lastRow;
      int row = -1;
      if (hi < s || e < lo) {
        if (s == hi + 1)
          row = hi;
        else if (e == lo - 1)
          row = lo;
      } else if (s < lo && e < hi) {
        row = lo;
      } else if (s > lo && e > hi) {
        row = hi;
      } else if (s > lo && e < hi) {
        row = (s + e) / 2;
      } else {
        row = mid;
      }
      if (row >= 0) recalcSeeds[k].push_back({g.meanDis, row});
    }
  }
}

void DynamicSticher::PushStatusFixedSize(const std::pair<int, float>& entry, int row, int index) {
  if (row < 0 || row >= static_cast<int>(statusBuffs.size()) || index < 0 ||
      index >= static_cast<int>(statusBuffs[row].size()))
    return;
  StatusBuff& q = statusBuffs[row][index];
  if (static_cast<int>(q.size()) >= statusBuffSize) q.pop_front();
  q.push_back(entry);
}

}  // namespace zor
