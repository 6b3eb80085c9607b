// Re-matching of the scheduled rows in a sequence's later frames, and the
// bookkeeping done before each frame check.
#include <algorithm>
#include <cmath>

#include "dynamic_sticher.h"
#include "match_utils.h"

namespace zor {

using dynamic_stitcher::SortByConfidence;

namespace {

// Expands inclusive ranges and clips them to the belt's rows, so (-1, 1) and (4, 4) give 0, 1, 4.
std::vector<int> RowsOf(const std::vector<std::pair<int, int>>& ranges, int rowCount) {
  std::vector<int> rows;
  for (const auto& range : ranges)
    for (int r = std::max(range.first, 0); r <= range.second && r < rowCount; ++r) rows.push_back(r);
  return rows;
}

}  // namespace

// Matches only the scheduled rows, but leaves winnerMatches filled for the whole belt: other rows
// carry their finals over, so the filters can judge new matches beside their neighbours. A
// scheduled row without candidates ends empty. With nothing scheduled no matcher runs.
std::vector<int> DynamicSticher::ReMatchCoarse() {
  const std::vector<int> rows = RowsOf(recalcRanges, rowCount);
  if (!rows.empty()) {
    blockMatchers[0]->Match(beltLeft, beltRight, rows);
    blockMatchers[0]->GetPossibleMatches(possibleMatches);
  }
  std::vector<bool> all(rowCount, true);
  UpdateWinnerMatches(all);
  for (int r : rows) {
    // The carried-over match has to go first, or a row without a new candidate would pass its old
    // match off as a fresh one.
    winnerMatches[r].clear();
    if (r < static_cast<int>(possibleMatches.size()) && !possibleMatches[r].empty()) {
      SortByConfidence(possibleMatches[r]);
      winnerMatches[r].push_back(possibleMatches[r][0]);
    }
  }
  return rows;
}

void DynamicSticher::ReMatchImage(int /*level*/) {
  ReMatchCoarse();
  FilterMatchesForReMatch();
}

// The refinement sits between the two filter steps: Step1 settles which winners survive and serve
// as hints, and Step2 copies the refined winners into the finals. The status list links the two
// steps.
void DynamicSticher::ReMatchImageMultiRes() {
  const std::vector<int> rows = ReMatchCoarse();
  std::vector<int> status;
  FilterMatchesForReMatchStep1(status);
  if (!rows.empty() && blockMatchers.size() > 1) {
    const float up = static_cast<float>(hiResBeltHeight) / static_cast<float>(beltHeight);
    blockMatchers[1]->SetHintMatches(winnerMatches, up, up);
    std::vector<std::pair<cv::Vec2f, float>> hints;
    blockMatchers[1]->MatchWithHint(hiResBeltLeft, hiResBeltRight, rows, hints);
    // Displacements return to coarse pixels. With belt heights of 100 and 300, up is 3 and down is
    // 1/3, so a refined shift of 6 is stored as 2. Only dis changes; rectangle, score and
    // confidence stay those of the coarse match.
    const float down = static_cast<float>(beltHeight) / static_cast<float>(hiResBeltHeight);
    for (int i = 0; i < rowCount && i < static_cast<int>(hints.size()); ++i)
      if (hints[i].second > 0 && !winnerMatches[i].empty()) winnerMatches[i][0].dis = hints[i].first * down;
  }
  FilterMatchesForReMatchStep2(status);
}

void DynamicSticher::UpdateWinnerMatches(std::vector<bool>& flags) {
  winnerMatches.assign(rowCount, {});
  for (int r = 0; r < rowCount && r < static_cast<int>(flags.size()); ++r) {
    if (!flags[r]) continue;
    for (const FinalMatch& f : finalMatches[r]) {
      MatchedRect m;
      m.rect = f.rect;
      m.dis = f.dis;
      m.score = f.score;
      m.confidence = 2.0f;  // carried over: above any fresh candidate
      winnerMatches[r].push_back(m);
    }
  }
}

void DynamicSticher::UpdateCheckBoxesAndValidBoxFlags() {
  if (validBeltRegions.empty()) return;
  UpdatePreSettedValidBoxFlags();
  const int W = beltWidth, BW = blockWidth, BH = blockHeight;
  // Narrow regions are snapped to the block columns of the first narrow one.
  int a = 0, b = 0;
  for (cv::Rect& R : validBeltRegions) {
    if (R.width >= W) continue;
    if (a == b) {
      a = R.x / BW + 1;
      b = R.x / BW + R.width / BW + 1;
    }
    R.x = a * BW;
    R.width = (b - a) * BW;
    // Columns snapped past the right edge are not on the belt; a band left with none is empty.
    R &= cv::Rect(0, 0, W, beltHeight);
  }
  for (int i = 0; i < rowCount; ++i) {
    if (finalMatches[i].empty()) continue;
    FinalMatch& M = finalMatches[i][0];
    for (const cv::Rect& R : validBeltRegions) {
      // Regions that share no row with the match are passed over, and a full-width region acts
      // only on a match that lies wholly within its rows.
      if (M.rect.y >= R.y + R.height || R.y >= M.rect.y + M.rect.height) continue;
      const bool inside = M.rect.y >= R.y && M.rect.y + M.rect.height <= R.y + R.height;
      if (!inside && R.width == W) continue;
      if (R.width < W && a < b && i < static_cast<int>(validBoxFlags.size())) {
        for (int c = 0; c < a && c < colCount; ++c) validBoxFlags[i][c] = false;
        for (int c = b; c < colCount; ++c) validBoxFlags[i][c] = false;
      }
      const cv::Rect O = M.rect & R;
      if (O == M.rect) continue;
      cv::Rect F;
      // With less than half a block of overlap in width, the match is widened to the whole region;
      // otherwise it is cut to the overlap, whose height counts only from one full block upwards.
      if (O.width < BW / 2) {
        F = cv::Rect(R.x, M.rect.y, R.width, M.rect.height);
      } else {
        F.x = O.x;
        F.width = O.width;
        F.y = O.height >= BH ? O.y : M.rect.y;
        F.height = O.height >= BH ? O.height : M.rect.height;
      }
      const cv::Point rd = dynamic_stitcher::RoundShift(M.dis);
      // S is where the box lands after its rounded displacement, cut to the region. A box at x 0,
      // 64 wide, shifted by -10 in a region starting at 0 keeps 54 columns; moved back, it becomes
      // x 10, width 54, so both ends of the match stay inside.
      const cv::Rect S = (F + rd) & R;
      const int yS = S.height < BH ? F.y : S.y;
      const int hS = S.height < BH ? F.height : S.height;
      if (S.width < BW / 2) {
        M.rect = cv::Rect(R.x, F.y, R.width, F.height);
        // Too little of the shifted box is left to support the displacement, so the row falls back
        // to the region's width and no shift.
        M.dis = cv::Vec2f(0, 0);
      } else if (S.width >= F.width && hS >= F.height) {
        M.rect = F;
      } else {
        M.rect = cv::Rect(S.x - rd.x, yS - rd.y, S.width, hS);
      }
      break;
    }
  }
  // Comes after the loop, which may still clear columns in validBoxFlags.
  for (auto& m : blockMatchers) m->SetValidBoxFlag(validBoxFlags);
}

void DynamicSticher::ClearRematchFailedRow() {
  std::vector<bool> marked(rowCount, false);
  for (int r = 0; r < rowCount && r < static_cast<int>(statusBuffs.size()); ++r) {
    for (const StatusBuff& q : statusBuffs[r]) {
      int failures = 0;
      // Counts failed re-matches from the newest entry back; a 0 is skipped and any other status
      // ends the count. The history 3, 2, 3, 0, 3, 3 gives 3 and marks the row.
      for (auto it = q.rbegin(); it != q.rend(); ++it) {
        if (it->first == 3)
          ++failures;
        else if (it->first != 0)
          break;
      }
      if (failures >= 3) {
        marked[r] = true;
        break;
      }
    }
  }
  // Runs of three or more marked rows lose their matches; a run that reaches
  // the last row is left as it is.
  int runStart = -1;
  for (int r = 0; r < rowCount; ++r) {
    if (marked[r]) {
      if (runStart < 0) runStart = r;
      continue;
    }
    // Marked rows 4, 5 and 6 followed by an unmarked row 7 give 7 - 4 = 3 and are cleared; a run
    // of two is kept.
    if (runStart >= 0 && r - runStart >= 3)
      for (int k = runStart; k < r; ++k) ClearRowFinals(k);
    runStart = -1;
  }
}

}  // namespace zor
