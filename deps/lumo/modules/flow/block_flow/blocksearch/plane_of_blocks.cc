/*
 * Finds a motion vector for each block of one pyramid level by minimising block difference plus a
 * lambda-weighted distance from a predicted vector. InterpolatePrediction fills vectors_ from the
 * coarser level; SearchMVs takes those entries as predictors and overwrites them with results,
 * which EstimateGlobalMVDoubled can then summarise. RecalculateMVs starts from the vectors of
 * another grid instead. SearchMVs runs bands of rows in parallel: per-block state lives in a
 * WorkingArea, and neighbours in other bands are read from snapshot_, a copy of vectors_ made
 * before the tasks start.
 */
#include "plane_of_blocks.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace lumo {
namespace block_flow {

namespace {

// Rounds down, and gives 0 for anything below 2.
int Log2(int v) {
  int n = 0;
  while (v >= 2) v /= 2, ++n;
  return n;
}

int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

unsigned int NoChroma(const unsigned char*, int, const unsigned char*, int) { return 0; }

constexpr int kPlaneBits[3] = {kPlaneY, kPlaneU, kPlaneV};

}  // namespace

// The view of a block that the search patterns work on. Try goes through TryVector, so BestX and
// BestY move as soon as a candidate wins.
struct PlaneOfBlocks::Prober {
  PlaneOfBlocks& plane;
  WorkingArea& wa;
  bool Try(int x, int y) { return plane.TryVector(wa, x, y); }
  bool Valid(int x, int y) const { return plane.IsValid(wa, x, y); }
  int BestX() const { return wa.best.x; }
  int BestY() const { return wa.best.y; }
};

PlaneOfBlocks::PlaneOfBlocks(int blocks_x, int blocks_y, int block_width, int block_height, int pel, int level,
                             int flags, int overlap_x, int overlap_y, int ratio_x, int ratio_y, int chroma_sad_scale)
    : blocks_x_(blocks_x),
      blocks_y_(blocks_y),
      block_width_(block_width),
      block_height_(block_height),
      block_count_(blocks_x * blocks_y),
      pel_(pel),
      log_pel_(Log2(pel)),
      level_scale_(level > 0 ? 1 << level : 1),
      level_(level),
      flags_(flags),
      overlap_x_(overlap_x),
      overlap_y_(overlap_y),
      ratio_x_(ratio_x),
      log_ratio_x_(Log2(ratio_x)),
      ratio_y_(ratio_y),
      log_ratio_y_(Log2(ratio_y)),
      chroma_sad_scale_(chroma_sad_scale),
      chroma_shift_(2 - Log2(ratio_x) - Log2(ratio_y) - chroma_sad_scale),
      smallest_level_((flags & kFlagSmallestLevel) != 0),
      chroma_((flags & kFlagChroma) != 0) {
  vectors_.assign(static_cast<size_t>(std::max(block_count_, 0)), MotionVector{});
  // One bin per vector component value, with zero in the middle: pel 2 gives 32768 bins for -16384
  // to 16383.
  histogram_x_.assign(static_cast<size_t>(16384 * std::max(pel, 1)), 0);
  histogram_y_.assign(histogram_x_.size(), 0);
  sad_luma_ = get_sad_function(block_width, block_height, 8, NO_SIMD);
  sad_chroma_ = get_sad_function(0, 0, 8, NO_SIMD);
  copy_luma_ = GetCopyFunction(block_width, block_height, 1, NO_SIMD);
  copy_chroma_ = GetCopyFunction(block_width / ratio_x, block_height / ratio_y, 1, NO_SIMD);
  if (chroma_) {
    if (!copy_chroma_)
      std::printf("BlockSearch: no BLITCHROMA function for block size %dx%d", block_width / ratio_x,
                  block_height / ratio_y);
    if (!sad_chroma_)
      std::printf("BlockSearch: no SADCHROMA function for block size %dx%d", block_width / ratio_x,
                  block_height / ratio_y);
  } else {
    sad_chroma_ = &NoChroma;
  }
}

// Must run before any row is started, since the pitches and block steps set here are used
// throughout the search. Chroma steps are the luma steps divided by the subsampling ratio: block
// 16 with overlap 4 steps 12 in luma and 6 in chroma at ratio 2.
void PlaneOfBlocks::SetFrames(Frame* src, Frame* ref) {
  src_frame_ = src;
  ref_frame_ = ref;
  const int planes = chroma_ ? 3 : 1;
  for (int k = 0; k < planes; ++k) {
    const Plane* s = src->GetPlane(kPlaneBits[k]);
    const Plane* r = ref->GetPlane(kPlaneBits[k]);
    src_pitch_[k] = s ? s->GetPitch() : 0;
    ref_pitch_[k] = r ? r->GetPitch() : 0;
  }
  step_x_[0] = block_width_ - overlap_x_;
  step_y_[0] = block_height_ - overlap_y_;
  step_x_[1] = step_x_[2] = step_x_[0] >> log_ratio_x_;
  step_y_[1] = step_y_[2] = step_y_[0] >> log_ratio_y_;
}

// Positions count from the corner of the extended plane, so row 0 starts at the vertical padding.
PlaneOfBlocks::WorkingArea PlaneOfBlocks::RowTemplate() {
  WorkingArea wa;
  wa.row_begin = 0;
  wa.row_end = blocks_y_;
  for (int k = 0; k < 3; ++k)
    if (const Plane* p = src_frame_->GetPlane(kPlaneBits[k])) wa.y_pos[k] = p->GetVPadding();
  return wa;
}

// Rows are scanned in alternating directions, so the block just finished is always a direct
// neighbour; odd rows start at the last column. y_pos is added to, not set, so `wa` must be a
// fresh copy of the row template: padding 16, step 12 and row 3 give 52.
void PlaneOfBlocks::StartRow(WorkingArea& wa, int row) const {
  wa.block_y = row;
  wa.scan_dir = row % 2 == 0 ? 1 : -1;
  for (int k = 0; k < 3; ++k) {
    const Plane* p = src_frame_->GetPlane(kPlaneBits[k]);
    if (!p) continue;
    wa.y_pos[k] += row * step_y_[k];
    wa.x_pos[k] = p->GetHPadding() + (wa.scan_dir > 0 ? 0 : (blocks_x_ - 1) * step_x_[k]);
  }
}

void PlaneOfBlocks::SetSourceBlocks(WorkingArea& wa) const {
  for (int k = 0; k < (chroma_ ? 3 : 1); ++k) {
    const Plane* p = src_frame_->GetPlane(kPlaneBits[k]);
    wa.src_block[k] = p ? p->GetPlane(0) + wa.x_pos[k] + static_cast<std::ptrdiff_t>(wa.y_pos[k]) * p->GetPitch()
                        : nullptr;
  }
}

// Limits let a block leave the image by the padding shifted right by the level. With pel 2, level
// 1, padding 16, image width 64 and a 16-wide block in the first column, dx_min is -16 and dx_max
// is 113: 8 pixels out on the left, and 56 to the right, which also ends 8 pixels outside.
void PlaneOfBlocks::SetRange(WorkingArea& wa) const {
  const Plane* y = src_frame_->GetPlane(kPlaneY);
  const int hb = y->GetHPadding(), vb = y->GetVPadding();
  // The maxima are exclusive: one past the vector whose block just reaches the allowed border, so
  // that the right and bottom edges reach as far as the left and top ones, and a block ending at
  // the image edge without a border keeps the zero vector.
  wa.dx_max = pel_ * ((hb >> level_) + y->GetExtendedWidth() - hb - wa.x_pos[0] - block_width_) + 1;
  wa.dy_max = pel_ * ((vb >> level_) + y->GetExtendedHeight() - vb - wa.y_pos[0] - block_height_) + 1;
  wa.dx_min = pel_ * (hb - wa.x_pos[0] - (hb >> level_));
  wa.dy_min = pel_ * (vb - wa.y_pos[0] - (vb >> level_));
}

// Subtracts one at the top because the maxima are exclusive: with dx_max 113, x 200 becomes 112.
// The sad is carried over unchanged.
MotionVector PlaneOfBlocks::Clip(const WorkingArea& wa, MotionVector v) const {
  v.x = v.x < wa.dx_min ? wa.dx_min : v.x >= wa.dx_max ? wa.dx_max - 1 : v.x;
  v.y = v.y < wa.dy_min ? wa.dy_min : v.y >= wa.dy_max ? wa.dy_max - 1 : v.y;
  return v;
}

// For pel 2 the position is counted in half pixels; its low bits choose the sub-plane and the rest
// the pixel. Position 16 with vx -3 gives 29, which is column 14 of sub-plane 1, or 14.5. For
// other pel values the vector is added as whole pixels, and positions are held at 0 or above.
const unsigned char* PlaneOfBlocks::RefBlock(int plane, int x_pos, int y_pos, int vx, int vy) const {
  const Plane* p = ref_frame_->GetPlane(kPlaneBits[plane]);
  const std::ptrdiff_t pitch = ref_pitch_[plane];
  if (pel_ == 2) {
    const int nx = 2 * x_pos + vx, ny = 2 * y_pos + vy;
    return p->GetPlane((nx & 1) + 2 * (ny & 1)) + (nx >> 1) + (ny >> 1) * pitch;
  }
  return p->GetPlane(0) + std::max(x_pos + vx, 0) + std::max(y_pos + vy, 0) * pitch;
}

// Needs a luma kernel; both search entry points return early when there is none.
int PlaneOfBlocks::LumaSad(const WorkingArea& wa, int vx, int vy) const {
  return static_cast<int>(
      sad_luma_(wa.src_block[0], src_pitch_[0], RefBlock(0, wa.x_pos[0], wa.y_pos[0], vx, vy), ref_pitch_[0]));
}

int PlaneOfBlocks::ChromaTerm(const WorkingArea& wa, int vx, int vy) const {
  if (!chroma_) return 0;
  int sum = 0;
  for (int k = 1; k < 3; ++k)
    sum += static_cast<int>(sad_chroma_(wa.src_block[k], src_pitch_[k],
                                        RefBlock(k, wa.x_pos[k], wa.y_pos[k], vx >> log_ratio_x_, vy >> log_ratio_y_),
                                        ref_pitch_[k]));
  // The shift evens out the weight of chroma across subsampling formats. With chroma_sad_scale_ 0,
  // ratios 2 and 2 give shift 0, while ratios 1 and 1 give shift 2, dividing the four times larger
  // sums by 4.
  return chroma_shift_ > 0 ? sum >> chroma_shift_ : chroma_shift_ < 0 ? sum << -chroma_shift_ : sum;
}

int PlaneOfBlocks::DistanceCost(const WorkingArea& wa, int vx, int vy) const {
  // 64-bit so that far candidates cannot wrap into cheap ones.
  const int64_t dx = int64_t(wa.predictor.x) - vx, dy = int64_t(wa.predictor.y) - vy;
  // Lambda is in 1/256 units: an offset of 3 and 4 with lambda 512 costs 25 * 512 / 256 = 50.
  const int64_t cost = ((dx * dx + dy * dy) * wa.block_lambda) >> 8;
  return cost > INT_MAX ? INT_MAX : static_cast<int>(cost);
}

// Adds the cost in stages, cheapest first, and gives up once the running sum reaches min_cost, so
// most of the work is saved on poor candidates. The comparison is strict, so on a tie the earlier
// vector stays. penalty_new_ is a surcharge in 1/256 units: a SAD of 1000 with penalty 64 counts
// as 1250.
bool PlaneOfBlocks::TryVector(WorkingArea& wa, int vx, int vy) {
  if (!IsValid(wa, vx, vy)) return false;
  int cost = DistanceCost(wa, vx, vy);
  if (cost >= wa.min_cost) return false;
  const int s = LumaSad(wa, vx, vy);
  cost += s + ((s * penalty_new_) >> 8);
  if (cost >= wa.min_cost) return false;
  const int c = ChromaTerm(wa, vx, vy);
  cost += c + ((c * penalty_new_) >> 8);
  if (cost >= wa.min_cost) return false;
  // best.sad keeps the plain SAD, while min_cost includes distance and surcharge; the two must not
  // be mixed up when comparing.
  wa.best = {vx, vy, s + c};
  wa.min_cost = cost;
  return true;
}

// `dir` is left untouched when the candidate loses, so the caller must have set it beforehand.
bool PlaneOfBlocks::TryVectorDir(WorkingArea& wa, int vx, int vy, int* dir, int code) {
  if (!TryVector(wa, vx, vy)) return false;
  *dir = code;
  return true;
}

// Reads vectors_ just for the current row and earlier rows of the same band, which this task has
// written itself. Everything else comes from snapshot_, as another task may be writing the live
// entry. With band_begin 4 and current row 5, row 4 is live, and rows 3 and 6 come from the
// snapshot.
const MotionVector& PlaneOfBlocks::Neighbour(int index, int row, int current_row, int band_begin) const {
  const bool fresh = row == current_row || (row >= band_begin && row < current_row);
  return fresh ? vectors_[static_cast<size_t>(index)] : snapshot_[static_cast<size_t>(index)];
}

// Fills slot 1 with the block just searched in this row, slot 2 with the one above, slot 3 with a
// diagonal neighbour ahead in scan direction, and slot 0 with their median. Neighbours are clipped
// to this block's own range because they were found under a different one.
void PlaneOfBlocks::GatherPredictors(WorkingArea& wa, int band_begin) {
  const int r = wa.block_y, c = wa.block_x, i = wa.block_index, dir = wa.scan_dir;
  const bool first_row = r == wa.row_begin;
  const bool behind = dir > 0 ? c > 0 : c < blocks_x_ - 1;
  const bool ahead = c + dir >= 0 && c + dir < blocks_x_;
  wa.predictors[1] = behind ? Clip(wa, Neighbour(i - dir, r, r, band_begin)) : zero_vector_;
  wa.predictors[2] = first_row ? zero_vector_ : Clip(wa, Neighbour(i - blocks_x_, r - 1, r, band_begin));
  if (!ahead) {
    wa.predictors[3] = zero_vector_;
  } else if (r < blocks_y_ - 1 && !smallest_level_) {
    // The row below has not been searched yet, so this is the vector it held before the level's
    // search began.
    wa.predictors[3] = Clip(wa, Neighbour(i + blocks_x_ + dir, r + 1, r, band_begin));
  } else {
    wa.predictors[3] = first_row ? zero_vector_ : Clip(wa, Neighbour(i - blocks_x_ + dir, r - 1, r, band_begin));
  }
  if (first_row) {
    // The slot above is zero here, and a median would tend to lose the one useful neighbour: 8, 0
    // and 0 give 0.
    wa.predictors[0] = wa.predictors[1];
  } else {
    const MotionVector& a = wa.predictors[1];
    const MotionVector& b = wa.predictors[2];
    const MotionVector& d = wa.predictors[3];
    wa.predictors[0] = {Median(a.x, b.x, d.x), Median(a.y, b.y, d.y), std::max({a.sad, b.sad, d.sad})};
  }
  // On the smallest level the median replaces the predictor that was taken from vectors_.
  if (smallest_level_) wa.predictor = wa.predictors[0];
  // A predictor that matched badly is trusted less, so lambda shrinks by the square of limit /
  // (limit + h). With limit 1000, predictor sad 2000 and lambda 256, h is 1000 and lambda becomes
  // 64. A zero divisor leaves lambda as it is.
  const int64_t limit = lambda_sad_limit_, h = wa.predictor.sad >> 1;
  if (limit + h != 0)
    wa.block_lambda = static_cast<int>(int64_t(wa.block_lambda) * limit / (limit + h) * limit / (limit + h));
}

// Tests the zero, global, predicted and neighbouring vectors in turn, then refines around the
// winner. GatherPredictors has to come first, as it may replace the predictor and settles the
// lambda that DistanceCost uses.
void PlaneOfBlocks::SearchBlock(WorkingArea& wa, int band_begin) {
  GatherPredictors(wa, band_begin);

  const int zero_sad = LumaSad(wa, 0, zero_vector_.y) + ChromaTerm(wa, 0, 0);
  // The zero vector, moved by the field shift, is the first best, so there is a result even if
  // every later candidate loses.
  wa.best = {0, zero_vector_.y, zero_sad};
  wa.min_cost = zero_sad + ((zero_sad * penalty_zero_) >> 8);

  // Clipped because its SAD is read below without an IsValid test.
  wa.global_predictor = Clip(wa, wa.global_predictor);
  {
    const MotionVector& g = wa.global_predictor;
    const int s = LumaSad(wa, g.x, g.y) + ChromaTerm(wa, g.x, g.y);
    const int cost = s + ((s * penalty_global_) >> 8);
    if (cost < wa.min_cost) wa.best = {g.x, g.y, s}, wa.min_cost = cost;
  }
  {
    const MotionVector& p = wa.predictor;
    const int s = LumaSad(wa, p.x, p.y) + ChromaTerm(wa, p.x, p.y);
    // No distance cost is added, since the predictor's distance from itself is zero.
    if (s < wa.min_cost) wa.best = {p.x, p.y, s}, wa.min_cost = s;
  }
  // Same staged test as TryVector, but without the penalty_new_ surcharge, which is reserved for
  // vectors found by the search patterns.
  for (const MotionVector& p : wa.predictors) {
    if (!IsValid(wa, p.x, p.y)) continue;
    int cost = DistanceCost(wa, p.x, p.y);
    if (cost >= wa.min_cost) continue;
    const int s = LumaSad(wa, p.x, p.y);
    cost += s;
    if (cost >= wa.min_cost) continue;
    const int c = ChromaTerm(wa, p.x, p.y);
    cost += c;
    if (cost >= wa.min_cost) continue;
    wa.best = {p.x, p.y, s + c};
    wa.min_cost = cost;
  }

  Prober prober{*this, wa};
  RefineBySearchType(prober, search_type_, search_param_);

  if (wa.block_index > 1 + blocks_x_ * wa.row_begin) {
    const int64_t count = bad_count_.load();
    // The limit rises by a sixteenth of bad_sad_ for each bad block counted so far, which
    // restrains the costly wide search when many blocks match badly: bad_sad_ 1600 and count 8
    // give 2400. The counter is shared by the bands, hence atomic.
    if (wa.best.sad > bad_sad_ + (int64_t(bad_sad_) * count) / 16) {
      ++bad_count_;
      const int before = wa.best.sad;
      // A positive range runs one wide hexagon search around zero. A negative one tries growing
      // rings, one pixel apart, and stops when the SAD falls below a quarter of its earlier value.
      if (bad_range_ > 0) {
        WideHexagonSearch(prober, bad_range_ * pel_, 0, 0);
      } else if (bad_range_ < 0) {
        for (int r = 1; r < -bad_range_ * pel_; r += pel_) {
          RingSearch(prober, r, pel_, 0, 0);
          if (wa.best.sad < before / 4) break;
        }
      }
      // The centre is copied because the ring search changes wa.best while it runs. The loop
      // covers sub-pixel offsets and does nothing for pel 1.
      const int bx = wa.best.x, by = wa.best.y;
      for (int r = 1; r < pel_; ++r) RingSearch(prober, r, 1, bx, by);
    }
  }
  // Later blocks of the band read this entry through Neighbour.
  vectors_[static_cast<size_t>(wa.block_index)] = wa.best;
}

// Works on its own copy of the template and writes just its own row's entries in vectors_ and
// `out`, which lets bands run side by side without locks.
void PlaneOfBlocks::SearchRow(int row, int band_begin, int* out, const WorkingArea& row_template) {
  WorkingArea wa = row_template;
  StartRow(wa, row);
  const int first = wa.scan_dir > 0 ? 0 : blocks_x_ - 1;
  for (int n = 0; n < blocks_x_; ++n) {
    wa.block_x = first + wa.scan_dir * n;
    wa.block_index = row * blocks_x_ + wa.block_x;
    // Set anew for each block, because SearchBlock clips it in place to that block's range.
    wa.global_predictor = global_predictor_;
    SetSourceBlocks(wa);
    // Row 0 has no row above to predict from, so distance from the predictor costs nothing there.
    wa.block_lambda = row == wa.row_begin ? 0 : lambda_level_;
    SetRange(wa);
    // Has to be read before SearchBlock overwrites the entry with the result.
    wa.predictor = Clip(wa, vectors_[static_cast<size_t>(wa.block_index)]);
    SearchBlock(wa, band_begin);
    // Triples follow the size word: block 5 fills out[16] to out[18].
    int* o = out + 1 + 3 * wa.block_index;
    o[0] = wa.best.x, o[1] = wa.best.y, o[2] = wa.best.sad;
    if (n + 1 < blocks_x_)
      for (int k = 0; k < 3; ++k) wa.x_pos[k] += wa.scan_dir * step_x_[k];
  }
}

// `out` must hold GetArraySize() ints: the size itself, then x, y and sad for each block. The
// global vector comes in whole pixels and is scaled by pel_ here.
void PlaneOfBlocks::SearchMVs(Frame* src, Frame* ref, SearchType search_type, int search_param, int lambda,
                              int lambda_sad_limit, int penalty_new, int lambda_level_mode, int flags, int* out,
                              const MotionVector* global_vector, int field_shift, int penalty_zero,
                              int penalty_global, int bad_sad, int bad_range) {
  zero_vector_ = {0, field_shift, 0};
  global_predictor_ = {pel_ * global_vector->x, field_shift + pel_ * global_vector->y, global_vector->sad};
  out[0] = GetArraySize();
  flags_ |= flags;
  SetFrames(src, ref);
  search_type_ = search_type;
  search_param_ = search_param;
  penalty_zero_ = penalty_zero;
  penalty_global_ = penalty_global;
  penalty_new_ = penalty_new;
  lambda_sad_limit_ = lambda_sad_limit;
  bad_sad_ = bad_sad;
  bad_range_ = bad_range;
  bad_count_ = 0;
  // Distances are squared in sub-pixel units, so pel 2 makes them four times larger; dividing by
  // pel squared cancels that. Modes 1 and 2 then scale by the level: at level 2, by 4 or by 16.
  lambda_level_ = lambda / (pel_ * pel_);
  if (lambda_level_mode == 1) lambda_level_ *= level_scale_;
  if (lambda_level_mode == 2) lambda_level_ *= level_scale_ * level_scale_;
  // On this return `out` holds nothing new but its size word, and vectors_ stays as it was.
  if (blocks_y_ < 1 || blocks_x_ < 1 || !sad_luma_) return;

  const WorkingArea row_template = RowTemplate();
  // Must be copied before the tasks start, since they overwrite vectors_.
  snapshot_ = vectors_;
  // Rounds up so that a short last band is included: 10 rows make 3 bands.
  const int bands = (blocks_y_ + kBandRows - 1) / kBandRows;
  tbb::parallel_for(tbb::blocked_range<int>(0, bands, 1), [&](const tbb::blocked_range<int>& range) {
    for (int b = range.begin(); b != range.end(); ++b) {
      const int begin = b * kBandRows, end = std::min(begin + kBandRows, blocks_y_);
      for (int r = begin; r < end; ++r) SearchRow(r, begin, out, row_template);
    }
  });
}

// Each coarse block covers two by two fine ones. A fine block mixes its own coarse block `a` with
// the nearest horizontal (b), vertical (p) and diagonal (d) neighbours, using weights that sum to
// 16. `Cost` is the type in which weighted SADs are summed in the overlapped case, so a wide type
// prevents overflow with large blocks.
template <typename Cost>
void PlaneOfBlocks::InterpolatePrediction(const PlaneOfBlocks& coarse) {
  // Dividing by 16 would be a shift of 4; it is 3 because vectors double on the finer level,
  // corrected for a difference in pel. Four vectors of 4 sum to 64 and give 8 at equal pel.
  const int s = 3 + coarse.log_pel_ - log_pel_;
  const bool none = overlap_x_ == 0 && overlap_y_ == 0;
  const bool small = overlap_x_ <= block_width_ >> 1 && overlap_y_ <= block_height_ >> 1;
  const int n = (block_width_ - overlap_x_) * (block_height_ - overlap_y_);
  const int cbx = coarse.blocks_x_, cby = coarse.blocks_y_;
  auto at = [&](int ci, int cj) -> const MotionVector& { return coarse.vectors_[size_t(cj) * cbx + ci]; };
  for (int l = 0; l < blocks_y_; ++l) {
    for (int k = 0; k < blocks_x_; ++k) {
      // Fine blocks beyond twice the coarse grid reuse its last column or row.
      const int i = std::min(k, 2 * cbx - 1), j = std::min(l, 2 * cby - 1);
      const int ci = i / 2, cj = j / 2;
      // An even index is the left or upper half of its coarse block, so the nearer neighbour lies
      // on that side.
      const int ox = i % 2 == 0 ? -1 : 1, oy = j % 2 == 0 ? -1 : 1;
      // Outermost blocks have no neighbour on that side, and the pointers then stay on `a` or
      // share the one neighbour that exists.
      const bool inner_i = i > 0 && i < 2 * cbx - 1, inner_j = j > 0 && j < 2 * cby - 1;
      const MotionVector& a = at(ci, cj);
      const MotionVector* b = &a;
      const MotionVector* p = &a;
      const MotionVector* d = &a;
      if (inner_i && inner_j) {
        b = &at(ci + ox, cj), p = &at(ci, cj + oy), d = &at(ci + ox, cj + oy);
      } else if (inner_i) {
        p = d = &at(ci + ox, cj);
      } else if (inner_j) {
        p = d = &at(ci, cj + oy);
      }
      int x, y;
      int cost;
      if (none) {
        x = 9 * a.x + 3 * b->x + 3 * p->x + d->x;
        y = 9 * a.y + 3 * b->y + 3 * p->y + d->y;
        cost = 9 * a.sad + 3 * b->sad + 3 * p->sad + d->sad + 8;
      } else if (small) {
        // Overlap shifts block centres, so the weights depend on it: width 16 and overlap 4 give
        // 32 and 16 for even columns, 40 and 8 for odd ones. Their products sum to 16 * n, so
        // dividing by n brings back the common scale of 16.
        const int ax1 = i % 2 ? 3 * block_width_ - 2 * overlap_x_ : 3 * block_width_ - 4 * overlap_x_;
        const int ax2 = 4 * (block_width_ - overlap_x_) - ax1;
        const int ay1 = j % 2 ? 3 * block_height_ - 2 * overlap_y_ : 3 * block_height_ - 4 * overlap_y_;
        const int ay2 = 4 * (block_height_ - overlap_y_) - ay1;
        const int a11 = ax1 * ay1, a12 = ax1 * ay2, a21 = ax2 * ay1, a22 = ax2 * ay2;
        x = (a11 * a.x + a21 * b->x + a12 * p->x + a22 * d->x) / n;
        y = (a11 * a.y + a21 * b->y + a12 * p->y + a22 * d->y) / n;
        cost = static_cast<int>((Cost(a11) * a.sad + Cost(a21) * b->sad + Cost(a12) * p->sad + Cost(a22) * d->sad) /
                                n);
      } else {
        // With larger overlaps the four vectors count equally, 4 parts each.
        x = 4 * (a.x + b->x + p->x + d->x);
        y = 4 * (a.y + b->y + p->y + d->y);
        cost = 4 * (a.sad + b->sad + p->sad + d->sad) + 8;
      }
      MotionVector& v = vectors_[size_t(l) * blocks_x_ + k];
      // Multiplies when s is not positive, since a shift by a negative count is undefined.
      v.x = s > 0 ? x >> s : x * (1 << -s);
      v.y = s > 0 ? y >> s : y * (1 << -s);
      v.sad = cost >> 4;
    }
  }
}

// The template body is visible in this source file alone, so other files can link against these
// two types and no others.
template void PlaneOfBlocks::InterpolatePrediction<int>(const PlaneOfBlocks&);
template void PlaneOfBlocks::InterpolatePrediction<long long>(const PlaneOfBlocks&);

// Takes the most frequent x and y, then averages the vectors within 5 of both, which keeps
// outliers from pulling the result. The sad of the global vector is not changed.
void PlaneOfBlocks::EstimateGlobalMVDoubled(MotionVector* global_vector) {
  const int n = static_cast<int>(histogram_x_.size());
  auto mode = [&](std::vector<int>& histogram, int MotionVector::*component) {
    std::fill(histogram.begin(), histogram.end(), 0);
    int lowest = n - 1, highest = 0;
    for (const MotionVector& v : vectors_) {
      const int bin = n / 2 + v.*component;
      // Components outside the histogram are left out of the count.
      if (bin < 0 || bin >= n) continue;
      ++histogram[size_t(bin)];
      lowest = std::min(lowest, bin);
      highest = std::max(highest, bin);
    }
    int best = lowest;
    // Strict comparison, so the lowest of equally frequent values wins.
    for (int b = lowest; b <= highest; ++b)
      if (histogram[size_t(b)] > histogram[size_t(best)]) best = b;
    return best - n / 2;
  };
  const int mode_x = mode(histogram_x_, &MotionVector::x);
  const int mode_y = mode(histogram_y_, &MotionVector::y);
  int64_t count = 0, sum_x = 0, sum_y = 0;
  for (const MotionVector& v : vectors_) {
    if (std::abs(v.x - mode_x) > 5 || std::abs(v.y - mode_y) > 5) continue;
    ++count, sum_x += v.x, sum_y += v.y;
  }
  // No block may lie near both modes, as they are found separately; the doubled mode is used then.
  // Doubling before the division keeps half steps: x values 9, 10, 10 and 13 give 84 / 4 = 21.
  global_vector->x = count > 0 ? static_cast<int>(2 * sum_x / count) : 2 * mode_x;
  global_vector->y = count > 0 ? static_cast<int>(2 * sum_y / count) : 2 * mode_y;
}

// Needs a non-empty old grid whose overlaps are smaller than its blocks, because it divides by the
// steps and indexes the vectors directly. Positions outside the grid take the nearest edge
// vectors.
MotionVector MapOldVector(const Motions& old, int ux, int uy, int interpolation_mode) {
  const int step_x = old.block_width - old.overlap_x, step_y = old.block_height - old.overlap_y;
  const int qx = ux / step_x, qy = uy / step_y;
  int fx = ux - qx * step_x, fy = uy - qy * step_y;
  // A position left of the first centre gives a negative remainder; zero puts the full weight on
  // the first block instead of extrapolating.
  if (fx <= 0) fx = 0;
  if (fy <= 0) fy = 0;
  const int i0 = std::min(qx <= 0 ? 0 : qx, old.blocks_x - 1), i1 = std::min(qx < 0 ? 0 : qx + 1, old.blocks_x - 1);
  const int j0 = std::min(qy <= 0 ? 0 : qy, old.blocks_y - 1), j1 = std::min(qy < 0 ? 0 : qy + 1, old.blocks_y - 1);
  auto v = [&](int i, int j) -> const MotionVector& { return old.vectors[size_t(j) * old.blocks_x + i]; };
  if (interpolation_mode != 1) {
    const MotionVector& m = v(2 * fx >= step_x ? i1 : i0, 2 * fy >= step_y ? j1 : j0);
    return {m.x, m.y, 0};
  }
  // Divides by the steps at the end to limit rounding loss. With step 16, fx 4, fy 0 and
  // neighbours 8 and 16, top is 128 + 32 = 160 and the result is 10.
  auto blend = [&](int MotionVector::*c) {
    const int top = step_x * (v(i0, j0).*c) + (v(i1, j0).*c - v(i0, j0).*c) * fx;
    const int bottom = step_x * (v(i0, j1).*c) + (v(i1, j1).*c - v(i0, j1).*c) * fx;
    return (top + ((bottom - top) * fy) / step_y) / step_x;
  };
  return {blend(&MotionVector::x), blend(&MotionVector::y), 0};
}

// Maps an old vector onto each block, measures it against the current frames, and searches further
// just where the match is poor. Rows run one after another here, and neither snapshot_ nor
// neighbouring predictors are used.
void PlaneOfBlocks::RecalculateMVs(const Motions& old, Frame* src, Frame* ref, SearchType search_type,
                                   int search_param, int lambda, int lambda_sad_limit, int penalty_new, int flags,
                                   int* out, int field_shift, int sad_threshold, int interpolation_mode) {
  out[0] = GetArraySize();
  flags_ |= flags;
  SetFrames(src, ref);
  search_type_ = search_type;
  search_param_ = search_param;
  penalty_new_ = penalty_new;
  lambda_sad_limit_ = lambda_sad_limit;
  zero_vector_ = {0, field_shift, 0};
  sad_threshold_ = sad_threshold;
  interpolation_mode_ = interpolation_mode;
  lambda_level_ = lambda / (pel_ * pel_);
  if (blocks_y_ < 1 || blocks_x_ < 1 || !sad_luma_) return;

  const int old_log_pel = Log2(old.pel);
  const WorkingArea row_template = RowTemplate();
  WorkingArea wa;
  // Holds a reference to `wa`, so assigning the template to `wa` for each row keeps it valid.
  Prober prober{*this, wa};
  for (int r = 0; r < blocks_y_; ++r) {
    wa = row_template;
    StartRow(wa, r);
    const int first = wa.scan_dir > 0 ? 0 : blocks_x_ - 1;
    for (int n = 0; n < blocks_x_; ++n) {
      const int c = first + wa.scan_dir * n;
      wa.block_x = c;
      wa.block_index = r * blocks_x_ + c;
      SetSourceBlocks(wa);
      wa.block_lambda = r == wa.row_begin ? 0 : lambda_level_;
      SetRange(wa);
      // Distance between the block centres of the two grids: with block and step 8 against old
      // blocks of 16, column 1 gives 8 + 4 - 8 = 4.
      const int ux = c * step_x_[0] + block_width_ / 2 - old.block_width / 2;
      const int uy = r * step_y_[0] + block_height_ / 2 - old.block_height / 2;
      const MotionVector m = MapOldVector(old, ux, uy, interpolation_mode_);
      // Converts from the old pel to this one, multiplying first to keep precision: 5 in half
      // pixels becomes 2 in whole pixels. Clipping follows because the SAD is read without a range
      // test.
      MotionVector p{(m.x * (1 << log_pel_)) >> old_log_pel, (m.y * (1 << log_pel_)) >> old_log_pel, 0};
      p = Clip(wa, p);
      wa.predictor = p;
      const int s = LumaSad(wa, p.x, p.y) + ChromaTerm(wa, p.x, p.y);
      wa.best = {p.x, p.y, s};
      wa.min_cost = s;
      // At or below the threshold the mapped vector is kept, with its newly measured SAD.
      if (s > sad_threshold_) RefineBySearchType(prober, search_type_, search_param_);
      vectors_[size_t(wa.block_index)] = wa.best;
      int* o = out + 1 + 3 * wa.block_index;
      o[0] = wa.best.x, o[1] = wa.best.y, o[2] = wa.best.sad;
      if (n + 1 < blocks_x_)
        for (int k = 0; k < 3; ++k) wa.x_pos[k] += wa.scan_dir * step_x_[k];
    }
  }
}

}  // namespace block_flow
}  // namespace lumo
