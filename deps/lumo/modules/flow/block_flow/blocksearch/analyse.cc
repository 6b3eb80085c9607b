/*
 * Checks and scales the settings of a block motion search once, then runs that search for any
 * number of image pairs. The constructor derives frame size, block grid, level count and penalties
 * from the super clip, and builds two frame pyramids plus the block planes. A setting that rules
 * out searching is logged or noted by clearing can_search_; construction still runs to its end.
 * GetFrameSuper binds both pyramids to the caller's super images, searches from the coarsest level
 * to the finest and returns the level-0 vectors. The planes and pyramids are shared between calls,
 * so one object serves one search at a time.
 */
#include "analyse.h"

#include <cstdint>

#include "block_sizes.h"
#include "llog.h"
#include "sad_kernels.h"

namespace lumo {
namespace block_flow {

bool IsAllowedBlockSize(int width, int height) {
  // Every kernel size but the one-row ones of width 16, 4 and 2.
#define LUMO_ALLOWED(W, H) \
  if (width == W && height == H) return !(H == 1 && W != 8);
  // Expands to one test per table size, and the first match returns: 8x1 gives true, 16x1 gives
  // false, and 10x10 matches nothing and falls through to false.
  LUMO_BLOCK_SIZES(LUMO_ALLOWED)
#undef LUMO_ALLOWED
  return false;
}

namespace {

// Levels k = 0, 1, ... that still hold a whole block in each direction.
int LargestLevelCount(int blocks_x, int blocks_y, int block_width, int block_height, int overlap_x, int overlap_y) {
  // With no blocks across there is no level at all; a zero blocks_y ends the loop at count 0 by
  // itself.
  if (blocks_x <= 0) return 0;
  const int step_x = block_width - overlap_x, step_y = block_height - overlap_y;
  // The pixels the grid covers, not the image size. Ten 16-pixel blocks with overlap 8 span 10 * 8
  // + 8 = 88; shifted down this gives 10, 4, 1 and then 0 blocks, so that axis allows three
  // levels. The limit of 31 keeps the shift within the width of an int.
  const int w = blocks_x * step_x + overlap_x, h = blocks_y * step_y + overlap_y;
  int count = 0;
  while (count < 31 && ((h >> count) - overlap_y) / step_y > 0 && ((w >> count) - overlap_x) / step_x > 0) ++count;
  return count;
}

}  // namespace

Analyse::Analyse(std::shared_ptr<Super> super, int block_width, int block_height, int overlap_x, int overlap_y,
                 bool chroma, int levels, bool flag_bit6, int chroma_sad_scale, int search_code, int search_param,
                 int pel_search, int lambda, int lambda_sad_limit, int lambda_level_mode, bool global,
                 int penalty_new, int penalty_zero, int penalty_global, int bad_sad, int bad_range) {
  // The clip's geometry as its narrow descriptor holds it.
  const uint16_t d_height = static_cast<uint16_t>(super->GetHeight());
  const uint8_t d_hb = static_cast<uint8_t>(super->GetHPadding());
  const uint8_t d_vb = static_cast<uint8_t>(super->GetVPadding());
  const uint8_t d_pel = static_cast<uint8_t>(super->GetPel());
  const uint8_t d_mode = static_cast<uint8_t>(super->GetPlaneMode());
  const uint8_t d_levels = static_cast<uint8_t>(super->GetLevelCount());
  const int d_super_width = super->GetSuperWidth();
  if (d_height == 0 || d_hb >= d_super_width / 2 || d_pel == 0 || d_pel > 4 || d_mode > 7 || d_levels == 0)
    LOG(3) << "BlockAnalyse: wrong super clip (pseudoaudio) parameters";

  // The super image carries padding on both sides, so a super width of 672 with padding 16 means
  // an image width of 640. The height comes without padding already.
  width_ = d_super_width - 2 * d_hb;
  height_ = d_height;
  // 4:2:0 chroma halves both axes, so the ratio is 2 with chroma and 1 without.
  ratio_x_ = ratio_y_ = chroma + 1;
  chroma_sad_scale_ = chroma_sad_scale;
  hb_ = d_hb;
  vb_ = d_vb;
  // Both pyramids share one geometry, which lets a block position be used in either. They get
  // their pixels only when GetFrameSuper binds them.
  src_frames_ = std::make_unique<GroupOfFrames>(d_levels, width_, height_, d_pel, d_hb, d_vb, d_mode, ratio_x_,
                                                ratio_y_);
  ref_frames_ = std::make_unique<GroupOfFrames>(d_levels, width_, height_, d_pel, d_hb, d_vb, d_mode, ratio_x_,
                                                ratio_y_);
  block_width_ = block_width;
  block_height_ = block_height;
  if (!IsAllowedBlockSize(block_width, block_height))
    LOG(3) << "BlockAnalyse: Invalid block size: " << block_width << " x " << block_height;
  // Sizes outside the table may still have a kernel (one-row blocks); without one there is no search.
  if (block_width <= 0 || block_height <= 0 || !get_sad_function(block_width, block_height, 8, NO_SIMD))
    can_search_ = false;

  pel_ = d_pel;
  // A pel of 4 passes the descriptor check above but stops here, since the search handles whole
  // and half pixels only.
  if (pel_ != 1 && pel_ != 2) {
    LOG(3) << "BlockAnalyse: pel has to be 1 or 2";
    can_search_ = false;
  }
  if (overlap_x < 0 || overlap_x > block_width / 2 || overlap_y < 0 || overlap_y > block_height / 2)
    LOG(3) << "BlockAnalyse: overlap must be less or equal than half block size";
  if (overlap_x % ratio_x_ != 0 || overlap_y % ratio_y_ != 0)
    LOG(3) << "BlockAnalyse: wrong overlap for the colorspace subsampling";
  if (block_width < 8 || block_height < 8) LOG(3) << "BlockAnalyse: Block sizes must be 8 or more for divide mode";
  if (overlap_x % (2 * ratio_x_) != 0 || overlap_y % (2 * ratio_y_) != 0)
    LOG(3) << "BlockAnalyse: wrong overlap for the colorspace subsampling for divide mode";

  overlap_x_ = overlap_x;
  overlap_y_ = overlap_y;
  // An overlap reaching the block size leaves no step between blocks.
  const bool has_grid = block_width > 0 && block_height > 0 && overlap_x < block_width && overlap_y < block_height;
  // The step between blocks is a divisor here, in LargestLevelCount and in LevelBlocks, so without
  // a positive step none of them may run.
  if (!has_grid) can_search_ = false;
  if (has_grid) {
    // n blocks cover n * step + overlap pixels; a width of 640 with 16-pixel blocks and overlap 8
    // gives (640 - 8) / 8 = 79 blocks. Leftover pixels at the right and bottom belong to no block.
    blocks_x_ = (width_ - overlap_x_) / (block_width_ - overlap_x_);
    blocks_y_ = (height_ - overlap_y_) / (block_height_ - overlap_y_);
    // Fewer than two blocks on either axis drops the overlap on both. A 20 x 40 image with
    // 16-pixel blocks and overlap 8 has a 1 x 4 grid, which becomes 1 x 2 without overlap. Callers
    // must therefore read the overlap back from the getters.
    if (blocks_x_ < 2 || blocks_y_ < 2) {
      overlap_x_ = overlap_y_ = 0;
      blocks_x_ = width_ / block_width_;
      blocks_y_ = height_ / block_height_;
    }
  }
  const int largest = has_grid ? LargestLevelCount(blocks_x_, blocks_y_, block_width_, block_height_, overlap_x_,
                                                      overlap_y_)
                                  : 0;
  // Zero or less counts back from the largest possible number: with three possible levels, 0 gives
  // 3 and -1 gives 2. A positive request is taken as it is and checked below.
  level_count_ = levels <= 0 ? levels + largest : levels;
  if (level_count_ > d_levels) {
    LOG(3) << "BlockAnalyse: it is not enough levels  in super clip (" << int(d_levels)
           << "), while BlockAnalyse asks " << level_count_;
    can_search_ = false;
  }
  // Without a grid the largest count is 0, so every request fails here.
  if (level_count_ <= 0 || level_count_ > largest) {
    LOG(3) << "BlockAnalyse: non-valid number of levels (" << level_count_ << ")";
    can_search_ = false;
  }

  flag_bit6_ = flag_bit6;
  // Lambda, its SAD limit and the bad SAD are given for an 8x8 block and scaled by area, because a
  // SAD grows with the number of pixels. A 16x16 block multiplies them by 256 / 64 = 4.
  lambda_ = lambda * block_width_ * block_height_ / 64;
  lambda_sad_limit_ = lambda_sad_limit * block_width_ * block_height_ / 64;
  bad_sad_ = block_height_ * block_width_ * bad_sad / 64;
  penalty_new_ = penalty_new;
  penalty_zero_ = penalty_zero;
  penalty_global_ = penalty_global;
  lambda_level_mode_ = lambda_level_mode;
  global_ = global;
  bad_range_ = bad_range;
  search_type_ = SearchTypeFromCode(search_code);
  search_param_ = SearchParamFromCode(search_code, search_param);
  pel_search_ = pel_search > 0 ? pel_search : pel_;

  flags_ = (flag_bit6 << 6) | (int(chroma) << 11);
  planes_needed_ = chroma ? kPlanesYUV : kPlaneY;
  // Every needed plane must be in the clip's mode; the fit check below relies on this when it uses
  // GetPlane's result without a null test.
  if ((planes_needed_ & d_mode) != planes_needed_) {
    LOG(3) << "BlockAnalyse: super clip does not contain needed color data";
    can_search_ = false;
  }
  // When searching is ruled out the group gets zero levels, so no block plane is built from a bad
  // size or a zero step.
  planes_ = std::make_shared<GroupOfPlanes>(block_width_, block_height_, can_search_ ? level_count_ : 0, pel_, flags_,
                                            overlap_x_, overlap_y_, blocks_x_, blocks_y_, ratio_x_, ratio_y_,
                                            chroma_sad_scale_);
  // Every level's blocks must lie inside that level's planes.
  for (int i = 0; can_search_ && i < level_count_; ++i) {
    const PlaneOfBlocks* level = planes_->GetPlane(i);
    const Frame* frame = src_frames_->GetFrame(i);
    // Level lengths round in chroma units (LevelLength) while block counts come from a plain shift
    // (LevelBlocks), so a fit on level 0 doesn't prove a fit on the coarser ones.
    const int span_x = level->GetBlocksX() * (block_width_ - overlap_x_) + overlap_x_;
    const int span_y = level->GetBlocksY() * (block_height_ - overlap_y_) + overlap_y_;
    for (int bit : {kPlaneY, kPlaneU, kPlaneV}) {
      if (!(planes_needed_ & bit)) continue;
      const Plane* p = frame->GetPlane(bit);
      const int rx = bit == kPlaneY ? 1 : ratio_x_, ry = bit == kPlaneY ? 1 : ratio_y_;
      if (level->GetBlocksX() < 1 || level->GetBlocksY() < 1 || span_x / rx > p->GetWidth() ||
          span_y / ry > p->GetHeight())
        can_search_ = false;
    }
  }
}

// Serves the reference pyramid as well as the source, and asks only for the planes the search
// reads.
bool Analyse::loadSrcFrame(GroupOfFrames* frames, const std::vector<cv::Mat>& list) {
  return BindSuperImages(list, planes_needed_, frames);
}

void Analyse::GetFrameSuper(const std::vector<cv::Mat>& src, const std::vector<cv::Mat>& ref, cv::Mat& out) {
  const bool src_bound = loadSrcFrame(src_frames_.get(), src);
  const bool ref_bound = loadSrcFrame(ref_frames_.get(), ref);
  // Frames left bound to earlier lists may point at released images: search only fresh bindings.
  if (!can_search_ || !src_bound || !ref_bound) return;
  // Room for the two header values and every level's part. The search writes here, but the result
  // is taken from the planes, so the buffer is dropped on return.
  std::vector<int> buffer(static_cast<size_t>(planes_->GetArraySize()), 0);
  planes_->SearchMVs(src_frames_.get(), ref_frames_.get(), search_type_, search_param_, pel_search_, lambda_,
                     lambda_sad_limit_, penalty_new_, lambda_level_mode_, global_, flags_, buffer.data(), 0,
                     penalty_zero_, penalty_global_, bad_sad_, bad_range_);
  // Assigns a newly built matrix, so a later search doesn't change vectors already handed out.
  out = planes_->GetSearchMotions(0);
}

}  // namespace block_flow
}  // namespace lumo
