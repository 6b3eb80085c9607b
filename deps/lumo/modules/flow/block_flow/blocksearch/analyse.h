// Searches one motion vector per block of a source image in a reference image.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "frame.h"
#include "group_of_planes.h"
#include "search_patterns.h"
#include "super.h"

namespace lumo {
namespace block_flow {

class Analyse {
 public:
  Analyse(std::shared_ptr<Super> super, int block_width, int block_height, int overlap_x, int overlap_y, bool chroma,
          int levels, bool flag_bit6, int chroma_sad_scale, int search_code, int search_param, int pel_search,
          int lambda, int lambda_sad_limit, int lambda_level_mode, bool global, int penalty_new, int penalty_zero,
          int penalty_global, int bad_sad, int bad_range);

  // Writes the level-0 vectors (blocks_y x blocks_x, CV_32SC3) into `out`. After a logged
  // problem with the settings or the lists `out` is left as it was.
  void GetFrameSuper(const std::vector<cv::Mat>& src, const std::vector<cv::Mat>& ref, cv::Mat& out);

  bool CanSearch() const { return can_search_; }
  int GetBlockWidth() const { return block_width_; }
  int GetBlockHeight() const { return block_height_; }
  int GetPel() const { return pel_; }
  int GetLevelCount() const { return level_count_; }
  bool GetFlagBit6() const { return flag_bit6_; }
  int GetFlags() const { return flags_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetOverlapX() const { return overlap_x_; }
  int GetOverlapY() const { return overlap_y_; }
  int GetBlocksX() const { return blocks_x_; }
  int GetBlocksY() const { return blocks_y_; }
  int GetHPadding() const { return hb_; }
  int GetVPadding() const { return vb_; }
  SearchType GetSearchType() const { return search_type_; }
  int GetSearchParam() const { return search_param_; }
  int GetPelSearch() const { return pel_search_; }
  int GetLambda() const { return lambda_; }
  int GetLambdaSadLimit() const { return lambda_sad_limit_; }
  int GetBadSad() const { return bad_sad_; }

 private:
  bool loadSrcFrame(GroupOfFrames* frames, const std::vector<cv::Mat>& list);

  int block_width_, block_height_, pel_, level_count_;
  bool flag_bit6_;
  int flags_;
  int width_, height_, overlap_x_, overlap_y_, blocks_x_ = 0, blocks_y_ = 0;
  int ratio_x_, ratio_y_, chroma_sad_scale_;
  int hb_, vb_;
  std::shared_ptr<GroupOfPlanes> planes_;
  SearchType search_type_;
  int search_param_, pel_search_, lambda_, lambda_sad_limit_, penalty_new_, lambda_level_mode_;
  bool global_;
  int penalty_global_, penalty_zero_, bad_sad_, bad_range_;
  std::unique_ptr<GroupOfFrames> src_frames_, ref_frames_;
  int planes_needed_;
  bool can_search_ = true;
};

// The block sizes the analysis and recalculation stages accept (every kernel size but the one-row 16, 4 and 2).
bool IsAllowedBlockSize(int width, int height);

}  // namespace block_flow
}  // namespace lumo
