/*
 * Denoises a frame by averaging it with motion-aligned blocks of its neighbours.
 * SourceImageEnqueueFast converts an input to I420, adds it to a sliding window and builds a
 * pyramid from its half-size luma. For one window index, FillGroup picks the reference range,
 * UpdateRefData sets thresholds, ComputeFlowFast finds offsets and block weights, and
 * ProcessWithFlowFast merges the planes. The steps need this order and the same range, because
 * slot k of stack_ref_datas_ and ref_block_flows_ must mean the same reference. The merge also
 * needs stack_weight_table_ filled beforehand.
 */
#include "block_denoise_base.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "block_flow.h"
#include "cv_extract_yuv420p.h"
#include "cvt_color.h"
#include "llog.h"
#include "lumo_check.h"

namespace lumo {

namespace {

void LogConditionFailed(const char* function, const char* condition) {
  LOG(3) << "lumo: " << function << ": " << condition;
}

// Clamps while still in double, because converting an out-of-range double to int32_t is undefined.
int32_t SaturateInt32(double v) {
  constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  return int32_t(std::clamp(v, lo, hi));
}

// For void methods, which have no result to carry an error. As a macro it expands __func__ inside
// the method, so the log names that method.
#define LUMO_LOG_RETURN_IF(cond)                   \
  do {                                             \
    if (cond) {                                    \
      LogConditionFailed(__func__, #cond);         \
      return;                                      \
    }                                              \
  } while (0)

}  // namespace

BlockDenoiseBase::BlockDenoiseBase() = default;
BlockDenoiseBase::~BlockDenoiseBase() = default;

aError BlockDenoiseBase::Init(int width, int height, bool chroma, int block_size, int radius) {
  LUMO_FAIL_IF(radius <= 0, -10);
  // Chroma planes and the motion picture are half-size, so an odd side would lose a column or row.
  LUMO_FAIL_IF(width % 2 != 0 || height % 2 != 0, -10);
  LUMO_FAIL_IF(width < block_size || height < block_size, -10);
  LUMO_FAIL_IF(!chroma, -10);

  width_ = width;
  height_ = height;
  // Kept apart from width_ so that CheckFrameLayout still compares with the caller's own width if
  // a back end changes width_.
  frame_cols_ = width;
  chroma_ = chroma;
  block_width_ = block_height_ = block_size;
  radius_ = radius;
  ref_num_ = radius * ref_dir_;
  stack_count_ = ref_num_ + 1;
  // Scales a noise level given per 8x8 block to the block area: 16 * 16 / 64 = 4.
  sad_scale_ = block_size * block_size / 64;
  fast_width_ = width / 2;
  fast_height_ = height / 2;
  fast_image_.create(fast_height_, fast_width_, CV_8UC1);

  // Rounds down to whole blocks: a height of 1080 gives 67 blocks of 16, covering 1072 rows.
  block_num_x_ = width / block_width_;
  block_num_y_ = height / block_height_;
  const int cw = block_num_x_ * block_width_, ch = block_num_y_ * block_height_;
  block_flow_ = std::make_shared<BlockFlow>(fast_width_, fast_height_, false, block_size, 0, false, 0, 150, 1);
  stack_ref_datas_.resize(ref_num_);
  ref_block_flows_.resize(ref_num_);

  plane_num_ = 3;
  // The strips outside the block grid are copied, not filtered. The right one stops at ch and the
  // bottom one spans the full width, so the corner belongs to one strip only. For 1920x1080 the
  // right strip is empty and the bottom one is 8 rows, or 4 in chroma.
  right_side_rects_[0] = cv::Rect(cw, 0, width - cw, ch);
  bottom_side_rects_[0] = cv::Rect(0, ch, width, height - ch);
  for (int p = 1; p < 3; ++p) {
    right_side_rects_[p] = cv::Rect(cw / 2, 0, width / 2 - cw / 2, ch / 2);
    bottom_side_rects_[p] = cv::Rect(0, ch / 2, width / 2, height / 2 - ch / 2);
  }
  initialized_ = true;
  return aError();
}

aError BlockDenoiseBase::SetPixelFormat(ePixelFormat format) {
  // CheckFrameLayout relies on this list: it takes a format that is neither YUV420 nor BGR24 to
  // have four channels.
  if (format != ePixelFormat::BGR24 && format != ePixelFormat::BGRA32 && format != ePixelFormat::YUV420) {
    LOG(3) << "lumo: unsupport pixexl format:" << PixelFormat2Str(format);
    return aError(-10, "unsupport pixel format");
  }
  pixel_format_ = format;
  LOG(1) << "set pixformt:" << PixelFormat2Str(format);
  return aError();
}

aError BlockDenoiseBase::CheckFrameLayout(const cv::Mat& frame) const {
  // I420 stacks the chroma under the luma in one channel, so 1080 picture rows make a matrix of
  // 1620.
  const int frame_rows = pixel_format_ == ePixelFormat::YUV420 ? height_ * 3 / 2 : height_;
  const int frame_type = pixel_format_ == ePixelFormat::YUV420  ? CV_8UC1
                         : pixel_format_ == ePixelFormat::BGR24 ? CV_8UC3
                                                                : CV_8UC4;
  LUMO_FAIL_IF(frame.cols != frame_cols_ || frame.rows != frame_rows || frame.type() != frame_type, -10);
  return aError();
}

aError BlockDenoiseBase::CheckWindow(const std::vector<cv::Mat>& noise_frames) const {
  LUMO_FAIL_IF(!initialized_, -11);
  LUMO_FAIL_IF(2 != ref_dir_, -10);
  LUMO_FAIL_IF_AS(noise_frames.size() != size_t(stack_count_), -10, "noise_frames.size() != stack_count_");
  for (const cv::Mat& f : noise_frames) {
    aError layout = CheckFrameLayout(f);
    if (!layout.ok()) return layout;
  }
  return aError();
}

// The first empty frame sets eof_, and it succeeds only if the window is full, since a shorter
// stream has no complete window to finish. Calls after that get -21 without a log line.
aError BlockDenoiseBase::CheckBothSidesFrame(const cv::Mat& frame, const char* caller, bool& at_end) {
  at_end = false;
  if (!initialized_) return FailedCheck(-11, caller, "!initialized_");
  if (2 != ref_dir_) return FailedCheck(-10, caller, "2 != ref_dir_");
  if (eof_) return aError(-21, "");
  if (!frame.empty()) return aError();
  eof_ = true;
  at_end = true;
  if (int(noise_super_image_queue_.size()) < stack_count_)
    return FailedCheck(-21, caller, "noise_super_image_queue_.size() < stack_count_");
  return aError();
}

void BlockDenoiseBase::QueueRecord(int ref_radius, int noise_level) {
  DenoiseInfo info;
  info.stack_count = stack_count_;
  info.ref_radius = ref_radius;
  info.noise_level = noise_level;
  info.valid = true;
  denoise_infos_.push_back(info);
}

void BlockDenoiseBase::SetPlaneViews(YuvFrame& frame) {
  frame.y_plane = GetPanelinYUV420p(frame.yuv, 0);
  frame.u_plane = GetPanelinYUV420p(frame.yuv, 1);
  frame.v_plane = GetPanelinYUV420p(frame.yuv, 2);
}

// Clips the range c - r to c + r to the window; ref_end is exclusive. With 5 frames and r = 2, c =
// 2 gives 0 to 5 and 4 references, while c = 0 gives 0 to 3 and 2 references.
bool BlockDenoiseBase::FillGroup(DenoiseInfo& info, int c) {
  info.src_index = c;
  const int r = info.ref_radius;
  if (r != 0) {
    info.ref_begin = std::max(c - r, 0);
    info.ref_end = std::min(c + r + 1, info.stack_count);
  } else {
    info.ref_begin = info.ref_end = 0;
  }
  // One is taken off for the source frame inside the range; the max keeps an empty range at 0
  // instead of -1.
  info.valid_ref_num = std::max(info.ref_end - info.ref_begin - 1, 0);
  return info.valid_ref_num > 0;
}

// Matrix and range must match those in ConvertYUV420ToImage, or colours would shift between input
// and output. A failure is logged and not returned.
void BlockDenoiseBase::ConvertToYuvImage(const cv::Mat& src, cv::Mat& dst, bool copy) {
  aError err = ConvertImageFormat(src, pixel_format_, ePixelFormat::YUV420, dst, copy, eColorRange::LIMITED,
                                  eYuvEnc::BT601);
  if (!err.ok()) LOG(3) << "lumo: " << err;
}

void BlockDenoiseBase::ConvertYUV420ToImage(const cv::Mat& src, cv::Mat& dst, bool copy) {
  aError err = ConvertImageFormat(src, ePixelFormat::YUV420, pixel_format_, dst, copy, eColorRange::LIMITED,
                                  eYuvEnc::BT601);
  if (!err.ok()) LOG(3) << "lumo: " << err;
}

aError BlockDenoiseBase::SourceImageEnqueueFast(const cv::Mat& src, bool keep_source) {
  LUMO_FAIL_IF(src.empty(), -10);
  YuvFrame frame;
  std::vector<cv::Mat> pyramid;
  // Once the window is full, the oldest entry leaves and its buffers are moved into the new one,
  // so a steady stream can reuse memory instead of allocating for each frame.
  if (int(noise_super_image_queue_.size()) >= stack_count_ && !noise_super_image_queue_.empty()) {
    if (keep_source && !noise_image_queue_.empty()) {
      frame = std::move(noise_image_queue_.front());
      noise_image_queue_.pop_front();
    }
    pyramid = std::move(noise_super_image_queue_.front());
    noise_super_image_queue_.pop_front();
  }
  if (keep_source) {
    ConvertToYuvImage(src, frame.yuv, true);
    SetPlaneViews(frame);
    cv::resize(frame.y_plane, fast_image_, cv::Size(fast_width_, fast_height_), 0, 0, cv::INTER_LINEAR);
  } else {
    {
      // Without keep_source the frame goes to pending_frame_ for a waiter on frame_cond_. The flag
      // is set under the same lock, so a waiter that tests it cannot miss the wake-up.
      std::lock_guard<std::mutex> lock(mutex_);
      ConvertToYuvImage(src, pending_frame_.yuv, false);
      SetPlaneViews(pending_frame_);
      frame_ready_ = true;
    }
    frame_cond_.notify_one();
    cv::resize(pending_frame_.y_plane, fast_image_, cv::Size(fast_width_, fast_height_), 0, 0, cv::INTER_LINEAR);
  }
  block_flow_->GetSuperImages(fast_image_, pyramid);
  // Both queues grow in step when sources are kept, so one index names the same frame in each.
  if (keep_source) noise_image_queue_.push_back(std::move(frame));
  noise_super_image_queue_.push_back(std::move(pyramid));
  return aError();
}

// Maps a pixel difference d, stored at index d + 256, to a weight from 0 to 256. The weight is
// full below t = level / 64 and falls to 0 at 3t. Level 256 gives t = 4: a difference of 3 weighs
// 256, 6 weighs 256 * 6 / 12 = 128, and 12 weighs 0.
void BlockDenoiseBase::UpdateStackWeightTable(int noise_level, std::vector<int32_t>& table) {
  table.assign(512, 0);
  const float t = float(noise_level) * 0.015625f;
  // A level of 0 or below leaves only the source pixel: every difference weighs 0.
  if (!(t > 0.f)) return;
  for (int i = 0; i < 512; ++i) {
    const int d = std::abs(i - 256);
    if (float(d) < t) {
      table[i] = 256;
    } else if (3.f * t - float(d) < 0.f) {
      table[i] = 0;
    } else {
      table[i] = int32_t(256.f * (3.f * t - float(d)) / (2.f * float(d)));
    }
  }
}

// Gives near references a looser SAD limit than far ones. Level 100 with scale 4 makes base 400: a
// neighbour gets 1.25 * 400 = 500, the farthest frame 400, and chroma twice as much.
void BlockDenoiseBase::UpdateRefData(int src_index, int ref_begin, int ref_end, int noise_level) {
  if (ref_begin >= ref_end) return;
  const int maxd = std::max(ref_end - src_index - 1, src_index - ref_begin);
  // Huge levels saturate instead of wrapping into small or negative thresholds.
  const int base = SaturateInt32(double(noise_level) * sad_scale_);
  const int hi = SaturateInt32(std::trunc(chroma_sad_gain_ * float(base)));
  const int a0 = SaturateInt32(std::trunc(near_sad_gain_ * float(base)));
  const int a1 = SaturateInt32(std::trunc(near_sad_gain_ * float(hi)));
  size_t k = 0;
  for (int i = ref_begin; i < ref_end && k < stack_ref_datas_.size(); ++i) {
    // Skipping the source packs the slots without a gap; ComputeFlowFast skips it the same way,
    // which keeps slot k aligned.
    if (i == src_index) continue;
    StackRefData& ref = stack_ref_datas_[k++];
    const int dist = std::min(std::abs(i - src_index), maxd);
    if (dist <= 1) {
      ref.luma_sad_thresh = a0;
      ref.chroma_sad_thresh = a1;
    } else {
      // A raised cosine runs from the near limit to the base: distance 2 of 3 gives s = 0.5 and a
      // luma limit of 450. The divisor is never 0 here, since a distance of 2 or more implies maxd
      // of at least 2.
      const double s = (1.0 - std::cos((dist - 1) * M_PI / (maxd - 1))) / 2.0;
      ref.luma_sad_thresh = SaturateInt32(std::floor(a0 + s * (double(base) - a0) + 0.5));
      ref.chroma_sad_thresh = SaturateInt32(std::floor(a1 + s * (double(hi) - a1) + 0.5));
    }
    ref.luma_sad_thresh_sq = SaturateInt32(double(ref.luma_sad_thresh) * ref.luma_sad_thresh);
    ref.chroma_sad_thresh_sq = SaturateInt32(double(ref.chroma_sad_thresh) * ref.chroma_sad_thresh);
    // The pointer survives pushes to the deque but not the removal of its frame, so refresh the
    // slots after the window moves. It is null when no sources are kept.
    ref.ref_frame = noise_image_queue_.empty() || i >= int(noise_image_queue_.size()) ? nullptr
                                                                                      : &noise_image_queue_[i];
  }
}

// Reads the thresholds set by UpdateRefData, so that call comes first. The source index and range
// must lie inside the pyramid queue.
void BlockDenoiseBase::ComputeFlowFast(int src_index, int ref_begin, int ref_end) {
  LUMO_LOG_RETURN_IF(noise_super_image_queue_.empty());
  LUMO_LOG_RETURN_IF(noise_super_image_queue_[src_index][0].cols != fast_width_);
  cv::Mat grid;
  size_t k = 0;
  for (int i = ref_begin; i < ref_end && k < ref_block_flows_.size(); ++i) {
    if (i == src_index) continue;
    block_flow_->ComputeFlow(noise_super_image_queue_[src_index], noise_super_image_queue_[i], grid, false, false);
    UpdateFlowWeight(grid, stack_ref_datas_[k], ref_block_flows_[k]);
    ++k;
  }
}

// Resamples the motion grid, whose cells hold x, y and SAD, onto the block grid. Each output block
// holds the x offset, y offset, luma weight and chroma weight, in that order.
void BlockDenoiseBase::UpdateFlowWeight(const cv::Mat& grid, const StackRefData& ref, cv::Mat& out) {
  out.create(block_num_y_, block_num_x_, CV_16SC4);
  if (block_num_y_ < 1) return;
  if (grid.empty() || grid.type() != CV_32SC3) {
    // No motion block fits the half-size picture: the references weigh nothing.
    out.setTo(cv::Scalar::all(0));
    return;
  }
  const int R = grid.rows, C = grid.cols;
  const float rx = float(C) / float(block_num_x_), ry = float(R) / float(block_num_y_);
  tbb::parallel_for(0, block_num_y_, [&](int by) {
    const float py = by * ry;
    // At the last grid row the lower neighbour is the row itself, so interpolation never reads
    // past the grid; columns work the same way.
    const int r0 = int(py), r1 = std::min(r0 + 1, R - 1);
    const float fy = py - r0;
    cv::Vec4s* row = out.ptr<cv::Vec4s>(by);
    for (int bx = 0; bx < block_num_x_; ++bx) {
      const float px = bx * rx;
      const int c0 = int(px), c1 = std::min(c0 + 1, C - 1);
      const float fx = px - c0;
      const cv::Vec3i& v00 = grid.at<cv::Vec3i>(r0, c0);
      const cv::Vec3i& v01 = grid.at<cv::Vec3i>(r0, c1);
      const cv::Vec3i& v10 = grid.at<cv::Vec3i>(r1, c0);
      const cv::Vec3i& v11 = grid.at<cv::Vec3i>(r1, c1);
      float s[3];
      for (int c = 0; c < 3; ++c)
        s[c] = (1.f - fx) * (1.f - fy) * v00[c] + fx * (1.f - fy) * v01[c] + (1.f - fx) * fy * v10[c] +
               fx * fy * v11[c];
      // Dividing by the grid-to-block ratio scales the vector up to full-size pixels: at a ratio
      // of 0.5, a vector of 3 becomes 6.
      const int dx = int(s[0] / rx), dy = int(s[1] / ry);
      // Keeps the reference block inside the picture, which StackPlane relies on as it has no
      // bounds test. At width 64, block 3 with dx = 5 would start at 53; it is held at 48, so the
      // stored offset is 0.
      int rx0 = std::min(bx * block_width_ + dx, width_ - block_width_);
      if (rx0 <= 0) rx0 = 0;
      int ry0 = std::min(by * block_height_ + dy, height_ - block_height_);
      if (ry0 <= 0) ry0 = 0;
      const int sad = int(s[2]);
      const double sad_sq = double(sad) * sad;
      // The square is taken again in double: the stored one saturates for thresholds above 46340.
      auto weight = [&](int thresh) {
        // A SAD at the limit weighs 0, which also avoids 0 / 0 when both are 0. Below it the
        // weight rises to 256: SAD 250 against 500 gives 256 * 0.6, cut to 153.
        if (sad >= thresh) return 0;
        const double thresh_sq = double(thresh) * thresh;
        return int(256.0 * (thresh_sq - sad_sq) / (sad_sq + thresh_sq));
      };
      row[bx] = cv::Vec4s(short(rx0 - bx * block_width_), short(ry0 - by * block_height_),
                          short(weight(ref.luma_sad_thresh)), short(weight(ref.chroma_sad_thresh)));
    }
  });
}

// Expects valid_ref_num above 0, as when FillGroup returns true; otherwise only the side strips of
// out are written.
void BlockDenoiseBase::ProcessWithFlowFast(int src_index, int valid_ref_num, cv::Mat& out) {
  const YuvFrame& src = noise_image_queue_[src_index];
  out.create(height_ * 3 / 2, width_, CV_8UC1);
  cv::Mat out_y = GetPanelinYUV420p(out, 0), out_u = GetPanelinYUV420p(out, 1), out_v = GetPanelinYUV420p(out, 2);
  CopyBlockSideRegion(src.y_plane, out_y, 0);
  StackLuma(src.y_plane, out_y, valid_ref_num);
  CopyBlockSideRegion(src.u_plane, out_u, 1);
  StackChroma(src.u_plane, out_u, 1, valid_ref_num);
  CopyBlockSideRegion(src.v_plane, out_v, 2);
  StackChroma(src.v_plane, out_v, 2, valid_ref_num);
}

void BlockDenoiseBase::CopyBlockSideRegion(const cv::Mat& src, cv::Mat& dst, int plane) {
  LUMO_LOG_RETURN_IF(src.size() != dst.size() || src.type() != dst.type());
  // Working in place, the strips already hold the right pixels.
  if (src.data == dst.data) return;
  const cv::Rect& right = right_side_rects_[plane];
  const cv::Rect& bottom = bottom_side_rects_[plane];
  if (right.width != 0) src(right).copyTo(dst(right));
  if (bottom.height != 0) src(bottom).copyTo(dst(bottom));
}

void BlockDenoiseBase::StackLuma(const cv::Mat& src, cv::Mat& dst, int valid_ref_num) {
  LUMO_LOG_RETURN_IF(0 >= valid_ref_num);
  StackPlane(src, dst, 0, valid_ref_num, 0, 2);
}

void BlockDenoiseBase::StackChroma(const cv::Mat& src, cv::Mat& dst, int plane, int valid_ref_num) {
  LUMO_LOG_RETURN_IF(0 >= valid_ref_num);
  // The shift halves block size and offsets for the half-size planes; channel 3 selects the chroma
  // weight.
  StackPlane(src, dst, plane, valid_ref_num, chroma_shift_, 3);
}

void BlockDenoiseBase::StackPlane(const cv::Mat& src, cv::Mat& dst, int plane, int valid_ref_num, int shift,
                                  int weight_channel) {
  const int bw = block_width_ >> shift, bh = block_height_ >> shift;
  const int n = std::min<int>(valid_ref_num, int(stack_ref_datas_.size()));
  std::vector<const cv::Mat*> refs(n);
  for (int k = 0; k < n; ++k) {
    const YuvFrame* f = stack_ref_datas_[k].ref_frame;
    // One reference without a frame skips the whole plane and leaves dst as it was.
    if (!f) return;
    refs[k] = plane == 0 ? &f->y_plane : plane == 1 ? &f->u_plane : &f->v_plane;
  }
  // Points at the entry for difference 0. Two bytes differ by -255 to 255, so every lookup stays
  // within the 512 entries.
  const int32_t* table = stack_weight_table_.data() + 256;
  // Each task writes only its own row of blocks and has its own scratch vectors, so no locking is
  // needed.
  tbb::parallel_for(0, block_num_y_, [&](int by) {
    std::vector<const uchar*> ref_rows(n);
    std::vector<int> caps(n), offx(n), offy(n);
    for (int bx = 0; bx < block_num_x_; ++bx) {
      for (int k = 0; k < n; ++k) {
        const cv::Vec4s& b = ref_block_flows_[k].at<cv::Vec4s>(by, bx);
        // The shift rounds down, so a luma offset of -3 becomes -2 in chroma. A block that fits
        // the luma plane still fits the chroma plane after this.
        offx[k] = b[0] >> shift;
        offy[k] = b[1] >> shift;
        caps[k] = b[weight_channel];
      }
      for (int y = by * bh; y < (by + 1) * bh; ++y) {
        const uchar* s = src.ptr<uchar>(y);
        uchar* d = dst.ptr<uchar>(y);
        for (int k = 0; k < n; ++k) ref_rows[k] = refs[k]->ptr<uchar>(y + offy[k]) + offx[k];
        for (int x = bx * bw; x < (bx + 1) * bw; ++x) {
          const int g = s[x];
          // The source pixel has weight 256, and 128 is its rounding term. With g = 100 and one
          // reference pixel of 104 at weight 128, I = 25728 + 13312 and J = 384, which gives 101.
          int I = 256 * g + 128, J = 256;
          for (int k = 0; k < n; ++k) {
            const int K = ref_rows[k][x];
            // The block weight caps the pixel weight, so a badly matched block adds little even
            // where single pixels happen to agree.
            const int L = std::min(table[K - g], caps[k]);
            I += L * K;
            J += L;
          }
          // The weighted mean is at most 255 and the rounding term adds at most a half, so the
          // quotient fits a byte.
          d[x] = uchar(I / J);
        }
      }
    }
  });
}

}  // namespace lumo
