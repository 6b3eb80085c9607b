// The cartoon effect on Metal: colour conversion, structure tensor, vector field, XDoG and
// one LIC pass of a frame run in one command buffer; the previous frame is finished on the
// CPU meanwhile (colour smoothing on the luma, posterisation, composition, colour look).
// A two-stage pipeline: the first call returns -20, one empty call drains the stream.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cartoon_style_base.h"
#include "metal_formats.h"

typedef struct __CVBuffer* CVPixelBufferRef;

namespace lumo {

class MetalContext;
class MetalComputePipelineState;
class MetalTexture;
class MetalBuffer;
class MetalCommandBuffer;
class MPSBoxFilter;
class MPSConvolution;

// Kernel library text of the GPU step.
extern const char* const kCartoonStyleMetalKernels;

class CartoonStyleMetal : public CartoonStyleBase {
 public:
  ~CartoonStyleMetal() override;

  // -10 "width and height must be even." for an odd size; -30 without Metal.
  aError Init(int width, int height) override;
  aError CartoonFrame(cv::Mat in, cv::Mat& out) override;
  // 32-bit BGRA pixel buffers of the initialised size; a null input ends the stream.
  aError CartoonFrame(CVPixelBufferRef in, CVPixelBufferRef out);

  // Gaussian kernel size of a sigma: the integer part of 6 sigma + 1.5, made odd.
  static int GaussianKernelSize(float sigma);
  // Size of the structure-tensor and field textures: 0.7 of the frame, truncated.
  cv::Size FieldSize(int width, int height) const;

  // The GPU step encoded into a new, uncommitted command buffer; null on any failure.
  std::shared_ptr<MetalCommandBuffer> ConfigStep1Kernels();
  // Runs the GPU step for the frame in inputTex_ and waits for it.
  aError VideoStep1();
  // Step 3 of the previous frame into out (three channels).
  aError VideoStep3(cv::Mat& out);
  aError UpdateSharedRes(std::shared_ptr<MetalTexture>& texture, CVPixelBufferRef buffer);
  // Composition and colour look: luma (y * edges) >> 8 with the unsmoothed chroma.
  void GetCarToon(const cv::Mat& edges, const cv::Mat& y, const cv::Mat& uv, cv::Mat& out);
  // The colour look from a BGR image into the first three channels of a three- or
  // four-channel destination; a fourth channel keeps its value.
  void CartoonLUT(const cv::Mat& src, cv::Mat& dst);

 private:
  struct TextureDesc {
    std::shared_ptr<MetalTexture>* texture;
    int w, h;
    MetalPixelFormat format;
    uint32_t usage;
  };
  // Makes the textures in order; false at the first that cannot be made.
  bool MakeTextures(const TextureDesc* descs, size_t count);
  // One call of the two-stage pipeline: step 3 of the previous frame as a task while step 1
  // of the new one runs here. strict: a failed step 1 fails the call (pixel-buffer form).
  aError PipelineCall(bool empty, bool strict, const std::function<aError()>& step1,
                      const std::function<void()>& step3);
  void SwapTexturePairs();
  // The matrix form's step-1 and step-3 work; failures are logged only.
  void MatrixStep1(const cv::Mat& in);
  void MatrixStep3(cv::Mat& out);
  void PixelBufferStep3(CVPixelBufferRef out);

  std::string libraryName_ = "CartoonStyleMetal";
  std::shared_ptr<MetalContext> context_;
  cv::Mat bgraIn_, yuvOut_, bgraOut_, yPlane_, uvPlane_;
  cv::Mat ySmall_, ySmallFiltered_;
  std::shared_ptr<MPSBoxFilter> boxFilter_;
  std::shared_ptr<MPSConvolution> blurNarrowH_, blurNarrowV_, blurWideH_, blurWideV_;
  std::shared_ptr<MetalComputePipelineState> cvtPipeline_, efgPipeline_, fieldPipeline_, xdogPipeline_;
  std::shared_ptr<MetalTexture> inputTex_, yTex_, yPrevTex_, uvTex_, uvPrevTex_;
  std::shared_ptr<MetalTexture> efgTex_, efgSmoothTex_;
  std::shared_ptr<MetalTexture> blurNarrowTex_, blurNarrowTmpTex_, blurWideTex_, blurWideTmpTex_;
  std::shared_ptr<MetalTexture> licTex_, edgeTex_, licPrevTex_;
  CVPixelBufferRef lastInput_ = nullptr;
  int licLength_ = 10;
  std::shared_ptr<MetalComputePipelineState> licPipeline_;
  std::shared_ptr<MetalTexture> fieldTex_;
  std::shared_ptr<MetalBuffer> licLengthBuf_;
};

}  // namespace lumo
