// Shared part of the sequence denoiser's back ends: a sliding group of frames in planar
// YUV420 with their quarter-size luma, the optical flow from a reference frame to every
// other frame of the group, the temporal weight table and the pyramid chroma denoiser.
#pragma once

#include <opencv2/core.hpp>

#include <deque>
#include <vector>

#include "lumo_error.h"
#include "lumo_types.h"

namespace lumo {

enum class eMediaType : int32_t { VIDEO = 1, IMAGE = 2 };

void BuildLaplacianPyr(const cv::Mat& src, int levels, std::vector<cv::Mat>& pyr);
void RebuildByLaplacian(const std::vector<cv::Mat>& pyr, cv::Mat& dst);
void DenoiseChroma(cv::Mat& plane, int levels, float noise);

class sequenceDenoiseBase {
 public:
  virtual ~sequenceDenoiseBase();

  virtual aError init(int width, int height, eMediaType media);
  virtual aError denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outs) = 0;
  virtual aError denoiseImage(std::vector<cv::Mat>& images, unsigned int refIndex, cv::Mat& out) = 0;

  aError setPixelFormat(ePixelFormat fmt);
  void convertToYuvImage(const cv::Mat& src, cv::Mat& yuv, cv::Mat& small);
  void covertFromYuvImage(const cv::Mat& yuv, const cv::Mat& denoisedY, cv::Mat& dst);
  void opticalFlowSingle(const cv::Mat& I0, const cv::Mat& I1, cv::Mat& flow);
  void opticalFlow(unsigned int refIndex);

  float noise_level() const { return noise_level_; }
  void set_noise_level(float level) { noise_level_ = level; }
  ePixelFormat pixel_format() const { return pixel_format_; }
  int small_width() const { return small_width_; }
  int small_height() const { return small_height_; }
  const std::vector<float>& weight_table() const { return weight_table_; }
  const std::vector<cv::Mat>& flows() const { return flows_; }
  unsigned int ref_count() const { return ref_count_; }
  void set_ref_count(unsigned int count) { ref_count_ = count; }

 protected:
  std::vector<cv::Mat> flows_;
  std::deque<cv::Mat> yuv_queue_;
  std::deque<cv::Mat> small_queue_;
  int width_ = 0, height_ = 0;
  int small_width_ = 0, small_height_ = 0;
  unsigned int ref_count_ = 7;
  bool ended_ = false;
  int emit_index_ = 0;
  float noise_level_ = 6.0f;
  bool chroma_denoise_ = false;
  int flow_patch_size_ = 8;
  bool pre_filter_ = false;
  std::vector<float> weight_table_;
  float flow_scale_ = 4.0f;
  ePixelFormat pixel_format_ = ePixelFormat::BGR24;
};

}  // namespace lumo
