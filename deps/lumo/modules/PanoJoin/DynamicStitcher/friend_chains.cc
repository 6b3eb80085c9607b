// Chains of agreeing matches from row to row, the region expansion of the
// first pass, and the resolution of overlapping regions that disagree.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dynamic_sticher.h"
#include "match_utils.h"

namespace zor {

using dynamic_stitcher::DisLength;
using dynamic_stitcher::MatchedRect;
using dynamic_stitcher::SortByConfidence;

namespace {

// Highest confidence, the first among equals, with a floor of 0 (the first
// entry when none exceeds 0).
const MatchedRect& PickBest(const std::vector<MatchedRect>& list) {
  size_t best = 0;
  float value = 0.f;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].confidence > value) {
      best = i;
      value = list[i].confidence;
    }
  return list[best];
}

// Half the chain's mean confidence, half the share of all rows it reaches: 6 of 10 rows with mean
// 0.8 give 0.4 + 0.3 = 0.7. The chain must have an entry, since n divides; the callers rule out
// empty chains first.
float ChainValue(const DynamicSticher::Chain& chain, int rowCount) {
  float sum = 0.f;
  for (const auto& e : chain) sum += e.second.confidence;
  const float n = static_cast<float>(chain.size());
  return 0.5f * (sum / n) + 0.5f * (n / static_cast<float>(rowCount));
}

}  // namespace

// Extends a chain by one row: the candidate of toRow that agrees best with the match chosen in
// fromRow goes into both table and chain. If none qualifies, the table entry stays false, which is
// what stops GrowChain.
void DynamicSticher::FindFriendMatch(int fromRow, int toRow, ChainTable& chainTable, Chain& chain) {
  if (fromRow == toRow || toRow < 0 || toRow >= static_cast<int>(possibleMatches.size()) ||
      possibleMatches[toRow].empty())
    return;
  const float s = pixelAngle;
  const float disTol = 5.926f / s;
  const float minLen = 0.926f / s;
  // The scale s cancels in both floors: lowA is about 0.8 and lowB 0.5. As distances, a candidate
  // may be off by 2.963 / s, or by 1.185 / s once a short shift is involved.
  const float lowA = 1 + (-1.185f / s) / disTol;
  const float lowB = 1 + (-2.963f / s) / disTol;
  const cv::Vec2f ref = chainTable[fromRow].first.dis;
  const float refLen = DisLength(ref);
  bool small = false;
  std::vector<MatchedRect> friends;
  for (const MatchedRect& c : possibleMatches[toRow]) {
    const float len = DisLength(c.dis);
    const bool isSmall = len < minLen || refLen < minLen;
    // The flag stays set for the rest of the list. Later candidates then skip the angle test, take
    // cosine 0 unless a short shift is compared, and must meet the tighter floor, so the order of
    // candidates matters.
    if (isSmall) small = true;
    float cosv;
    if (small)
      cosv = isSmall ? 0.87f : 0.f;
    else
      cosv = (refLen > 1e-8 && len > 1e-8) ? (ref[0] * c.dis[0] + ref[1] * c.dis[1]) / refLen / len : 0.87f;
    if (!small && cosv < angleConsisThre) continue;
    const float D = static_cast<float>(1.0 - DisLength(c.dis - ref) / static_cast<double>(disTol));
    if (D < lowB || (small && D < lowA)) continue;
    MatchedRect f = c;
    // Own confidence weighs 0.7 and agreement 0.3: confidence 0.8, cosine 1 and D 0.9 give 0.56 +
    // 0.285 = 0.845. The copy leaves possibleMatches unchanged for other chains.
    f.confidence = 0.7f * c.confidence + 0.3f * (0.5f * cosv + 0.5f * D);
    friends.push_back(f);
  }
  if (friends.empty()) return;
  SortByConfidence(friends);
  chainTable[toRow] = {friends[0], true};
  chain.emplace_back(toRow, friends[0]);
}

// The same search against a bare shift, comparing lengths and directions instead of the distance
// between shifts. out keeps its old value when the row yields no candidate.
void DynamicSticher::FindFriendMatch(int row, cv::Vec2f refDis, MatchedRect& out) {
  if (row < 0 || row >= static_cast<int>(possibleMatches.size()) || possibleMatches[row].empty()) return;
  const float s = pixelAngle;
  const float disTol = 5.926f / s;
  const float lowN = 1 + (-0.8889f / s) / disTol;
  const float refLen = DisLength(refDis);
  const bool shortRef = refLen < minDisNormForAngle;
  // Below minDisNormForAngle the direction is ignored and length alone counts, with a floor of
  // about 0.85. For longer references candidates are only ranked, not rejected, and N may fall
  // below 0.
  const float wLen = shortRef ? 1.0f : 0.5f, wCos = shortRef ? 0.f : 0.5f;
  std::vector<MatchedRect> picks;
  for (const MatchedRect& c : possibleMatches[row]) {
    const float len = DisLength(c.dis);
    const float cosv =
        (refLen > 1e-8 && len > 1e-8) ? (refDis[0] * c.dis[0] + refDis[1] * c.dis[1]) / refLen / len : 0.87f;
    const float N = 1 - std::fabs(refLen - len) / disTol;
    if (shortRef && N < lowN) continue;
    MatchedRect p = c;
    p.confidence = 0.7f * c.confidence + 0.3f * (N * wLen + cosv * wCos);
    picks.push_back(p);
  }
  if (picks.empty()) return;
  SortByConfidence(picks);
  out = picks[0];
}

// Grows a chain both ways from the seed, up to first and last inclusive, comparing each new row
// with its neighbour nearer the seed. The chain is not in row order: a seed at 4 may give 4, 5, 6,
// 3, 2.
void DynamicSticher::GrowChain(int seedRow, const MatchedRect& seed, int first, int last, ChainTable& table,
                               Chain& chain) {
  table.assign(rowCount, {MatchedRect(), false});
  table[seedRow] = {seed, true};
  chain.assign(1, {seedRow, seed});
  const auto hasCandidates = [this](int r) {
    return r >= 0 && r < static_cast<int>(possibleMatches.size()) && !possibleMatches[r].empty();
  };
  for (int t = seedRow; t < last && table[t].second && hasCandidates(t + 1); ++t) FindFriendMatch(t, t + 1, table, chain);
  for (int t = seedRow; t > first && table[t].second && hasCandidates(t - 1); --t) FindFriendMatch(t, t - 1, table, chain);
}

void DynamicSticher::ExpandDisparityRegions() {
  const size_t regions = disRegions.size();
  std::vector<std::vector<Chain>> regionChains(regions);
  std::vector<std::vector<std::pair<int, int>>> chainExtent(regions);
  std::vector<int> chosenChains(regions, 0);
  std::vector<std::vector<MatchedRect>> pool(rowCount);
  ChainTable table;

  for (size_t g = 0; g < regions; ++g) {
    const DisRegion& region = disRegions[g];
    // A region spanning 11 rows or more is seeded at every other row: rows 3 to 13 use 3, 5, 7, 9,
    // 11 and 13.
    const int step = region.lastRow - region.firstRow >= 10 ? 2 : 1;
    for (int r = region.firstRow; r <= region.lastRow; r += step) {
      // The slot is added before the check, so chains and extents share one index even for rows
      // that have no winner.
      regionChains[g].emplace_back();
      chainExtent[g].emplace_back(-1, -1);
      if (winnerMatches[r].empty()) continue;
      GrowChain(r, winnerMatches[r][0], 0, rowCount - 1, table, regionChains[g].back());
      auto& extent = chainExtent[g].back();
      for (int t = 0; t < rowCount; ++t)
        if (table[t].second) {
          if (extent.first < 0) extent.first = t;
          extent.second = t;
        }
    }
  }

  for (size_t g = 0; g < regions; ++g) {
    const DisRegion& region = disRegions[g];
    int chosen = -1;
    for (size_t k = 0; k < regionChains[g].size(); ++k) {
      const auto& extent = chainExtent[g][k];
      const bool covers = extent.first >= 0 && extent.first <= region.firstRow && extent.second >= region.lastRow;
      if (covers && (chosen < 0 || regionChains[g][k].size() > regionChains[g][chosen].size()))
        chosen = static_cast<int>(k);
    }
    if (chosen >= 0) {
      chosenChains[g] = chosen;
      Chain& chain = regionChains[g][chosen];
      const float value = ChainValue(chain, rowCount);
      for (auto& e : chain) {
        // Each entry takes the value of its chain, so rows are then contested chain against chain,
        // not match against match.
        e.second.confidence = value;
        pool[e.first].push_back(e.second);
      }
      continue;
    }
    // No chain spans the region: take each row's best over all its chains.
    std::vector<std::vector<MatchedRect>> scratch(rowCount);
    for (Chain& chain : regionChains[g]) {
      if (chain.empty()) continue;
      const float value = ChainValue(chain, rowCount);
      for (auto& e : chain) {
        e.second.confidence = value;
        scratch[e.first].push_back(e.second);
      }
    }
    if (regionChains[g].empty()) continue;
    // Slot 0 is reused for the merged chain, so that chosenChains can name it like any other. Its
    // old entries were already copied to scratch.
    Chain& first = regionChains[g][0];
    first.clear();
    for (int r = 0; r < rowCount; ++r)
      if (!scratch[r].empty()) first.emplace_back(r, PickBest(scratch[r]));
    chosenChains[g] = 0;
    for (const auto& e : first) pool[e.first].push_back(e.second);
  }

  // Cleared only now, because the seeds above were read from it.
  winnerMatches.assign(rowCount, {});
  for (int r = 0; r < rowCount; ++r) {
    if (pool[r].empty()) continue;
    SortByConfidence(pool[r]);
    winnerMatches[r].push_back(pool[r][0]);
  }
  ProcessOverlapDisparityRegion(regionChains, chosenChains, winnerMatches);
}

// Takes each pair of regions whose retained chains share rows and, where these disagree over a
// long enough run, lets the better side of that run replace the winner.
void DynamicSticher::ProcessOverlapDisparityRegion(const std::vector<std::vector<Chain>>& regionChains,
                                                   const std::vector<int>& chosenChains,
                                                   std::vector<std::vector<MatchedRect>>& winners) {
  const float thr = 1.4815f / pixelAngle;
  const size_t regions = std::min(regionChains.size(), chosenChains.size());
  const auto retained = [&](size_t g) -> const Chain* {
    const int k = chosenChains[g];
    return k >= 0 && k < static_cast<int>(regionChains[g].size()) ? &regionChains[g][k] : nullptr;
  };
  // An absent or empty chain keeps the span (rowCount, -1), which fails the overlap test below, so
  // retained is not null where it is dereferenced.
  std::vector<std::pair<int, int>> spans(regions, {rowCount, -1});
  for (size_t g = 0; g < regions; ++g)
    if (const Chain* c = retained(g))
      for (const auto& e : *c) {
        spans[g].first = std::min(spans[g].first, e.first);
        spans[g].second = std::max(spans[g].second, e.first);
      }
  std::vector<std::vector<MatchedRect>> pool(rowCount);

  for (size_t a = 0; a < regions; ++a)
    for (size_t b = a + 1; b < regions; ++b) {
      if (!(spans[a].first < spans[b].second && spans[b].first < spans[a].second)) continue;
      int ends[4] = {spans[a].first, spans[a].second, spans[b].first, spans[b].second};
      std::sort(ends, ends + 4);
      // After sorting, the two middle ends bound the shared rows: 2 to 9 and 5 to 12 give 5 to 9.
      const int lo = ends[1], hi = ends[2];
      std::vector<MatchedRect> A(rowCount), B(rowCount);
      for (const auto& e : *retained(a))
        if (e.first >= lo && e.first <= hi) A[e.first] = e.second;
      for (const auto& e : *retained(b))
        if (e.first >= lo && e.first <= hi) B[e.first] = e.second;

      std::vector<std::pair<int, int>> runs;
      for (int r = lo; r <= hi; ++r) {
        if (!(std::fabs(A[r].dis[0] - B[r].dis[0]) > thr)) continue;
        if (!runs.empty() && runs.back().second == r - 1)
          runs.back().second = r;
        else
          runs.emplace_back(r, r);
      }
      // Join runs at most two rows apart; keep runs of three rows or more.
      std::vector<std::pair<int, int>> kept;
      for (size_t i = 0; i < runs.size(); ++i) {
        // Moving the start of the next run back merges the two, and repeats for further runs: 3-4
        // and 6-7 become 3-7, which is long enough to keep.
        if (i + 1 < runs.size() && runs[i + 1].first - runs[i].second <= 2) {
          runs[i + 1].first = runs[i].first;
          continue;
        }
        if (runs[i].second - runs[i].first >= 2) kept.push_back(runs[i]);
      }

      for (const auto& run : kept) {
        // Mean quality of one side: 0.8 for the match width as a share of beltWidth, 0.2 for the
        // score. Half the belt with score 0.9 gives 0.4 + 0.18 = 0.58. Width 0 counts as no match.
        const auto sideMean = [&](const std::vector<MatchedRect>& X) {
          float sum = 0.f;
          int count = 0;
          for (int r = run.first; r <= run.second; ++r)
            if (X[r].rect.width != 0) {
              sum += (static_cast<float>(X[r].rect.width) / beltWidth) * 0.8f + X[r].score * (1.0f - 0.8f);
              ++count;
            }
          return count > 0 ? sum / count : std::numeric_limits<float>::quiet_NaN();
        };
        const float meanA = sideMean(A), meanB = sideMean(B);
        const bool aWins = meanA > meanB;
        const std::vector<MatchedRect>& W = aWins ? A : B;
        const float mean = aWins ? meanA : meanB;
        for (int r = run.first; r <= run.second; ++r)
          if (W[r].rect.width != 0) {
            MatchedRect m = W[r];
            // One value for the whole run, so a row disputed by several pairs goes to the run with
            // the best mean.
            m.confidence = mean;
            pool[r].push_back(m);
          }
      }
    }

  for (int r = 0; r < rowCount && r < static_cast<int>(winners.size()); ++r) {
    if (pool[r].empty()) continue;
    const MatchedRect& best = PickBest(pool[r]);
    if (winners[r].empty())
      winners[r].push_back(best);
    else
      winners[r][0] = best;
  }
}

}  // namespace zor
