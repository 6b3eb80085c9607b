/*
 * Runs a sliding window of frames through a motion-compensated merge on the CPU and hands back
 * converted images. An entry point checks its input, queues a settings record and the frame data,
 * then calls DenoiseGroupFast, which works on one window index with the oldest record and uses
 * that record up. Records and outputs therefore stay in step while the window fills, slides and
 * drains. The streaming calls return -20 until the window is full.
 */
#include "block_denoise_cpu.h"

#include <algorithm>

#include "llog.h"
#include "lumo_check.h"

namespace lumo {

BlockDenoiseCpu::~BlockDenoiseCpu() = default;

void BlockDenoiseCpu::Deliver(const cv::Mat& yuv, std::vector<cv::Mat>& out) {
  // push_back copies only the cv::Mat header, so frame is a new local on each call rather than a
  // member whose buffer a later frame could reuse.
  cv::Mat frame;
  ConvertYUV420ToImage(yuv, frame, true);
  out.push_back(frame);
}

void BlockDenoiseCpu::DenoiseGroupFast(int src_index, cv::Mat& out) {
  if (denoise_infos_.empty()) {
    LOG(3) << "lumo: " << __func__ << ": " << "denoise_infos_.empty()";
    return;
  }
  DenoiseInfo& info = denoise_infos_.front();
  if (!FillGroup(info, src_index)) {
    noise_image_queue_[src_index].yuv.copyTo(out);
  } else {
    // The table is rebuilt only when the level differs from the one it was last built for; the
    // flag covers the first call, when no level has been stored yet.
    if (!stack_weight_built_ || info.noise_level != stack_weight_noise_level_) {
      UpdateStackWeightTable(info.noise_level, stack_weight_table_);
      stack_weight_noise_level_ = info.noise_level;
      stack_weight_built_ = true;
    }
    UpdateRefData(src_index, info.ref_begin, info.ref_end, info.noise_level);
    ComputeFlowFast(src_index, info.ref_begin, info.ref_end);
    ProcessWithFlowFast(src_index, info.valid_ref_num, out);
  }
  // The record goes even when the source was copied through, so the next call finds the settings
  // of the next frame.
  denoise_infos_.pop_front();
}

aError BlockDenoiseCpu::DenoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out, int ref_radius,
                                          int noise_level) {
  bool at_end = false;
  aError checked = CheckBothSidesFrame(frame, __func__, at_end);
  if (!checked.ok()) return checked;
  const int r = std::clamp(ref_radius, 0, radius_);
  if (at_end) {
    // Drains the indices that never reached the centre of the window. out_index_ moves on after
    // each delivery, so a repeated end call finds nothing left.
    for (int i = out_index_; i < stack_count_; ++i) {
      DenoiseGroupFast(i, denoised_image_);
      Deliver(denoised_image_, out);
      out_index_ = i + 1;
    }
    return aError();
  }
  aError layout = CheckFrameLayout(frame);
  if (!layout.ok()) return layout;
  QueueRecord(r, noise_level);
  SourceImageEnqueueFast(frame, true);
  if (int(noise_super_image_queue_.size()) < stack_count_) return aError(-20, "");
  // The first full window also serves the frames before its centre. With radius_ 2 and
  // stack_count_ 5, the fifth frame yields indices 0, 1 and 2, each later frame yields index 2,
  // and the end call yields 3 and 4.
  if (out_index_ == 0) {
    for (int t = 0; t <= radius_; ++t) {
      DenoiseGroupFast(t, denoised_image_);
      Deliver(denoised_image_, out);
    }
    out_index_ = radius_ + 1;
  } else {
    DenoiseGroupFast(radius_, denoised_image_);
    Deliver(denoised_image_, out);
  }
  return aError();
}

aError BlockDenoiseCpu::DenoiseVideoWithPreFrames(const cv::Mat& frame, std::vector<cv::Mat>& out, int ref_radius,
                                                  int noise_level) {
  LUMO_FAIL_IF(!initialized_, -11);
  LUMO_FAIL_IF(1 != ref_dir_, -10);
  const int r = std::clamp(ref_radius, 0, radius_);
  if (frame.empty()) return aError(-21, "");
  aError layout = CheckFrameLayout(frame);
  if (!layout.ok()) return layout;
  QueueRecord(r, noise_level);
  aError err = SourceImageEnqueueFast(frame, true);
  if (!err.ok()) {
    LOG(3) << "lumo: " << err;
    return err;
  }
  if (int(noise_super_image_queue_.size()) != stack_count_) return aError(-20, "");
  if (out_index_ != 0) {
    // The result is written back into the queue entry, so later frames take their references from
    // denoised pixels.
    DenoiseGroupFast(ref_num_, noise_image_queue_[ref_num_].yuv);
    Deliver(noise_image_queue_[ref_num_].yuv, out);
  } else {
    for (int o = 0; o < stack_count_; ++o) {
      DenoiseGroupFast(o, noise_image_queue_[o].yuv);
      Deliver(noise_image_queue_[o].yuv, out);
      out_index_ = o + 1;
    }
  }
  return aError();
}

aError BlockDenoiseCpu::DenoiseImages(const std::vector<cv::Mat>& noise_frames, cv::Mat& out, int noise_level) {
  aError checked = CheckWindow(noise_frames);
  if (!checked.ok()) return checked;
  noise_super_image_queue_.clear();
  noise_image_queue_.clear();
  for (const cv::Mat& f : noise_frames) SourceImageEnqueueFast(f, true);
  QueueRecord(radius_, noise_level);
  DenoiseGroupFast(radius_, denoised_image_);
  ConvertYUV420ToImage(denoised_image_, out, true);
  return aError();
}

}  // namespace lumo
