// One level of the block pyramid: the grid of blocks and the search of their vectors.
#pragma once

#include <atomic>
#include <vector>

#include "copy_kernels.h"
#include "frame.h"
#include "motion_vector.h"
#include "sad_kernels.h"
#include "search_patterns.h"

namespace lumo {
namespace block_flow {

constexpr int kFlagSmallestLevel = 0x80;
constexpr int kFlagChroma = 0x800;

class PlaneOfBlocks {
 public:
  // Search state of one block.
  class WorkingArea {
   public:
    virtual ~WorkingArea() = default;
    int x_pos[3] = {0, 0, 0}, y_pos[3] = {0, 0, 0};
    int block_x = 0, block_y = 0, block_index = 0;
    int scan_dir = 1;
    MotionVector global_predictor;
    int row_begin = 0, row_end = 0;
    const unsigned char* src_block[3] = {nullptr, nullptr, nullptr};
    MotionVector best;
    int min_cost = 0;
    MotionVector predictor;
    MotionVector predictors[4];
    int dx_min = 0, dy_min = 0, dx_max = 0, dy_max = 0;
    int block_lambda = 0;
  };

  PlaneOfBlocks(int blocks_x, int blocks_y, int block_width, int block_height, int pel, int level, int flags,
                int overlap_x, int overlap_y, int ratio_x, int ratio_y, int chroma_sad_scale);

  void SearchMVs(Frame* src, Frame* ref, SearchType search_type, int search_param, int lambda, int lambda_sad_limit,
                 int penalty_new, int lambda_level_mode, int flags, int* out, const MotionVector* global_vector,
                 int field_shift, int penalty_zero, int penalty_global, int bad_sad, int bad_range);
  void RecalculateMVs(const Motions& old, Frame* src, Frame* ref, SearchType search_type, int search_param,
                      int lambda, int lambda_sad_limit, int penalty_new, int flags, int* out, int field_shift,
                      int sad_threshold, int interpolation_mode);

  // Writes this level's vectors predicted from the next coarser level.
  template <typename Cost>
  void InterpolatePrediction(const PlaneOfBlocks& coarse);
  // Refines the global vector from this level's vectors (doubled to the next finer level).
  void EstimateGlobalMVDoubled(MotionVector* global_vector);

  // Candidate test: true when (vx, vy) became the block's best.
  bool TryVector(WorkingArea& wa, int vx, int vy);
  bool TryVectorDir(WorkingArea& wa, int vx, int vy, int* dir, int code);

  std::vector<MotionVector> GetOut() const { return vectors_; }
  std::vector<MotionVector>& Vectors() { return vectors_; }
  int GetArraySize() const { return 3 * block_count_ + 1; }
  int GetBlocksX() const { return blocks_x_; }
  int GetBlocksY() const { return blocks_y_; }
  int GetPel() const { return pel_; }
  bool HasKernel() const { return sad_luma_ != nullptr; }

  // Rows searched one after the other by one task; other bands' entries are read as they
  // were before the level's search began.
  static constexpr int kBandRows = 4;

 private:
  struct Prober;

  void SetFrames(Frame* src, Frame* ref);
  void SearchRow(int row, int band_begin, int* out, const WorkingArea& row_template);
  void SearchBlock(WorkingArea& wa, int band_begin);
  void GatherPredictors(WorkingArea& wa, int band_begin);
  const MotionVector& Neighbour(int index, int row, int current_row, int band_begin) const;
  void SetRange(WorkingArea& wa) const;
  void SetSourceBlocks(WorkingArea& wa) const;
  bool IsValid(const WorkingArea& wa, int vx, int vy) const {
    return vx >= wa.dx_min && vx < wa.dx_max && vy >= wa.dy_min && vy < wa.dy_max;
  }
  MotionVector Clip(const WorkingArea& wa, MotionVector v) const;
  const unsigned char* RefBlock(int plane, int x_pos, int y_pos, int vx, int vy) const;
  int LumaSad(const WorkingArea& wa, int vx, int vy) const;
  int ChromaTerm(const WorkingArea& wa, int vx, int vy) const;
  int DistanceCost(const WorkingArea& wa, int vx, int vy) const;
  // Template of a row's working area and the block steps of each plane.
  WorkingArea RowTemplate();
  void StartRow(WorkingArea& wa, int row) const;

  int blocks_x_, blocks_y_, block_width_, block_height_, block_count_;
  int pel_, log_pel_, level_scale_, level_;
  int flags_;
  int overlap_x_, overlap_y_;
  int ratio_x_, log_ratio_x_, ratio_y_, log_ratio_y_;
  int chroma_sad_scale_, chroma_shift_;
  SadFunction sad_luma_ = nullptr;
  CopyFunction copy_luma_ = nullptr, copy_chroma_ = nullptr;
  SadFunction sad_chroma_ = nullptr;
  std::vector<MotionVector> vectors_;
  std::vector<MotionVector> snapshot_;
  bool smallest_level_, chroma_;
  std::vector<int> histogram_x_, histogram_y_;
  Frame* src_frame_ = nullptr;
  Frame* ref_frame_ = nullptr;
  int src_pitch_[3] = {0, 0, 0}, ref_pitch_[3] = {0, 0, 0};
  int step_x_[3] = {0, 0, 0}, step_y_[3] = {0, 0, 0};
  MotionVector zero_vector_;
  SearchType search_type_ = kSearchHexagon;
  int search_param_ = 0;
  int lambda_sad_limit_ = 0, penalty_new_ = 0, penalty_zero_ = 0, penalty_global_ = 0, bad_sad_ = 0,
      bad_range_ = 0;
  std::atomic<int> bad_count_{0};
  MotionVector global_predictor_;
  int lambda_level_ = 0;
  int sad_threshold_ = 0, interpolation_mode_ = 0;
};

// Interpolates the old grid's vector at (ux, uy), a block centre relative to the old blocks'
// centres, in pixels; bilinear in mode 1, nearest otherwise. Result in the old grid's units.
MotionVector MapOldVector(const Motions& old, int ux, int uy, int interpolation_mode);

}  // namespace block_flow
}  // namespace lumo
