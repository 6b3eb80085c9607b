// Disparity regions: maximal runs of block rows whose disparities agree.
#include <cmath>
#include <functional>

#include "dynamic_sticher.h"
#include "match_utils.h"

namespace zor {

namespace {

using Regions = std::vector<dynamic_stitcher::DisRegion>;

// Walks rows 0 .. rows - 1; usable rows join the open region while joins()
// accepts them, everything else closes it.
void BuildRegions(int rows, const std::vector<cv::Vec2f>& ave, const std::function<bool(int)>& usable,
                  const std::function<bool(int, const dynamic_stitcher::DisRegion&)>& joins, Regions& out) {
  out.clear();
  bool open = false;
  dynamic_stitcher::DisRegion cur;
  for (int r = 0; r < rows; ++r) {
    if (!usable(r)) {
      if (open) out.push_back(cur);
      open = false;
      continue;
    }
    if (open && joins(r, cur)) {
      // The open region has no gaps, because an unusable row closes it, so n is the number of rows
      // already averaged. A mean of 4 over two rows and a new value of 7 give (4 * 2 + 7) / 3 = 5.
      const int n = r - cur.firstRow;
      const double inv = 1.0 / (n + 1);
      for (int c = 0; c < 2; ++c) {
        const float sum = cur.meanDis[c] * static_cast<float>(n) + ave[r][c];
        cur.meanDis[c] = static_cast<float>(sum * inv);
      }
      cur.lastRow = r;
      continue;
    }
    // A usable row that fails joins() is not lost: it closes the open region and becomes the first
    // row of the next one.
    if (open) out.push_back(cur);
    cur.firstRow = cur.lastRow = r;
    cur.meanDis = ave[r];
    open = true;
  }
  if (open) out.push_back(cur);
}

}  // namespace

void DynamicSticher::UpdateDisRegions(float disThre) {
  BuildRegions(
      static_cast<int>(finalMatches.size()), aveRowDis,
      [this](int r) { return !finalMatches[r].empty() && !rowInvalidFlags[r]; },
      [&](int r, const DisRegion& g) { return disThre > std::fabs(g.meanDis[0] - aveRowDis[r][0]); }, disRegions);
}

void DynamicSticher::UpdateDisRegions2(float disThre) {
  BuildRegions(
      static_cast<int>(winnerMatches.size()), aveRowDis, [this](int r) { return !winnerMatches[r].empty(); },
      [&](int r, const DisRegion& g) { return disThre > std::fabs(g.meanDis[0] - aveRowDis[r][0]); }, disRegions);
}

// Compares the horizontal shift with the region's running mean, but the direction with the row
// just before, so a region may turn gradually yet not abruptly.
void DynamicSticher::UpdateDisRegions2(float disThre, float angleThre) {
  const auto agrees = [&](int r, const DisRegion& g) {
    if (!(std::fabs(g.meanDis[0] - aveRowDis[r][0]) <= disThre)) return false;
    const cv::Vec2f& c = aveRowDis[r];
    // Row r - 1 exists and has winners here, since joins() is called only while a region is open.
    const cv::Vec2f& p = aveRowDis[r - 1];
    const float lc = dynamic_stitcher::DisLength(c), lp = dynamic_stitcher::DisLength(p);
    // The direction is tested only when both shifts are longer than minDisNormForAngle. angleThre
    // is a cosine, so a larger value is stricter.
    if (lc > minDisNormForAngle && lp > minDisNormForAngle) {
      const float cosv = (p[0] * c[0] + p[1] * c[1]) / lp / lc;
      if (cosv < angleThre) return false;
    }
    return true;
  };
  BuildRegions(
      static_cast<int>(winnerMatches.size()), aveRowDis, [this](int r) { return !winnerMatches[r].empty(); }, agrees,
      disRegions);
}

void DynamicSticher::FilterDisRegions() {
  const float thre = 2.963f / pixelAngle;
  // Clears the winners of regions of one or two rows: rows 5 to 6 go, rows 5 to 7 stay. disRegions
  // itself is unchanged until the next rebuild.
  const auto dropShort = [this] {
    for (const DisRegion& g : disRegions)
      if (g.lastRow - g.firstRow <= 1)
        for (int r = g.firstRow; r <= g.lastRow; ++r) winnerMatches[r].clear();
  };
  AveRowDisFromWinners();
  UpdateDisRegions2(thre);
  dropShort();
  AveRowDisFromWinners();
  UpdateDisRegions2(thre, angleConsisThre);
  dropShort();
  // Flags are only ever set here, so rows marked invalid earlier stay invalid, and
  // UpdateDisRegions skips them.
  for (int r = 0; r < rowCount && r < static_cast<int>(winnerMatches.size()); ++r)
    if (winnerMatches[r].empty()) rowInvalidFlags[r] = true;
  AveRowDisFromWinners();
  UpdateDisRegions2(thre);
}

}  // namespace zor
