// Carries the vectors of an analysis over to a second block grid over the same images.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "analyse.h"
#include "frame.h"
#include "group_of_planes.h"
#include "search_patterns.h"

namespace lumo {
namespace block_flow {

class Recalculate {
 public:
  Recalculate(std::shared_ptr<Analyse> analysis, int sad_threshold, int block_width, int block_height, int overlap_x,
              int overlap_y, int interpolation_mode, int search_code, int search_param, int lambda, int penalty_new,
              int chroma_sad_scale, int lambda_sad_limit);

  // `vectors` in: analysis vectors when it has the analysis grid's shape and type (else the
  // analysis runs first); out: the vectors of this grid. Left as it was after a logged problem.
  void GetFrameSuper(const std::vector<cv::Mat>& src, const std::vector<cv::Mat>& ref, cv::Mat& vectors);

  int GetBlocksX() const { return blocks_x_; }
  int GetBlocksY() const { return blocks_y_; }
  int GetOverlapX() const { return overlap_x_; }
  int GetOverlapY() const { return overlap_y_; }
  int GetSadThreshold() const { return sad_threshold_; }
  int GetLambda() const { return lambda_; }
  SearchType GetSearchType() const { return search_type_; }
  int GetSearchParam() const { return search_param_; }
  int GetArraySize() const { return planes_->GetArraySize(); }

 private:
  bool LoadSrcFrame(const std::vector<cv::Mat>& list, GroupOfFrames* frames);
  bool IsAnalysisMatrix(const cv::Mat& m) const;

  int block_width_, block_height_, pel_, level_count_ = 1;
  bool flag_bit6_;
  int flags_;
  int width_, height_, overlap_x_, overlap_y_, blocks_x_ = 0, blocks_y_ = 0;
  int ratio_y_, ratio_x_, chroma_sad_scale_;
  int hb_, vb_;
  std::shared_ptr<Analyse> analysis_;
  std::shared_ptr<GroupOfPlanes> planes_;
  int lambda_;
  SearchType search_type_;
  int search_param_, penalty_new_, interpolation_mode_, sad_threshold_, lambda_sad_limit_;
  int planes_needed_;
  std::unique_ptr<GroupOfFrames> src_frames_, ref_frames_;
  bool can_search_ = true;
};

}  // namespace block_flow
}  // namespace lumo
