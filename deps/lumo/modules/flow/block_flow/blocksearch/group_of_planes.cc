/*
 * Runs the block search over a pyramid, coarsest level first, so that large motion is found
 * cheaply and then refined. Each PlaneOfBlocks holds the vectors of its level; SearchMVs searches
 * one, interpolates its vectors into predictions for the next finer one and goes on down to level
 * 0. GetSearchMotions then reads a level's vectors out as a matrix, so it is useful only after a
 * search. RecalculateMVs works on level 0 alone, starting from vectors found earlier.
 */
#include "group_of_planes.h"

namespace lumo {
namespace block_flow {

SearchType LevelSearchType(SearchType requested, int level) {
  return level == 0 || requested == kSearchHorizontal || requested == kSearchVertical ? requested : kSearchExhaustive;
}

int LevelBlocks(int blocks0, int block_size, int overlap, int level) {
  const int step = block_size - overlap;
  // With 79 blocks of 16 pixels and overlap 8 the span is 640; level 1 has 320 pixels and (320 -
  // 8) / 8 = 39 blocks. The step must not be zero.
  return (((overlap + blocks0 * step) >> level) - overlap) / step;
}

GroupOfPlanes::GroupOfPlanes(int block_width, int block_height, int level_count, int pel, int flags, int overlap_x,
                             int overlap_y, int blocks_x0, int blocks_y0, int ratio_x, int ratio_y,
                             int chroma_sad_scale)
    : block_width_(block_width),
      block_height_(block_height),
      level_count_(level_count < 0 ? 0 : level_count),
      pel_(pel),
      flags_(flags),
      overlap_x_(overlap_x),
      overlap_y_(overlap_y),
      ratio_x_(ratio_x),
      ratio_y_(ratio_y),
      chroma_sad_scale_(chroma_sad_scale) {
  for (int i = 0; i < level_count_; ++i) {
    // The coarsest level is marked because no level above supplies its predictions. With a single
    // level, level 0 carries the mark.
    const int level_flags = flags | (i == level_count_ - 1 ? kFlagSmallestLevel : 0);
    planes_.push_back(std::make_unique<PlaneOfBlocks>(
        LevelBlocks(blocks_x0, block_width, overlap_x, i), LevelBlocks(blocks_y0, block_height, overlap_y, i),
        block_width, block_height, i == 0 ? pel : 1, i, level_flags, overlap_x, overlap_y, ratio_x, ratio_y,
        chroma_sad_scale));
  }
}

int GroupOfPlanes::GetArraySize() const {
  // The two extra values are the header SearchMVs and RecalculateMVs write in front of the level
  // data.
  int size = 2;
  for (const auto& p : planes_) size += p->GetArraySize();
  return size;
}

int GroupOfPlanes::GetArraySize0() const { return planes_.empty() ? 0 : planes_[0]->GetArraySize(); }

void GroupOfPlanes::SearchMVs(GroupOfFrames* src, GroupOfFrames* ref, SearchType search_type, int search_param,
                              int pel_search, int lambda, int lambda_sad_limit, int penalty_new,
                              int lambda_level_mode, bool global, int flags, int* out, int field_shift,
                              int penalty_zero, int penalty_global, int bad_sad, int bad_range) {
  flags_ |= flags;
  out[0] = GetArraySize();
  out[1] = 1;
  MotionVector global_vector{0, 0, -1};
  // With the global vector off it stays at the zero start value as far as this loop is concerned,
  // so it is charged like the zero vector.
  const int global_penalty = global ? penalty_global : penalty_zero;
  const int last = level_count_ - 1;
  int* part = out + 2;
  auto search = [&](int level) {
    // Level 0 takes pel_search as its search parameter; search_param applies to the coarser levels
    // only.
    planes_[size_t(level)]->SearchMVs(src->GetFrame(level), ref->GetFrame(level), LevelSearchType(search_type, level),
                                      level == 0 ? pel_search : search_param, lambda, lambda_sad_limit, penalty_new,
                                      lambda_level_mode, flags, part, &global_vector, level == 0 ? field_shift : 0,
                                      penalty_zero, global_penalty, bad_sad, bad_range);
    // Parts follow in search order, so the coarsest level comes first in the buffer and level 0
    // last.
    part += planes_[size_t(level)]->GetArraySize();
  };
  // Needs at least one level, as there is no coarsest plane to start from otherwise.
  search(last);
  for (int i = last; i >= 1; --i) {
    PlaneOfBlocks& coarse = *planes_[size_t(i)];
    PlaneOfBlocks& fine = *planes_[size_t(i - 1)];
    if (global) coarse.EstimateGlobalMVDoubled(&global_vector);
    // The order matters: predictions need the coarse level's finished vectors and must be in place
    // before the finer search. SADs grow with block area, so larger blocks use the wider type:
    // 16x16 is 256 pixels and takes int, 24x24 is 576 and takes long long.
    if (block_width_ * block_height_ > 279)
      fine.InterpolatePrediction<long long>(coarse);
    else
      fine.InterpolatePrediction<int>(coarse);
    search(i - 1);
  }
}

cv::Mat GroupOfPlanes::GetSearchMotions(int level) const {
  const PlaneOfBlocks& p = *planes_[size_t(level)];
  cv::Mat m = cv::Mat::zeros(p.GetBlocksY(), p.GetBlocksX(), CV_32SC3);
  const std::vector<MotionVector> vectors = p.GetOut();
  for (int r = 0; r < m.rows; ++r) {
    cv::Vec3i* row = m.ptr<cv::Vec3i>(r);
    for (int c = 0; c < m.cols; ++c) {
      // Vectors are stored row by row: with 10 columns, row 2 and column 3 is entry 23.
      const MotionVector& v = vectors[size_t(r) * m.cols + c];
      row[c] = cv::Vec3i(v.x, v.y, v.sad);
    }
  }
  return m;
}

void GroupOfPlanes::RecalculateMVs(const Motions& old, GroupOfFrames* src, GroupOfFrames* ref,
                                   SearchType search_type, int search_param, int lambda, int lambda_sad_limit,
                                   int penalty_new, int flags, int* out, int field_shift, int sad_threshold,
                                   int interpolation) {
  flags_ |= flags;
  out[0] = GetArraySize();
  out[1] = 1;
  planes_[0]->RecalculateMVs(old, src->GetFrame(0), ref->GetFrame(0), search_type, search_param, lambda,
                             lambda_sad_limit, penalty_new, flags, out + 2, field_shift, sad_threshold, interpolation);
}

}  // namespace block_flow
}  // namespace lumo
