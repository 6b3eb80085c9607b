// Block matching between the two belt images: coarse per-row correlation of
// template blocks over a search strip with chains of agreeing blocks, a
// hinted search around a given shift, and single-rectangle checks.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "mytemplmatch.h"

namespace zor {
namespace dynamic_stitcher {

// One candidate match: the template part it covers, its shift to the
// search image, its correlation and its ranking value.
struct MatchedRect {
  cv::Rect_<int> rect;
  cv::Vec2f dis;
  float score = 0.f;
  float confidence = 0.f;
};

// Best shift of one block from the coarse pass.
struct CoarseMatch {
  cv::Vec2f center;
  cv::Vec2f dis;
  float score = 0.f;
};

// Splits n list positions into count contiguous chunks of n / count + 1.
inline std::pair<int, int> TaskRange(int n, int count, int k) {
  const int chunk = n / count + 1;
  const int begin = std::min(k * chunk, n);
  return {begin, std::min((k + 1) * chunk, n)};
}

// Rounds a shift to whole pixels, ties to even.
inline cv::Point RoundShift(const cv::Vec2f& d) {
  return cv::Point(static_cast<int>(std::nearbyint(d[0])), static_cast<int>(std::nearbyint(d[1])));
}

class BlockMatcher {
 public:
  BlockMatcher() = default;
  virtual ~BlockMatcher() = default;

  void Init(int beltWidth, int beltHeight, int rowCount, int colCount, float minDisNormForAngle, float maxDisX,
            float pixelAngle, bool wholeBlocks, const std::vector<cv::Rect>& rowValidRects,
            const std::vector<cv::Rect>& rowSearchStarts);
  void ConstructBlockGrid(bool wholeBlocks, const std::vector<cv::Rect>& rowValidRects,
                          const std::vector<cv::Rect>& rowSearchStarts);

  void SetBlockGrid(const std::vector<std::vector<cv::Rect>>& templGrid,
                    const std::vector<std::vector<cv::Rect>>& searchGrid);
  void SetTexRichness(const std::vector<std::vector<float>>& richness) { blockTexRichness = richness; }
  void SetStaticRowFlag(const std::vector<bool>& flags) { staticRowFlags = flags; }
  void SetValidBoxFlag(const std::vector<std::vector<bool>>& flags) { validBoxFlags = flags; }
  void SetRowTanAngleThres(const std::vector<float>& thres) { rowTanAngleThres = thres; }
  void SetRowDisNormThres(const std::vector<float>& thres) { rowDisNormThres = thres; }
  void SetHintMatches(const std::vector<std::vector<MatchedRect>>& hints, float sx, float sy);
  void SetImage(const cv::Mat& templ, const cv::Mat& search);
  void ReMallocMatcheArray();

  void Match(const cv::Mat& templ, const cv::Mat& search);
  void Match(const cv::Mat& templ, const cv::Mat& search, const std::vector<int>& rows);
  void GetPossibleMatches(std::vector<std::vector<MatchedRect>>& out) const { out = possibleMatches; }
  void MatchWithHint(const cv::Mat& templ, const cv::Mat& search, std::vector<std::pair<cv::Vec2f, float>>& hints);
  void MatchWithHint(const cv::Mat& templ, const cv::Mat& search, const std::vector<int>& rows,
                     std::vector<std::pair<cv::Vec2f, float>>& hints);
  void CheckMatch(cv::Rect templRect, cv::Rect searchRect, float threshold, int& ok, float& score, int task);

  void CoarseBlockMatching(int row, std::vector<cv::Mat>& maps, int task);
  void CalcPossibleMatches(int row, const std::vector<cv::Mat>& maps);
  void BlockMatchingWithHint(const MatchedRect& hint, int row, float radius, cv::Vec2f& shift, float& score,
                             int task);

  int beltWidth = 60;
  int beltHeight = 1080;
  int rowCount = 60;
  int colCount = 7;
  int blockWidth = 0;
  int blockHeight = 0;
  int rowStep = 0;
  int searchWidth = 0;
  int searchHeight = 0;
  std::vector<std::vector<cv::Rect>> templBlockGrid;
  std::vector<std::vector<cv::Rect>> searchBlockGrid;
  std::vector<std::vector<bool>> validBoxFlags;
  std::vector<std::vector<float>> blockTexRichness;
  std::vector<bool> staticRowFlags;
  std::vector<std::vector<CoarseMatch>> coarseMatches;
  std::vector<std::vector<MatchedRect>> possibleMatches;
  float tanAngleThres = 1.0f;
  std::vector<float> rowTanAngleThres;
  std::vector<float> rowDisNormThres;
  float texRichnessThres = 5.0f;
  float minDisNormForAngle = 0.f;
  float maxDisX = 0.f;
  float pixelAngle = 0.f;
  std::vector<std::vector<MatchedRect>> hintMatches;
  bool addRightEdgeBlock = true;
  cv::Mat templImage;
  cv::Mat searchImage;
  std::vector<std::shared_ptr<myMatchTemplate>> matchers;
  int threadCount = 6;

 private:
  std::vector<int> UnlockedRows() const;
};

}  // namespace dynamic_stitcher
}  // namespace zor
