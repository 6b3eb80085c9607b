/*
 * Denoises on the CPU by warping the neighbours' luma onto a reference frame and averaging the
 * results with weights from the base class table. A sliding window of ref_count_ frames feeds
 * denoiseOneGroup, which computes the flows, warps, splits weightAverage over four threads and
 * appends one image. The two queues move together, so an index means the same frame in both, and
 * flows_ is refilled for each reference.
 */
#include "sequence_denoise_cpu.h"

#include <opencv2/imgproc.hpp>
#include <thread>

#include "llog.h"

namespace lumo {

sequenceDenoiseCpu::~sequenceDenoiseCpu() = default;

aError sequenceDenoiseCpu::init(int width, int height, eMediaType media) {
  sequenceDenoiseBase::init(width, height, media);
  if (media != eMediaType::IMAGE) {
    warped_frames_.resize(ref_count_);
    for (cv::Mat& w : warped_frames_) w.create(height, width, CV_8UC1);
  }
  media_type_ = media;
  return aError();
}

aError sequenceDenoiseCpu::denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outs) {
  const unsigned int R = ref_count_, H = R / 2;
  if (ended_) return aError(-21, "");
  if (!frame.empty()) {
    if (yuv_queue_.size() >= R) {
      yuv_queue_.pop_front();
      small_queue_.pop_front();
    }
    const cv::Mat* input = &frame;
    if (pre_filter_) {
      cv::bilateralFilter(frame, pre_filtered_, 3, 11, 7);
      input = &pre_filtered_;
    }
    cv::Mat yuv, small;
    convertToYuvImage(*input, yuv, small);
    small_queue_.push_back(small);
    yuv_queue_.push_back(yuv);
    if (yuv_queue_.size() < R) return aError(-20, "");
    // With a group of 7, the first full window emits frames 0 to 3; each later input slides the
    // window by one and emits index 3, the next frame in order. The flush then emits 4 to 6,
    // starting where emit_index_ was left.
    if (emit_index_ != 0) {
      denoiseOneGroup(H, outs);
    } else {
      for (unsigned int r = 0; r <= H; ++r) {
        denoiseOneGroup(r, outs);
        emit_index_ = int(r + 1);
      }
    }
    return aError();
  }
  ended_ = true;
  if (yuv_queue_.size() < R) return aError(-21, "");
  while (emit_index_ < int(R) && emit_index_ < int(yuv_queue_.size())) {
    denoiseOneGroup(unsigned(emit_index_), outs);
    ++emit_index_;
  }
  return aError();
}

void sequenceDenoiseCpu::denoiseOneGroup(unsigned int refIndex, std::vector<cv::Mat>& outs) {
  opticalFlow(refIndex);
  const cv::Mat& first = yuv_queue_.front();
  const int rows = first.rows * 2 / 3, cols = first.cols;
  cv::Mat map(rows, cols, CV_32FC2);
  for (size_t g = 0; g < yuv_queue_.size(); ++g) {
    if (g == refIndex) continue;
    cv::resize(flows_[g], map, map.size(), 0, 0, cv::INTER_LINEAR);
    for (int r = 0; r < rows; ++r) {
      cv::Vec2f* m = map.ptr<cv::Vec2f>(r);
      // remap wants absolute source positions, so the pixel's own position is added: a flow of
      // (2.5, -1) at column 10, row 20 reads from (12.5, 19).
      for (int c = 0; c < cols; ++c) {
        m[c][0] += float(c);
        m[c][1] += float(r);
      }
    }
    cv::Mat y_plane = yuv_queue_[g].rowRange(0, rows);
    // Image mode has no warp buffers and writes the warped luma back into the queued frame;
    // denoiseImage clears the queue afterwards.
    if (media_type_ == eMediaType::IMAGE) {
      cv::Mat warped;
      cv::remap(y_plane, warped, map, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
      warped.copyTo(y_plane);
    } else {
      cv::remap(y_plane, warped_frames_[g], map, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    }
  }
  map.release();
  cv::Mat dst(height_, width_, CV_8UC1);
  const uint32_t N = uint32_t(dst.rows) * uint32_t(dst.cols);
  std::thread workers[4];
  // The bounds meet without gap or overlap even if N is no multiple of 4: 10 pixels split at 0, 2,
  // 5, 7 and 10. The threads can share dst because their ranges are disjoint.
  for (uint32_t k = 0; k < 4; ++k)
    workers[k] = std::thread([this, refIndex, k, N, &dst] {
      weightAverage(int(refIndex), N * k / 4, N * (k + 1) / 4, dst);
    });
  for (auto& w : workers) w.join();
  cv::Mat out;
  covertFromYuvImage(yuv_queue_[refIndex], dst, out);
  outs.push_back(out);
}

void sequenceDenoiseCpu::weightAverage(int refIndex, unsigned int begin, unsigned int end, cv::Mat& dst) {
  const uchar* ref = yuv_queue_[refIndex].data;
  std::vector<const uchar*> others;
  for (size_t i = 0; i < yuv_queue_.size(); ++i) {
    if (int(i) == refIndex) continue;
    others.push_back(media_type_ == eMediaType::IMAGE ? yuv_queue_[i].data : warped_frames_[i].data);
  }
  const float* table = weight_table_.data() + 256;
  uchar* out = dst.data;
  for (unsigned int p = begin; p < end; ++p) {
    const int c = ref[p];
    // The reference counts with weight 1, so the divisor is never below 1. At level 6, a reference
    // of 100 and one neighbour of 112 give (100 + 0.25 * 112) / 1.25 = 102.4, stored as 102.
    float sum = float(c), weight = 1.0f;
    for (const uchar* o : others) {
      const int v = o[p];
      const float w = table[c - v];
      weight += w;
      sum += w * float(v);
    }
    out[p] = uchar(int(sum / weight));
  }
}

aError sequenceDenoiseCpu::denoiseImage(std::vector<cv::Mat>& images, unsigned int refIndex, cv::Mat& out) {
  if (refIndex >= images.size()) {
    LOG(3) << "lumo: refindex:" << refIndex << " >= image count:" << images.size();
    return aError(-10, "");
  }
  // The caller's images are released as they are converted, so the vector holds empty matrices
  // afterwards.
  for (cv::Mat& image : images) {
    cv::Mat yuv, small;
    convertToYuvImage(image, yuv, small);
    small_queue_.push_back(small);
    yuv_queue_.push_back(yuv);
    image.release();
  }
  std::vector<cv::Mat> outs;
  denoiseOneGroup(refIndex, outs);
  if (!outs.empty()) outs.front().copyTo(out);
  yuv_queue_.clear();
  small_queue_.clear();
  return aError();
}

}  // namespace lumo
