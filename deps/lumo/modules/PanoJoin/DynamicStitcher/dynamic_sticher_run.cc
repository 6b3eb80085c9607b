// The per-frame pass of the dynamic stitcher: texture masks, full matching
// of a sequence's first frame, frame checks of the kept matches, and the
// flow update.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/task_group.h>

#include "dynamic_sticher.h"
#include "match_utils.h"

namespace zor {

using dynamic_stitcher::MeanDis;
using dynamic_stitcher::SortByConfidence;

namespace {

// Takes one frame's belt images through matching to the flow update and keeps per-row state for
// the next frame. Run stores the inputs and calls MatchImage or its multi-resolution variant,
// which build texture masks and then either match all rows, while frameCount is 0, or check the
// kept matches and re-match rows. In a full pass candidates move from possibleMatches to
// winnerMatches to finalMatches, and aveRowDis takes the row means. The checks log their outcomes
// in statusBuffs, from which DetectStaticRegion marks static rows. Init must have succeeded before
// matching can run.
constexpr float kCheckThreshold = 0.8f;

void Smooth(cv::Mat& img) {
  if (!img.empty()) cv::GaussianBlur(img, img, cv::Size(5, 5), 1.0, 0, cv::BORDER_REFLECT_101);
}

}  // namespace

// A row without matches gets a zero vector, which looks the same as a measured zero disparity;
// only the match lists tell the two apart.
void DynamicSticher::AveRowDisFromWinners() {
  aveRowDis.assign(rowCount, cv::Vec2f(0, 0));
  for (int r = 0; r < rowCount && r < static_cast<int>(winnerMatches.size()); ++r)
    if (!winnerMatches[r].empty()) aveRowDis[r] = MeanDis(winnerMatches[r]);
}

void DynamicSticher::AveRowDisFromFinals() {
  aveRowDis.assign(rowCount, cv::Vec2f(0, 0));
  for (int r = 0; r < rowCount && r < static_cast<int>(finalMatches.size()); ++r)
    if (!finalMatches[r].empty()) aveRowDis[r] = MeanDis(finalMatches[r]);
}

void DynamicSticher::Run(const cv::Mat& left, const cv::Mat& right, const cv::Mat& hiResLeft,
                         const cv::Mat& hiResRight, cv::Mat& leftFlow, cv::Mat& rightFlow, int mode) {
  // The hi-res belts must be stored before the call below, because MatchImageMultiRes reads them
  // from the members during it.
  hiResBeltLeft = hiResLeft;
  hiResBeltRight = hiResRight;
  Run(left, right, leftFlow, rightFlow, mode);
}

void DynamicSticher::Run(const cv::Mat& left, const cv::Mat& right, cv::Mat& leftFlow, cv::Mat& rightFlow,
                         int mode) {
  beltLeft = left;
  beltRight = right;
  flowLeft = leftFlow;
  flowRight = rightFlow;
  runMode = mode;
  // Flows made here start at zero: without matching no update writes them.
  if (flowLeft.empty()) {
    flowLeft = cv::Mat_<cv::Vec2f>::zeros(left.rows, left.cols);
    if (flowRight.empty() || flowRight.size() != right.size())
      flowRight = cv::Mat_<cv::Vec2f>::zeros(right.rows, right.cols);
  }
  if (matchingDisabled == 0 && initOk) {
    if (multiRes)
      MatchImageMultiRes();
    else
      MatchImage();
  }
  // Only mode 1 advances the sequence. Images run in mode 0 after a Reset all see frameCount 0, so
  // each gets full matching instead of a check against earlier matches.
  if (runMode == 1) ++frameCount;
  possibleMatches.assign(rowCount, {});
  winnerMatches.assign(rowCount, {});
  for (auto& m : blockMatchers) m->ReMallocMatcheArray();
  if (runMode == 0) ClearRowFlags();
}

void DynamicSticher::ClearRowFlags() {
  rowInvalidFlags.assign(rowCount, false);
  prevRowInvalidFlags.assign(rowCount, false);
  staticRowFlags.assign(rowCount, false);
  // These are resized rather than reassigned, so after a mode 0 run GetAveRowDis can still return
  // the disparities just found.
  finalMatches.resize(rowCount);
  aveRowDis.resize(rowCount, cv::Vec2f(0, 0));
  prevAveRowDis.resize(rowCount, cv::Vec2f(0, 0));
  statusBuffs.resize(rowCount);
}

void DynamicSticher::MatchAllRows() {
  rowInvalidFlags.assign(rowCount, false);
  for (int r : excludedRows)
    if (r >= 0 && r < rowCount) rowInvalidFlags[r] = true;
  blockMatchers[0]->Match(beltLeft, beltRight);
  blockMatchers[0]->GetPossibleMatches(possibleMatches);
  FilterMatches();
}

void DynamicSticher::UpdateFlow() {
  if (!flowUpdateEnabled) return;
  if (runMode != 0)
    UpdateFlowMapAveForMergedPtdis2();
  else
    UpdateFlowMapAveForMergedPtdis2_Image();
}

namespace {

// Masks of the left belt and the per-frame inputs of the matchers.
void PrepareFrame(DynamicSticher& s, bool hiRes) {
  // A deep copy is needed because the blur below overwrites beltLeft in place; a shared header
  // would make the difference zero.
  const cv::Mat orig = s.beltLeft.clone();
  if (s.blurEnabled) {
    Smooth(s.beltLeft);
    Smooth(s.beltRight);
    if (hiRes) {
      Smooth(s.hiResBeltLeft);
      Smooth(s.hiResBeltRight);
    }
  }
  // Marks pixels that the blur changed by more than 8, which is fine detail. With the blur off the
  // difference is zero and the gradients alone fill texMask.
  cv::absdiff(orig, s.beltLeft, s.detailMask);
  cv::threshold(s.detailMask, s.detailMask, 8, 255, cv::THRESH_BINARY);
  cv::Mat gx, gy;
  cv::Sobel(s.beltLeft, gx, -1, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(s.beltLeft, gy, -1, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::convertScaleAbs(gx, gx);
  cv::convertScaleAbs(gy, gy);
  cv::threshold(gx, gx, 10, 255, cv::THRESH_BINARY);
  cv::threshold(gy, gy, 10, 255, cv::THRESH_BINARY);
  cv::bitwise_or(gx, gy, s.texMask);
  cv::bitwise_or(s.texMask, s.detailMask, s.texMask);
  // Counts pixels of texMask, so it has to follow the last bitwise_or and precede the hand-over to
  // the matchers.
  s.CalcBlockTexRichness();
  for (auto& m : s.blockMatchers) {
    m->SetStaticRowFlag(s.staticRowFlags);
    m->SetTexRichness(s.blockTexRichness);
  }
}

}  // namespace

void DynamicSticher::MatchImage() {
  PrepareFrame(*this, false);
  if (frameCount != 0) {
    if (staticDetectionEnabled) DetectStaticRegion();
    CheckImage(0);
    UpdateReCalcRowRange();
    ReMatchImage(0);
  } else {
    MatchAllRows();
    UpdateFinalMatches();
  }
  UpdateFlow();
}

void DynamicSticher::MatchImageMultiRes() {
  PrepareFrame(*this, true);
  if (frameCount != 0) {
    if (staticDetectionEnabled) DetectStaticRegion();
    CheckImage(1);
    UpdateReCalcRowRange();
    ReMatchImageMultiRes();
  } else {
    MatchAllRows();
    // The height ratio serves both axes: 3240 over 1080 gives 3.
    const float s = static_cast<float>(hiResBeltHeight) / static_cast<float>(beltHeight);
    blockMatchers[1]->SetHintMatches(winnerMatches, s, s);
    std::vector<std::pair<cv::Vec2f, float>> hints;
    blockMatchers[1]->MatchWithHint(hiResBeltLeft, hiResBeltRight, hints);
    // Refined disparities return to coarse belt pixels, since finalMatches is kept in those units:
    // (9, 3) becomes (3, 1) at a ratio of 3. The winner's rect and score stay those of the coarse
    // match.
    const float back = static_cast<float>(beltHeight) / static_cast<float>(hiResBeltHeight);
    for (int r = 0; r < rowCount && r < static_cast<int>(hints.size()); ++r)
      if (hints[r].second > 0 && !winnerMatches[r].empty()) winnerMatches[r][0].dis = hints[r].first * back;
    UpdateFinalMatches();
  }
  UpdateFlow();
}

void DynamicSticher::CalcBlockTexRichness() {
  blockTexRichness.assign(rowCount, {});
  for (int r = 0; r < rowCount && r < static_cast<int>(templBlockGrid.size()); ++r) {
    blockTexRichness[r].assign(templBlockGrid[r].size(), 0.f);
    for (size_t j = 0; j < templBlockGrid[r].size(); ++j) {
      // Clipping keeps the mask view inside the image, as OpenCV rejects a view that crosses the
      // border. The result is a pixel count, not a share, so an 8 by 35 block reaches at most 280.
      const cv::Rect block = templBlockGrid[r][j] & cv::Rect(0, 0, texMask.cols, texMask.rows);
      if (!block.empty()) blockTexRichness[r][j] = static_cast<float>(cv::countNonZero(texMask(block)));
    }
  }
}

void DynamicSticher::FilterMatches() {
  winnerMatches.assign(rowCount, {});
  for (int r = 0; r < rowCount && r < static_cast<int>(possibleMatches.size()); ++r) {
    if (possibleMatches[r].empty()) continue;
    SortByConfidence(possibleMatches[r]);
    winnerMatches[r].push_back(possibleMatches[r][0]);
  }
  // The region filter runs again after the expansion because that step can change the winners the
  // first filtering left.
  FilterDisRegions();
  ExpandDisparityRegions();
  FilterDisRegions();
  if (weakTexFilterEnabled && weakTexThre > 0) FilterMatchesInWeakTexture();
}

void DynamicSticher::UpdateFinalMatches() {
  rowInvalidFlags.assign(rowCount, false);
  for (int r : excludedRows)
    if (r >= 0 && r < rowCount) rowInvalidFlags[r] = true;
  for (int r = 0; r < rowCount && r < static_cast<int>(winnerMatches.size()); ++r) {
    // Static and excluded rows keep their earlier finalMatches and status queues; other rows are
    // rebuilt from the winners.
    if (staticRowFlags[r] || rowInvalidFlags[r]) continue;
    finalMatches[r].clear();
    statusBuffs[r].assign(winnerMatches[r].size(), StatusBuff());
    if (winnerMatches[r].empty()) {
      rowInvalidFlags[r] = true;
      continue;
    }
    for (size_t j = 0; j < winnerMatches[r].size(); ++j) {
      const MatchedRect& w = winnerMatches[r][j];
      finalMatches[r].push_back({w.rect, w.dis, w.score});
      // Fresh matches are logged with status 2, which DetectStaticRegion does not count as a
      // passed check.
      statusBuffs[r][j].emplace_back(2, w.score);
    }
  }
  AveRowDisFromFinals();
}

void DynamicSticher::DetectStaticRegion() {
  staticRowFlags.assign(rowCount, false);
  // With ten entries this is 9, so a queue of one fresh entry and nine passed checks can still
  // qualify.
  const int need = static_cast<int>(statusBuffSize * 0.9);
  for (int r = 0; r < rowCount && r < static_cast<int>(statusBuffs.size()); ++r) {
    const auto& queues = statusBuffs[r];
    if (queues.empty()) continue;
    bool isStatic = true;
    for (const StatusBuff& q : queues) {
      // A queue that is not full rules the row out, so a newly matched row cannot be static at
      // once.
      if (static_cast<int>(q.size()) != statusBuffSize) {
        isStatic = false;
        break;
      }
      int passed = 0;
      float change = 0.f;
      for (size_t i = 0; i < q.size(); ++i) {
        if (q[i].first == 1) ++passed;
        // The step from the first to the second entry is left out. Ten entries give eight steps,
        // and a summed change of 0.32 divided by ten is 0.032, just too much for a static row.
        if (i >= 2) change += std::fabs(q[i].second - q[i - 1].second);
      }
      if (passed < need || change / static_cast<float>(q.size()) > 0.03f) {
        isStatic = false;
        break;
      }
    }
    staticRowFlags[r] = isStatic;
  }
  for (int r = 0; r < rowCount && r < static_cast<int>(validRowFlags.size()); ++r)
    if (!validRowFlags[r]) staticRowFlags[r] = false;
  // Short runs are not trusted, unless they reach the last row.
  int runStart = -1;
  for (int r = 0; r < rowCount; ++r) {
    if (staticRowFlags[r]) {
      if (runStart < 0) runStart = r;
      continue;
    }
    // Static rows 5 to 7 followed by a moving row 8 make a run of 3 and are cleared; rows 5 to 8
    // would stay.
    if (runStart >= 0 && r - runStart < 4)
      for (int k = runStart; k < r; ++k) staticRowFlags[k] = false;
    runStart = -1;
  }
}

void DynamicSticher::CheckImage(int mode) {
  if (!validBeltRegions.empty()) UpdateCheckBoxesAndValidBoxFlags();
  const float regionThreshold = 1.4815f / pixelAngle;
  ClearRematchFailedRow();
  // The means are refreshed after ClearRematchFailedRow and before the regions are built from the
  // per-row disparities.
  AveRowDisFromFinals();
  UpdateDisRegions(regionThreshold);

  const bool hiRes = mode == 1 && blockMatchers.size() > 1;
  dynamic_stitcher::BlockMatcher& matcher = *blockMatchers[hiRes ? 1 : 0];
  if (hiRes)
    matcher.SetImage(hiResBeltLeft, hiResBeltRight);
  else
    matcher.SetImage(beltLeft, beltRight);
  const float s = hiRes ? static_cast<float>(hiResBeltHeight) / static_cast<float>(beltHeight) : 1.f;

  std::vector<int> rows;
  for (int r = 0; r < rowCount; ++r)
    if (validRowFlags.empty() || (r < static_cast<int>(validRowFlags.size()) && validRowFlags[r])) rows.push_back(r);
  const int n = static_cast<int>(rows.size());
  // Each task passes its own index to CheckMatch, so there may be no more tasks than entries in
  // matcher.matchers.
  const int tasks = std::min<int>(taskCount, static_cast<int>(matcher.matchers.size()));
  if (tasks <= 0) return;
  const cv::Rect belt(0, 0, beltWidth, beltHeight);

  tbb::task_group group;
  for (int k = 0; k < tasks; ++k) {
    // The index is captured by value because the loop changes it while tasks run. Everything else
    // is by reference, so the wait below must come before these locals go out of scope.
    group.run([&, k] {
      const auto range = dynamic_stitcher::TaskRange(n, tasks, k);
      for (int i = range.first; i < range.second; ++i) {
        const int r = rows[i];
        for (size_t j = 0; j < finalMatches[r].size(); ++j) {
          FinalMatch& fm = finalMatches[r][j];
          const cv::Point d = dynamic_stitcher::RoundShift(fm.dis);
          const cv::Rect S = (fm.rect + d) & belt;
          int status = 0;
          float score = 0.f;
          // A match moved wholly off the belt fails without a correlation.
          if (S.width >= 1 && S.height >= 1) {
            // Cuts the left block to the part whose shifted copy is on the belt. On a 60 wide belt
            // a block at x 50, width 20, moved by 5 gives S at 55 with width 5 and T at 50 with
            // width 5.
            const cv::Rect T = S.size() == fm.rect.size() ? fm.rect : cv::Rect(S.x - d.x, S.y - d.y, S.width, S.height);
            const auto scale = [s](const cv::Rect& r) {
              return cv::Rect(static_cast<int>(r.x * s), static_cast<int>(r.y * s), static_cast<int>(r.width * s),
                              static_cast<int>(r.height * s));
            };
            matcher.CheckMatch(hiRes ? scale(T) : T, hiRes ? scale(S) : S, kCheckThreshold, status, score, k);
            // The cut block is kept in coarse belt units, so later frames start from the smaller
            // rect.
            fm.rect = T;
          }
          fm.score = score;
          PushStatusFixedSize({status, score}, r, static_cast<int>(j));
        }
      }
    });
  }
  group.wait();
}

}  // namespace zor
