// Per-frame disparity of the seam belt between the two lenses: block
// matching of the left belt image in the right one, tracking of the matches
// from frame to frame, re-matching of the rows that lose them, and the two
// belt flow fields built from the per-row disparities.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "block_matcher.h"
#include "lens_types.h"

namespace zor {
namespace dynamic_stitcher {

// The part of a MatchedRect kept from frame to frame.
struct FinalMatch {
  cv::Rect_<int> rect;
  cv::Vec2f dis;
  float score = 0.f;
};

// A run of block rows whose disparities agree.
struct DisRegion {
  int firstRow = 0;
  int lastRow = 0;
  cv::Vec2f meanDis;
};

// A disparity offered to a re-matched range at one of its rows.
struct RecalcSeed {
  cv::Vec2f dis;
  int row = 0;
};

}  // namespace dynamic_stitcher

class DynamicSticher {
 public:
  using MatchedRect = dynamic_stitcher::MatchedRect;
  using FinalMatch = dynamic_stitcher::FinalMatch;
  using DisRegion = dynamic_stitcher::DisRegion;
  using RecalcSeed = dynamic_stitcher::RecalcSeed;
  using StatusBuff = std::deque<std::pair<int, float>>;
  using Chain = std::vector<std::pair<int, MatchedRect>>;
  using ChainTable = std::vector<std::pair<MatchedRect, bool>>;

  DynamicSticher() = default;
  virtual ~DynamicSticher() = default;

  // Set-up.
  void Init(const cv::Mat& leftMap, const cv::Mat& rightMap, int matchingDisabled, int recalcPeriod,
            std::string offset, bool exactBlockFit, bool keepSmallDisRegions, bool staticDetectionEnabled,
            bool blurEnabled, int beltWidth, int beltHeight, int hiResBeltWidth, int hiResBeltHeight, int rowCount,
            int colCount, float pixelAngle);
  void InitNoBlackArea(const cv::Mat& leftMap, const cv::Mat& rightMap);
  void InitNoBlackAreaUsingMask(const cv::Mat& leftMask, const cv::Mat& rightMask);
  void ResizeBlockGrids(const std::vector<std::vector<cv::Rect>>& src, std::vector<std::vector<cv::Rect>>& dst,
                        float sx, float sy);
  void Reset();
  void CalcExcludedRowsFromExcludedRanges(const std::vector<cv::Vec<int, 2>>& ranges, std::vector<int>& rows);
  void UpdatePreSettedValidBoxFlags();

  void SetLensType(Lens::LENSTYPE type) { lensType = type; }
  void SetOcclusionRegionForTARNVO(cv::Rect region) { occlusionRegion = region; }
  void SetTARNVOStandUp(bool value) { standUp = value; }
  void SetFlowFillingRange(float low, float high) {
    flowFillLow = low;
    flowFillHigh = high;
  }
  void SetExcludedRange(const std::vector<cv::Vec<int, 2>>& ranges);
  void SetValidRowFlags(const std::vector<bool>& flags) { validRowFlags = flags; }
  void SetValidBeltRegions(const std::vector<cv::Rect>& regions) { validBeltRegions = regions; }
  void SetMinDisRegionSize(int size) { minDisRegionSize = size; }
  void SetAngleConsisThre(float value) { angleConsisThre = value; }
  void SetRowTanAngleThres(const std::vector<cv::Vec2f>& limits);
  void SetRowDisNormThres(const std::vector<cv::Vec2f>& limits);
  void SetMaxDisNorm(float value);
  void SetFlagOfFilterMatchesInWeakTex(bool enabled, float threshold) {
    weakTexFilterEnabled = enabled;
    weakTexThre = threshold;
  }
  int GetAlphaIndex() const { return alphaIndex; }
  void GetAveRowDis(std::vector<cv::Vec2f>& out) const { out = aveRowDis; }
  void GetTemplateBlockGrids(std::vector<std::vector<cv::Rect>>& out, int& cols, int& rows) const;
  void GetSearchBlockGrids(std::vector<std::vector<cv::Rect>>& out) const { out = searchBlockGrid; }

  // Frame pass.
  void Run(const cv::Mat& left, const cv::Mat& right, cv::Mat& leftFlow, cv::Mat& rightFlow, int mode);
  void Run(const cv::Mat& left, const cv::Mat& right, const cv::Mat& hiResLeft, const cv::Mat& hiResRight,
           cv::Mat& leftFlow, cv::Mat& rightFlow, int mode);
  void MatchImage();
  void MatchImageMultiRes();
  void CalcBlockTexRichness();
  void FilterMatches();
  void UpdateFinalMatches();
  void DetectStaticRegion();
  void CheckImage(int mode);

  // Re-matching of rejected rows.
  void ReMatchImage(int level);
  void ReMatchImageMultiRes();
  void UpdateWinnerMatches(std::vector<bool>& flags);
  void UpdateCheckBoxesAndValidBoxFlags();
  void ClearRematchFailedRow();

  // Re-match and weak-texture filters.
  void FilterMatchesInWeakTexture();
  void FilterMatchesInWeakTextureForReMatch(std::vector<int>& rowStatus);
  void FilterMatchesForReMatch();
  void FilterMatchesForReMatchStep1(std::vector<int>& rowStatus);
  void FilterMatchesForReMatchStep2(std::vector<int>& rowStatus);

  // Belt flow maps.
  void UpdateFlowMapAveForMergedPtdis2();
  void UpdateFlowMapAveForMergedPtdis2_Image();

  // Disparity regions.
  void UpdateDisRegions(float disThre);
  void UpdateDisRegions2(float disThre);
  void UpdateDisRegions2(float disThre, float angleThre);
  void FilterDisRegions();

  // Row recalculation scheduling.
  void UpdateReCalcRowRange();
  void UpdateReCalcRowRangeUseStatusBuff(std::vector<bool>& flags);
  void UpdateReCalcRowRangePostProc(std::vector<bool>& flags);
  void PushStatusFixedSize(const std::pair<int, float>& entry, int row, int index);

  // Friend-match chains and overlap resolution.
  void ExpandDisparityRegions();
  void FindFriendMatch(int fromRow, int toRow, ChainTable& chainTable, Chain& chain);
  void FindFriendMatch(int row, cv::Vec2f refDis, MatchedRect& out);
  void ProcessOverlapDisparityRegion(const std::vector<std::vector<Chain>>& regionChains,
                                     const std::vector<int>& chosenChains,
                                     std::vector<std::vector<MatchedRect>>& winners);

  // aveRowDis <- mean dis per row of winnerMatches or finalMatches.
  void AveRowDisFromWinners();
  void AveRowDisFromFinals();
  bool initialised() const { return initOk; }

  // Sizes.
  int beltWidth = 60;
  int beltHeight = 1080;
  int hiResBeltWidth = 180;
  int hiResBeltHeight = 3240;
  int rowCount = 60;
  int colCount = 7;
  int blockWidth = 0;
  int blockHeight = 0;
  int rowStep = 0;
  int searchWidth = 0;
  int searchHeight = 0;
  int frameCount = 0;
  int runMode = 0;
  int alphaIndex = 0;
  Lens::LENSTYPE lensType = Lens::LENSTYPE_NONE;
  int matchingDisabled = 0;
  int recalcPeriod = 20;
  int statusBuffSize = 10;
  int taskCount = 6;

  // Thresholds.
  float pixelAngle = 0.f;
  float minDisNormForAngle = 0.f;
  float maxDisX = -1.f;
  float maxDisNorm = 0.f;
  float flowFillLow = 0.25f;
  float flowFillHigh = 0.75f;
  int minDisRegionSize = 3;
  float angleConsisThre = 0.87f;
  float disRegionThre = -1.f;
  float weakTexThre = 0.f;
  std::vector<float> rowTanAngleThres;
  std::vector<float> rowDisNormThres;

  // Switches.
  bool exactBlockFit = false;
  bool keepSmallDisRegions = true;
  bool staticDetectionEnabled = true;
  bool blurEnabled = true;
  bool flowUpdateEnabled = true;
  bool multiRes = false;
  bool weakTexFilterEnabled = false;
  bool addRightEdgeBlock = true;
  bool standUp = false;

  // Grids and regions.
  std::vector<std::vector<cv::Rect>> templBlockGrid;
  std::vector<std::vector<cv::Rect>> searchBlockGrid;
  std::vector<cv::Rect> rowTemplRegions;
  std::vector<cv::Rect> rowSearchRegions;
  cv::Rect occlusionRegion;
  std::vector<cv::Rect> validBeltRegions;
  std::vector<bool> validRowFlags;
  std::vector<std::vector<bool>> validBoxFlags;
  std::vector<std::pair<int, int>> presetInvalidBoxes;
  std::vector<cv::Vec<int, 2>> excludedRanges;
  std::vector<int> excludedRows;

  // Images, masks and flow.
  cv::Mat beltLeft, beltRight;
  cv::Mat hiResBeltLeft, hiResBeltRight;
  cv::Mat texMask;
  cv::Mat detailMask;
  cv::Mat_<cv::Vec2f> flowLeft, flowRight;
  cv::Mat_<cv::Vec2f> coarseFlow;
  cv::Mat blackAreaMaskLeft, blackAreaMaskRight;

  // Per-row matching state.
  std::vector<bool> rowInvalidFlags, prevRowInvalidFlags, staticRowFlags;
  std::vector<std::vector<float>> blockTexRichness;
  std::vector<std::vector<MatchedRect>> possibleMatches, winnerMatches;
  std::vector<std::vector<FinalMatch>> finalMatches;
  std::vector<cv::Vec2f> aveRowDis;
  std::vector<cv::Vec2f> prevAveRowDis;
  std::vector<std::vector<StatusBuff>> statusBuffs;
  std::vector<DisRegion> disRegions;
  std::vector<std::pair<int, int>> recalcRanges;
  std::vector<std::vector<RecalcSeed>> recalcSeeds;
  std::vector<bool> excludedRowFlags;

  std::vector<std::shared_ptr<dynamic_stitcher::BlockMatcher>> blockMatchers;
  std::string offsetString;

 private:
  // Per-row flags cleared, per-row results sized to rowCount (kept).
  void ClearRowFlags();
  // Full pass of the coarse matcher over all non-static rows and the
  // first-pass filters; excluded rows are invalid.
  void MatchAllRows();
  void UpdateFlow();
  void FullWidthRows();
  // Coarse re-match of the scheduled rows; their best fresh candidates
  // replace the carried matches. Returns the rows.
  std::vector<int> ReMatchCoarse();
  void ClearRowFinals(int row);
  // Empties winnerMatches of the rows of regions shorter than minRows; with
  // status, only rows whose status is not -1, which become 3.
  void DropSmallRegionWinners(int minRows, std::vector<int>* status);
  void WeakTextureMaskTest(std::vector<int>* status);
  void GrowChain(int seedRow, const MatchedRect& seed, int first, int last, ChainTable& table, Chain& chain);
  void MeanScoreChain(Chain& chain);

  bool initOk = false;
};

}  // namespace zor
