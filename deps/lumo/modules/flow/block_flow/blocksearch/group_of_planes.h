// The levels of blocks of one motion analysis and their coarse-to-fine search.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "frame.h"
#include "motion_vector.h"
#include "plane_of_blocks.h"
#include "search_patterns.h"

namespace lumo {
namespace block_flow {

class GroupOfPlanes {
 public:
  GroupOfPlanes(int block_width, int block_height, int level_count, int pel, int flags, int overlap_x, int overlap_y,
                int blocks_x0, int blocks_y0, int ratio_x, int ratio_y, int chroma_sad_scale);

  int GetArraySize() const;
  int GetArraySize0() const;
  void SearchMVs(GroupOfFrames* src, GroupOfFrames* ref, SearchType search_type, int search_param, int pel_search,
                 int lambda, int lambda_sad_limit, int penalty_new, int lambda_level_mode, bool global, int flags,
                 int* out, int field_shift, int penalty_zero, int penalty_global, int bad_sad, int bad_range);
  // The vectors of a level as a blocks_y x blocks_x CV_32SC3 matrix (x, y, sad).
  cv::Mat GetSearchMotions(int level) const;
  void RecalculateMVs(const Motions& old, GroupOfFrames* src, GroupOfFrames* ref, SearchType search_type,
                      int search_param, int lambda, int lambda_sad_limit, int penalty_new, int flags, int* out,
                      int field_shift, int sad_threshold, int interpolation);

  int GetLevelCount() const { return level_count_; }
  PlaneOfBlocks* GetPlane(int level) const { return planes_[static_cast<size_t>(level)].get(); }

 private:
  int block_width_, block_height_, level_count_, pel_, flags_;
  int overlap_x_, overlap_y_, ratio_x_, ratio_y_, chroma_sad_scale_;
  std::vector<std::unique_ptr<PlaneOfBlocks>> planes_;
};

// Refinement kind of a level: the requested one on level 0 and for the line searches, else exhaustive.
SearchType LevelSearchType(SearchType requested, int level);
// Blocks along an axis on a level: the level-0 span shifted down, less the overlap, in steps.
int LevelBlocks(int blocks0, int block_size, int overlap, int level);

}  // namespace block_flow
}  // namespace lumo
