#include "recalculate.h"

#include <cstdint>

#include "llog.h"
#include "motion_vector.h"
#include "sad_kernels.h"

namespace lumo {
namespace block_flow {

Recalculate::Recalculate(std::shared_ptr<Analyse> analysis, int sad_threshold, int block_width, int block_height,
                         int overlap_x, int overlap_y, int interpolation_mode, int search_code, int search_param,
                         int lambda, int penalty_new, int chroma_sad_scale, int lambda_sad_limit)
    : analysis_(std::move(analysis)) {
  pel_ = analysis_->GetPel();
  const int analysis_levels = analysis_->GetLevelCount();
  flag_bit6_ = analysis_->GetFlagBit6();
  width_ = analysis_->GetWidth();
  height_ = analysis_->GetHeight();
  hb_ = analysis_->GetHPadding();
  vb_ = analysis_->GetVPadding();
  const bool chroma = (analysis_->GetFlags() & kFlagChroma) != 0;
  planes_needed_ = chroma ? kPlanesYUV : kPlaneY;
  ratio_x_ = ratio_y_ = chroma ? 2 : 1;
  chroma_sad_scale_ = chroma_sad_scale;
  src_frames_ = std::make_unique<GroupOfFrames>(analysis_levels, width_, height_, pel_, hb_, vb_, planes_needed_,
                                                ratio_x_, ratio_y_);
  ref_frames_ = std::make_unique<GroupOfFrames>(analysis_levels, width_, height_, pel_, hb_, vb_, planes_needed_,
                                                ratio_x_, ratio_y_);

  block_width_ = block_width;
  block_height_ = block_height;
  if (!IsAllowedBlockSize(block_width, block_height))
    LOG(3) << "BlockRecalculate: Invalid block size: " << block_width << " x " << block_height;
  if (block_width <= 0 || block_height <= 0 || !get_sad_function(block_width, block_height, 8, NO_SIMD))
    can_search_ = false;

  overlap_x_ = overlap_x;
  overlap_y_ = overlap_y;
  // An overlap reaching the block size leaves no step between blocks.
  if (overlap_x >= block_width || overlap_y >= block_height) can_search_ = false;
  if (can_search_) {
    blocks_x_ = (width_ - overlap_x_) / (block_width_ - overlap_x_);
    blocks_y_ = (height_ - overlap_y_) / (block_height_ - overlap_y_);
    if (blocks_x_ < 2 || blocks_y_ < 2) {
      overlap_x_ = overlap_y_ = 0;
      blocks_x_ = width_ / block_width_;
      blocks_y_ = height_ / block_height_;
    }
  }
  level_count_ = 1;
  lambda_ = lambda * block_width * block_height / 64;
  penalty_new_ = penalty_new;
  search_type_ = SearchTypeFromCode(search_code);
  search_param_ = SearchParamFromCode(search_code, search_param);
  flags_ = (int(flag_bit6_) << 6) | (analysis_->GetFlags() & kFlagChroma);
  planes_ = std::make_shared<GroupOfPlanes>(block_width_, block_height_, can_search_ ? level_count_ : 0, pel_, flags_,
                                            overlap_x_, overlap_y_, blocks_x_, blocks_y_, ratio_x_, ratio_y_,
                                            chroma_sad_scale_);
  int64_t threshold = int64_t(sad_threshold) * block_width * block_height / 64;
  if (chroma) {
    int64_t c = 2 * threshold;
    c = chroma_sad_scale > 0 ? c >> chroma_sad_scale : chroma_sad_scale < 0 ? c << -chroma_sad_scale : c;
    threshold += c / 4;
  }
  sad_threshold_ = static_cast<int>(threshold);
  lambda_sad_limit_ = lambda_sad_limit * block_width * block_height / 64;
  interpolation_mode_ = interpolation_mode;
  if (blocks_x_ < 1 || blocks_y_ < 1 || !analysis_->CanSearch()) can_search_ = false;
}

bool Recalculate::LoadSrcFrame(const std::vector<cv::Mat>& list, GroupOfFrames* frames) {
  return BindSuperImages(list, planes_needed_, frames);
}

bool Recalculate::IsAnalysisMatrix(const cv::Mat& m) const {
  return m.data && m.total() != 0 && m.dims > 0 && m.cols == analysis_->GetBlocksX() &&
         m.rows == analysis_->GetBlocksY();
}

void Recalculate::GetFrameSuper(const std::vector<cv::Mat>& src, const std::vector<cv::Mat>& ref,
                                cv::Mat& vectors) {
  if (!can_search_) return;
  // A matrix of the analysis grid's shape but not of vectors is not read as vectors.
  cv::Mat old = vectors;
  if (!IsAnalysisMatrix(old) || old.type() != CV_32SC3) {
    old.release();
    analysis_->GetFrameSuper(src, ref, old);
    if (!IsAnalysisMatrix(old) || old.type() != CV_32SC3) return;
  }
  const Motions motions(old, analysis_->GetPel(), analysis_->GetBlockWidth(), analysis_->GetBlockHeight(),
                        analysis_->GetOverlapX(), analysis_->GetOverlapY());
  const bool src_bound = LoadSrcFrame(src, src_frames_.get());
  const bool ref_bound = LoadSrcFrame(ref, ref_frames_.get());
  if (!src_bound || !ref_bound || motions.vectors.empty()) return;
  std::vector<int> buffer(static_cast<size_t>(planes_->GetArraySize()), 0);
  planes_->RecalculateMVs(motions, src_frames_.get(), ref_frames_.get(), search_type_, search_param_, lambda_,
                          lambda_sad_limit_, penalty_new_, analysis_->GetFlags(), buffer.data(), 0, sad_threshold_,
                          interpolation_mode_);
  vectors = planes_->GetSearchMotions(0);
}

}  // namespace block_flow
}  // namespace lumo
