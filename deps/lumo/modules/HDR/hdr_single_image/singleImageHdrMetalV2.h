// Single-image HDR on Metal, version 2: half-precision gray reduction and the final pass
// with dark limit, closeness map, highlight fade and brightest-channel limit on the GPU; the
// square-root exposure and the pyramid fusion on the CPU. Submit steps commit their buffers.
#pragma once

#include <tbb/task_group.h>

#include <memory>
#include <vector>

#include "singleImageHdrBase.h"

typedef struct __CVBuffer* CVPixelBufferRef;

namespace lumo {

class MetalContext;
class MetalComputePipelineState;
class MetalTexture;
class MetalCommandBuffer;

// Kernel library "SIHV2": "cvt2ScaledGrayKernel", "hdrKernel".
extern const char* const kSingleImageHdrV2KernelSrc;

class singleImageHdrMetalV2 : public singleImageHdrBase {
 public:
  singleImageHdrMetalV2();
  ~singleImageHdrMetalV2() override;

  aError init(int width, int height) override;
  aError hdrImage(const cv::Mat& in, cv::Mat& out) override;
  aError hdrVideoFrame(const cv::Mat& in, cv::Mat& out) override;

  void setSrcTexture(const std::vector<CVPixelBufferRef>& src);
  void setDstTexture(const CVPixelBufferRef& dst);
  aError update(bool flush);
  aError update(std::shared_ptr<MetalTexture> dst, bool flush);

  aError initMetalRes(int width, int height, int workWidth, int workHeight, const cv::Mat& closeness);
  std::shared_ptr<MetalCommandBuffer> Cvt2ScaledGraySubmit(int slot);
  std::shared_ptr<MetalCommandBuffer> calcHdrSubmit(std::shared_ptr<MetalTexture> dst, int slot);
  aError calcHdrAndDownload(std::shared_ptr<MetalTexture> dst, cv::Mat& out);
  aError hdrCpuMatImplement(const cv::Mat& in, cv::Mat& out);
  void downloadAndConvert(std::shared_ptr<MetalTexture> tex, cv::Mat& out);

 protected:
  std::shared_ptr<MetalContext> context_;
  std::shared_ptr<MetalComputePipelineState> hdr_pipeline_;
  std::shared_ptr<MetalComputePipelineState> gray_pipeline_;
  std::vector<std::shared_ptr<MetalTexture>> src_textures_;
  std::shared_ptr<MetalTexture> dst_texture_;
  std::vector<std::shared_ptr<MetalTexture>> gray_textures_;
  std::shared_ptr<MetalTexture> eh_texture_;
  std::shared_ptr<MetalTexture> weight_texture_;
  std::vector<CVPixelBufferRef> input_pixel_buffers_;
  CVPixelBufferRef output_pixel_buffer_ = nullptr;
  int mode_ = 1;
  bool finished_ = false;
  int frame_count_ = 0;
  // Held by pointer: the group's own destructor may throw.
  std::unique_ptr<tbb::task_group> task_group_;
  cv::Mat download_mat_;
};

}  // namespace lumo
