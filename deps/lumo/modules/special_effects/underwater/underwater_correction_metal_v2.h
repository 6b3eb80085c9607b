// Underwater correction on Metal: the vectorised CPU stages, then one kernel for the scene
// recovery and the look table. Video calls run one frame behind (the GPU works on frame n - 1
// while the CPU prepares frame n).
#pragma once

#include <memory>

#include "underwater_correction_simd_v2.h"

typedef struct __CVBuffer* CVPixelBufferRef;

namespace lumo {

class MetalContext;
class MetalComputePipelineState;
class MetalTexture;
class MetalBuffer;
class MetalCommandBuffer;

// The kernel text, compiled under "metal_kernel::underwater_v2_kernel_src".
extern const char* const kUnderwaterV2KernelSource;

class UnderwaterCorrectionMetalV2 : public UnderwaterCorrectionSimdV2 {
 public:
  UnderwaterCorrectionMetalV2(int width, int height);
  ~UnderwaterCorrectionMetalV2() override;

  aError Init() override;
  aError ProcessImage(const cv::Mat& in, cv::Mat& out) override;
  aError ProcessVideoFrame(const cv::Mat& in, cv::Mat& out) override;
  aError AdjustLut() override;

  aError ProcessVideoFrame(CVPixelBufferRef in, CVPixelBufferRef out);
  aError CheckPixelbufffer(CVPixelBufferRef in, CVPixelBufferRef out);
  std::shared_ptr<MetalCommandBuffer> ConfigRemoveWaterThenLutCmdBuf();

 private:
  aError UploadFrame(const cv::Mat& compensated, const cv::Mat& trans_map);

  std::shared_ptr<MetalContext> ctx_;
  std::shared_ptr<MetalComputePipelineState> remove_water_lut_pls_;
  std::shared_ptr<MetalTexture> src_bgra_tex_;
  std::shared_ptr<MetalTexture> dst_bgra_tex_;
  std::shared_ptr<MetalTexture> trans_map_tex_;
  std::shared_ptr<MetalTexture> lut_tex_;
  std::shared_ptr<MetalBuffer> atmosph_light_buf_;
  std::shared_ptr<MetalBuffer> lut_stride_buf_;
  cv::Mat bgra_src_;
  cv::Mat compensated_;
  cv::Mat trans_map_;
  bool dst_is_shared_ = false;
};

}  // namespace lumo
