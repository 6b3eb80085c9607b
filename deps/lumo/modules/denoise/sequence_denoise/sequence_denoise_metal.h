// GPU back end of the sequence denoiser: the group's luma lives in textures and one kernel
// averages it per output frame while the CPU computes the next flows.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "sequence_denoise_base.h"

namespace lumo {

class MetalContext;
class MetalComputePipelineState;
class MetalTexture;
class MetalBuffer;
class MetalCommandBuffer;

// Kernel library text of the weighted average ("seq_denoise_kernel_src").
extern const char* const kSeqDenoiseKernelSrc;

class sequenceDenoiseMetal : public sequenceDenoiseBase {
 public:
  ~sequenceDenoiseMetal() override;

  aError init(int width, int height, eMediaType media) override;
  aError denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& outs) override;
  aError denoiseImage(std::vector<cv::Mat>& images, unsigned int refIndex, cv::Mat& out) override;

  std::shared_ptr<MetalCommandBuffer> ConfigWeightAverage(unsigned int refIndex);
  aError denoiseOneGroup(unsigned int refIndex, std::vector<cv::Mat>& outs, const cv::Mat* newSmall);
  void uploadNoiseTexture(const cv::Mat& yuv);

 private:
  // Uploads the flows of reference refIndex, runs the kernel and downloads the result.
  aError RunKernel(unsigned int refIndex, const std::function<void()>& meanwhile);

  cv::Mat denoised_luma_;
  std::shared_ptr<MetalContext> context_;
  std::shared_ptr<MetalComputePipelineState> pipeline_;
  std::vector<std::shared_ptr<MetalTexture>> flow_textures_;
  std::deque<std::shared_ptr<MetalTexture>> noise_textures_;
  cv::Rect luma_roi_;
  std::shared_ptr<MetalTexture> denoise_texture_;
  std::shared_ptr<MetalBuffer> weight_table_buffer_;
  std::shared_ptr<MetalBuffer> ref_index_buffer_;
  int uploaded_count_ = 0;
};

}  // namespace lumo
