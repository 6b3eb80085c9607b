// Shared part of the block denoiser's back ends: the window of YUV420 frames with their
// half-size pyramids, the block motion towards each reference, the per-block offsets and
// weights, and the weighted temporal merge of the luma and chroma planes.
#pragma once

#include <opencv2/core.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "lumo_error.h"
#include "lumo_types.h"

namespace lumo {

class BlockFlow;

class BlockDenoiseBase {
 public:
  // One frame of the window: the I420 image and views of its three planes.
  struct YuvFrame {
    cv::Mat yuv;
    cv::Mat y_plane;
    cv::Mat u_plane;
    cv::Mat v_plane;
  };

  // Settings of one queued frame; the group step fills the first four fields.
  struct DenoiseInfo {
    int32_t src_index = 0;
    int32_t ref_begin = 0;
    int32_t ref_end = 0;
    int32_t valid_ref_num = 0;
    int32_t stack_count = 0;
    int32_t ref_radius = 0;
    int32_t noise_level = 0;
    bool valid = false;
  };

  struct StackRefData {
    int32_t luma_sad_thresh = 0;
    int32_t chroma_sad_thresh = 0;
    int32_t luma_sad_thresh_sq = 0;
    int32_t chroma_sad_thresh_sq = 0;
    const YuvFrame* ref_frame = nullptr;
  };

  BlockDenoiseBase();
  virtual ~BlockDenoiseBase();

  virtual aError Init(int width, int height, bool chroma, int block_size, int radius);
  virtual aError DenoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out, int ref_radius,
                                   int noise_level) = 0;
  virtual aError DenoiseVideoWithPreFrames(const cv::Mat& frame, std::vector<cv::Mat>& out, int ref_radius,
                                           int noise_level) = 0;
  virtual aError DenoiseImages(const std::vector<cv::Mat>& noise_frames, cv::Mat& out, int noise_level) = 0;
  virtual aError SourceImageEnqueueFast(const cv::Mat& src, bool keep_source);

  aError SetPixelFormat(ePixelFormat format);

  void ConvertToYuvImage(const cv::Mat& src, cv::Mat& dst, bool copy);
  void ConvertYUV420ToImage(const cv::Mat& src, cv::Mat& dst, bool copy);
  void UpdateStackWeightTable(int noise_level, std::vector<int32_t>& table);
  void UpdateRefData(int src_index, int ref_begin, int ref_end, int noise_level);
  void ComputeFlowFast(int src_index, int ref_begin, int ref_end);
  void UpdateFlowWeight(const cv::Mat& grid, const StackRefData& ref, cv::Mat& out);
  void ProcessWithFlowFast(int src_index, int valid_ref_num, cv::Mat& out);
  void CopyBlockSideRegion(const cv::Mat& src, cv::Mat& dst, int plane);
  void StackLuma(const cv::Mat& src, cv::Mat& dst, int valid_ref_num);
  void StackChroma(const cv::Mat& src, cv::Mat& dst, int plane, int valid_ref_num);

  // A streamed frame must have the size given to Init and the configured layout.
  aError CheckFrameLayout(const cv::Mat& frame) const;
  // The checks of a whole window given at once (DenoiseImages).
  aError CheckWindow(const std::vector<cv::Mat>& noise_frames) const;

  // Read access for tests and the facade.
  int32_t ref_dir() const { return ref_dir_; }
  void set_ref_dir(int32_t dir) { ref_dir_ = dir; }
  int32_t radius() const { return radius_; }
  int32_t stack_count() const { return stack_count_; }
  int32_t block_num_x() const { return block_num_x_; }
  int32_t block_num_y() const { return block_num_y_; }
  const cv::Rect* right_side_rects() const { return right_side_rects_; }
  const cv::Rect* bottom_side_rects() const { return bottom_side_rects_; }
  const std::vector<int32_t>& stack_weight_table() const { return stack_weight_table_; }
  const std::vector<StackRefData>& stack_ref_datas() const { return stack_ref_datas_; }
  const std::vector<cv::Mat>& ref_block_flows() const { return ref_block_flows_; }
  ePixelFormat pixel_format() const { return pixel_format_; }
  bool initialized() const { return initialized_; }

 protected:
  // The plane views of a YUV420 image.
  static void SetPlaneViews(YuvFrame& frame);
  // Opening checks of a both-sides frame call; failures log under the caller's name.
  // The empty frame ends the stream: at_end is set and the window must be full.
  aError CheckBothSidesFrame(const cv::Mat& frame, const char* caller, bool& at_end);
  // Queues the settings of one input frame.
  void QueueRecord(int ref_radius, int noise_level);
  // Sets the record's window fields for window index c; true when it has references.
  static bool FillGroup(DenoiseInfo& info, int c);

  std::deque<YuvFrame> noise_image_queue_;
  std::vector<StackRefData> stack_ref_datas_;
  std::deque<DenoiseInfo> denoise_infos_;
  std::deque<std::vector<cv::Mat>> noise_super_image_queue_;
  cv::Mat denoised_image_;
  std::vector<cv::Mat> ref_block_flows_;
  bool eof_ = false;
  bool initialized_ = false;
  int32_t out_index_ = 0;
  ePixelFormat pixel_format_ = ePixelFormat::YUV420;
  cv::Mat fast_image_;
  bool chroma_ = false;
  int32_t ref_dir_ = 1;
  int32_t radius_ = 0;
  int32_t stack_count_ = 0;
  int32_t ref_num_ = 0;
  int32_t width_ = 0, height_ = 0;
  int32_t fast_width_ = 0, fast_height_ = 0;
  int32_t plane_num_ = 0;
  cv::Rect right_side_rects_[3];
  cv::Rect bottom_side_rects_[3];
  int32_t block_num_x_ = 0, block_num_y_ = 0;
  int32_t block_width_ = 16, block_height_ = 16;
  int32_t chroma_shift_ = 1;
  std::shared_ptr<BlockFlow> block_flow_;
  std::mutex mutex_;
  std::condition_variable frame_cond_;
  bool frame_ready_ = false;
  YuvFrame pending_frame_;
  int32_t sad_scale_ = 1;
  float near_sad_gain_ = 1.25f;
  float chroma_sad_gain_ = 2.0f;
  std::vector<int32_t> stack_weight_table_;
  int32_t stack_weight_noise_level_ = 0;
  bool stack_weight_built_ = false;
  // Columns of the caller's frames (the Metal back end pads width_).
  int32_t frame_cols_ = 0;

 private:
  void StackPlane(const cv::Mat& src, cv::Mat& dst, int plane, int valid_ref_num, int shift, int weight_channel);
};

}  // namespace lumo
