// GPU back end of the block denoiser: the window lives in textures that pack four samples
// per texel; the motion search of frame k + 1 on the CPU overlaps the merge of frame k.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "block_denoise_base.h"

namespace lumo {

class MetalContext;
class MetalComputePipelineState;
class MetalTexture;
class MetalBuffer;
class MetalCommandBuffer;

// Kernel library text of the merge passes ("block_denoise_kernel_srcs").
extern const char* const kBlockDenoiseKernelSrcs;

class BlockDenoiseMetal : public BlockDenoiseBase {
 public:
  BlockDenoiseMetal();
  ~BlockDenoiseMetal() override;

  aError Init(int width, int height, bool chroma, int block_size, int radius) override;
  aError DenoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out, int ref_radius,
                           int noise_level) override;
  aError DenoiseVideoWithPreFrames(const cv::Mat& frame, std::vector<cv::Mat>& out, int ref_radius,
                                   int noise_level) override;
  aError DenoiseImages(const std::vector<cv::Mat>& noise_frames, cv::Mat& out, int noise_level) override;
  aError SourceImageEnqueueFast(const cv::Mat& src, bool keep_source) override;

  aError ProcessFlowMetalAsyncFast(cv::Mat& out);
  std::shared_ptr<MetalCommandBuffer> ConfigProcessFlowCmdBuf(int src_index, int begin, int end);
  aError SyncData();

  bool width_padded() const { return width_padded_; }
  bool copy_side_region() const { return copy_side_region_; }

 private:
  using PlaneTextures = std::vector<std::shared_ptr<MetalTexture>>;

  aError UploadDirect(int entry);
  // The CPU half of a stage on the front record, for window index c.
  void FlowStep(int c);
  aError GpuBranch();
  void Deliver(std::vector<cv::Mat>& out);
  aError CheckedFrame(const cv::Mat& frame, int ref_radius, int noise_level);
  // Queues one frame and runs the stages it makes ready.
  aError StreamFrame(const cv::Mat& frame, int ref_radius, int noise_level, std::vector<cv::Mat>& out);
  // Counts an accepted call: -20 while the window is not yet full.
  aError Accepted();

  std::shared_ptr<MetalContext> ctx_;
  std::map<int, std::shared_ptr<MetalComputePipelineState>> proc_flow_y_c4_pls_;
  std::map<int, std::shared_ptr<MetalComputePipelineState>> proc_flow_uv_c4_pls_;
  std::deque<PlaneTextures> noise_txs_;
  std::deque<std::shared_ptr<MetalTexture>> flow_txs_;
  std::shared_ptr<MetalTexture> denoise_txs_[3];
  std::shared_ptr<MetalBuffer> noise_level_buf_;
  int uploaded_count_ = 0;
  DenoiseInfo last_info_;
  bool copy_side_region_ = false;
  bool width_padded_ = false;
  YuvFrame padded_output_;
};

}  // namespace lumo
