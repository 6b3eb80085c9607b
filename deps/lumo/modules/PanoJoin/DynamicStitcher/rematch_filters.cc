// Which matches of a pass are believed: the weak-texture filters and the
// chain-based validation of re-matched rows.
#include <cmath>

#include "dynamic_sticher.h"
#include "match_utils.h"

namespace zor {

using dynamic_stitcher::MatchedRect;
using dynamic_stitcher::SortByConfidence;

namespace {

constexpr int kNotRematched = -1;
// This and kRematchFailed end up in the status queues, where the row scheduler looks for 0 and
// ClearRematchFailedRow for a literal 3, so the values must change together. kNotRematched is
// never queued.
constexpr int kMatched = 2;
constexpr int kRematchFailed = 3;

}  // namespace

// Without a queue the row can no longer be scheduled through its status, only by the period, and
// FilterMatchesForReMatchStep2 opens a new queue once the row matches again.
void DynamicSticher::ClearRowFinals(int row) {
  finalMatches[row].clear();
  statusBuffs[row].clear();
  rowInvalidFlags[row] = true;
}

// Row ends are inclusive, so a region 5 to 6 counts two rows and falls to a minRows of 3. Without
// a status list every winner in it goes; with one, carried-over rows keep theirs and only
// re-matched rows are marked failed.
void DynamicSticher::DropSmallRegionWinners(int minRows, std::vector<int>* status) {
  for (const DisRegion& g : disRegions) {
    if (g.lastRow - g.firstRow + 1 >= minRows) continue;
    for (int r = g.firstRow; r <= g.lastRow; ++r) {
      if (!status) {
        winnerMatches[r].clear();
      } else if ((*status)[r] != kNotRematched) {
        winnerMatches[r].clear();
        (*status)[r] = kRematchFailed;
      }
    }
  }
}

// Removes a winner only if its region's mean shift and its own shift both exceed weakTexThre and
// its box holds no detail pixel. A box entirely off the mask counts as having no detail. The
// negated comparisons leave a NaN shift alone.
void DynamicSticher::WeakTextureMaskTest(std::vector<int>* status) {
  for (const DisRegion& g : disRegions) {
    if (!(std::sqrt(static_cast<double>(g.meanDis[0]) * g.meanDis[0] +
                    static_cast<double>(g.meanDis[1]) * g.meanDis[1]) > weakTexThre))
      continue;
    for (int r = g.firstRow; r <= g.lastRow; ++r) {
      if (winnerMatches[r].empty()) continue;
      const MatchedRect& m = winnerMatches[r][0];
      if (!(dynamic_stitcher::DisLength(m.dis) > weakTexThre)) continue;
      const cv::Rect roi = m.rect & cv::Rect(0, 0, detailMask.cols, detailMask.rows);
      const int detail = roi.empty() ? 0 : cv::countNonZero(detailMask(roi));
      if (detail != 0) continue;
      winnerMatches[r].clear();
      if (status) (*status)[r] = kRematchFailed;
    }
  }
}

void DynamicSticher::FilterMatchesInWeakTexture() {
  const float t = 2.963f / pixelAngle;
  AveRowDisFromWinners();
  UpdateDisRegions2(t, angleConsisThre);
  WeakTextureMaskTest(nullptr);
  // Each removal changes which rows belong together, so the row averages and regions are rebuilt
  // before they are used again.
  AveRowDisFromWinners();
  UpdateDisRegions2(t);
  DropSmallRegionWinners(minDisRegionSize, nullptr);
  for (int r = 0; r < rowCount; ++r)
    if (winnerMatches[r].empty()) rowInvalidFlags[r] = true;
  AveRowDisFromWinners();
  UpdateDisRegions2(t);
}

// Uses half the tolerance of FilterMatchesInWeakTexture and applies the angle limit in both
// passes. It leaves rowInvalidFlags alone and records its verdicts in rowStatus for Step2.
void DynamicSticher::FilterMatchesInWeakTextureForReMatch(std::vector<int>& rowStatus) {
  const float t = 1.4815f / pixelAngle;
  AveRowDisFromWinners();
  UpdateDisRegions2(t, angleConsisThre);
  WeakTextureMaskTest(&rowStatus);
  AveRowDisFromWinners();
  UpdateDisRegions2(t, angleConsisThre);
  DropSmallRegionWinners(minDisRegionSize, &rowStatus);
}

void DynamicSticher::FilterMatchesForReMatch() {
  std::vector<int> status;
  FilterMatchesForReMatchStep1(status);
  if (weakTexFilterEnabled && weakTexThre > 0) FilterMatchesInWeakTextureForReMatch(status);
  FilterMatchesForReMatchStep2(status);
  if (keepSmallDisRegions) return;
  // Step2 has just changed the finals, so the regions are rebuilt before those with a mean shift
  // under 3 are cleared.
  AveRowDisFromFinals();
  UpdateDisRegions(1.4815f / pixelAngle);
  for (const DisRegion& g : disRegions)
    if (dynamic_stitcher::DisLength(g.meanDis) < 3.f)
      for (int r = g.firstRow; r <= g.lastRow; ++r) ClearRowFinals(r);
}

// Every scheduled row starts as failed and has to earn kMatched. Ranges of three or more rows are
// judged by chains of at least three links, shorter ones by the seeds alone, since they cannot
// hold such a chain.
void DynamicSticher::FilterMatchesForReMatchStep1(std::vector<int>& rowStatus) {
  rowStatus.assign(rowCount, kNotRematched);
  for (const auto& range : recalcRanges)
    for (int r = std::max(range.first, 0); r <= range.second && r < rowCount; ++r) rowStatus[r] = kRematchFailed;

  // Chains through each long range, from its own rows and from its seeds.
  ChainTable table;
  std::vector<Chain> chains;
  for (size_t k = 0; k < recalcRanges.size(); ++k) {
    const int first = recalcRanges[k].first, last = recalcRanges[k].second;
    if (last - first < 2) continue;
    for (int v = first; v <= last; ++v) {
      if (winnerMatches[v].empty()) continue;
      Chain chain;
      GrowChain(v, winnerMatches[v][0], first, last, table, chain);
      if (chain.size() >= 3) chains.push_back(chain);
    }
    if (k >= recalcSeeds.size()) continue;
    for (const RecalcSeed& seed : recalcSeeds[k]) {
      if (seed.row < first || seed.row > last) continue;
      MatchedRect out;
      FindFriendMatch(seed.row, seed.dis, out);
      // An empty rectangle means no candidate fitted the seed.
      if (out.rect.width <= 0) continue;
      Chain chain;
      GrowChain(seed.row, out, first, last, table, chain);
      if (chain.size() >= 3) chains.push_back(chain);
    }
  }

  std::vector<std::vector<MatchedRect>> candidates(rowCount);
  for (Chain& chain : chains) {
    float sum = 0.f;
    for (const auto& e : chain) sum += e.second.confidence;
    const float m = static_cast<float>(chain.size());
    // Half the mean confidence plus half the share of rows covered: four links averaging 0.8 in a
    // belt of 16 rows score 0.4 + 0.125 = 0.525. All links get this score, so the sort below ranks
    // a row's candidates by their chain.
    const float score = 0.5f * (sum / m) + 0.5f * m / static_cast<float>(rowCount);
    for (auto& e : chain) {
      e.second.confidence = score;
      candidates[e.first].push_back(e.second);
    }
  }
  for (int r = 0; r < rowCount; ++r) {
    // A row no chain reached keeps its coarse winner but stays failed, so Step2 will not publish
    // it.
    if (candidates[r].empty()) continue;
    rowStatus[r] = kMatched;
    SortByConfidence(candidates[r]);
    winnerMatches[r].assign(1, candidates[r][0]);
  }

  // Short ranges take only seed-consistent candidates.
  for (size_t k = 0; k < recalcRanges.size() && k < recalcSeeds.size(); ++k) {
    const int first = recalcRanges[k].first, last = recalcRanges[k].second;
    if (last - first > 1) continue;
    for (int r = std::max(first, 0); r <= last && r < rowCount; ++r) {
      std::vector<MatchedRect> picks;
      for (const RecalcSeed& seed : recalcSeeds[k]) {
        MatchedRect out;
        FindFriendMatch(r, seed.dis, out);
        if (out.rect.width > 0) picks.push_back(out);
      }
      if (picks.empty()) continue;
      SortByConfidence(picks);
      rowStatus[r] = kMatched;
      winnerMatches[r].assign(1, picks[0]);
    }
  }

  AveRowDisFromWinners();
  UpdateDisRegions2(1.4815f / pixelAngle, angleConsisThre);
  DropSmallRegionWinners(minDisRegionSize, &rowStatus);
}

// Publishes matched rows as finals. A failed row keeps its old final and queues a 3 with that
// final's score, so failures add up without losing the match at once.
void DynamicSticher::FilterMatchesForReMatchStep2(std::vector<int>& rowStatus) {
  for (int u = 0; u < rowCount && u < static_cast<int>(rowStatus.size()); ++u) {
    const int s = rowStatus[u];
    if (s == kNotRematched) continue;
    // A row with no queue is revived only by a real match, which also makes it valid again; a
    // failure leaves it as it was.
    if (statusBuffs[u].empty()) {
      if (s != kMatched || winnerMatches[u].empty()) continue;
      statusBuffs[u].assign(1, StatusBuff());
      rowInvalidFlags[u] = false;
    }
    if (s == kMatched && !winnerMatches[u].empty()) {
      const MatchedRect& w = winnerMatches[u][0];
      finalMatches[u].assign(1, FinalMatch{w.rect, w.dis, w.score});
    }
    if (finalMatches[u].empty()) continue;
    PushStatusFixedSize({s, finalMatches[u][0].score}, u, 0);
  }
  AveRowDisFromFinals();
  // The tolerance is four times that of Step1, so only rows that stand well apart form regions
  // small enough to be cleared. Rows that were not re-matched can be cleared too.
  UpdateDisRegions(5.926f / pixelAngle);
  for (const DisRegion& g : disRegions)
    if (g.lastRow - g.firstRow + 1 < minDisRegionSize)
      for (int r = g.firstRow; r <= g.lastRow; ++r) ClearRowFinals(r);
}

}  // namespace zor
