// Single-image HDR on Metal, version 1: the gray reduction (pixel-buffer path) and the
// full-size enhance pass on the GPU, the luminance fusion of the base on the CPU. Video runs
// one frame late: the enhance of frame N-1 overlaps the CPU work on frame N.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "singleImageHdrBase.h"

typedef struct __CVBuffer* CVPixelBufferRef;

namespace lumo {

class MetalContext;
class MetalComputePipelineState;
class MetalTexture;
class MetalBuffer;
class MetalCommandBuffer;

// Kernel library "SIHV1": "BGRA2ScaledGrayArea", "BGRA2ScaledGrayAreaWithSkin", "enhance".
extern const char* const kSingleImageHdrV1KernelSrc;

class singleImageHdrMetal : public singleImageHdrBase {
 public:
  singleImageHdrMetal();
  ~singleImageHdrMetal() override;

  aError init(int width, int height) override;
  aError hdrImage(const cv::Mat& in, cv::Mat& out) override;
  aError hdrVideoFrame(const cv::Mat& in, cv::Mat& out) override;

  void setInputCvPixBuffer(const std::vector<CVPixelBufferRef>& src);
  void setOutputCvPixBuffer(const CVPixelBufferRef& dst);
  aError updateInputCvPixBuffer(bool flush);

  std::shared_ptr<MetalCommandBuffer> EncodeConverter(size_t slot);
  std::shared_ptr<MetalCommandBuffer> EncodeEnhance(const cv::Mat& src, const cv::Mat& gray, const cv::Mat& eh,
                                                    float weight, size_t slot);
  void downloadAndConvert(std::shared_ptr<MetalTexture> tex, cv::Mat& out);

  const std::string& libraryName() const { return library_name_; }

 protected:
  // Whether both texture lists have the slot; logs the failed index.
  bool slotInRange(size_t slot) const;

  std::shared_ptr<MetalContext> context_;
  std::shared_ptr<MetalComputePipelineState> enhance_pipeline_;
  std::shared_ptr<MetalComputePipelineState> gray_pipeline_;
  std::vector<std::shared_ptr<MetalTexture>> src_textures_;
  std::vector<std::shared_ptr<MetalTexture>> gray_textures_;
  std::vector<std::shared_ptr<MetalTexture>> skin_textures_;
  std::shared_ptr<MetalTexture> eh_texture_;
  std::shared_ptr<MetalTexture> hdr_texture_;
  std::shared_ptr<MetalBuffer> weight_buffer_;
  std::string library_name_ = "SIHV1";
  bool finished_ = false;
  std::vector<CVPixelBufferRef> input_pixel_buffers_;
  CVPixelBufferRef output_pixel_buffer_ = nullptr;
  uint64_t frame_count_ = 0;
  cv::Mat download_mat_;
};

}  // namespace lumo
