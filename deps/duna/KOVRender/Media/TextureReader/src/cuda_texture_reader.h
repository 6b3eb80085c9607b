// Reads the picture out of a CUDA-registered GL texture. Its set-up fails
// without the CUDA libraries or an NVIDIA GL driver.
#pragma once

#include <cuda_runtime_api.h>

#include <cstdint>
#include <memory>

#include "texture_reader.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace kovrender {

class CudaTextureReader : public TextureReader {
 public:
  ~CudaTextureReader() override;
  // 0 on success.
  int Init(Torvik::AppContext* appContext, void* cudaContext, int32_t width, int32_t height);

  int DefaultPixelFormat() const override { return AV_PIX_FMT_CUDA; }
  // Order carries no preference here, because ResolvePixelFormat walks the caller's list. YUVJ420P
  // is absent, so a request of {YUVJ420P, RGBA} resolves to RGBA.
  std::vector<int> SupportedPixelFormats() const override {
    return {AV_PIX_FMT_CUDA, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA};
  }
  bool ReadFrame(const std::shared_ptr<zor::MediaSample>& sample, const Torvik::RenderPassItem* item,
                 const std::function<void()>& done) override;

 private:
  // The GL, engine and CUDA handles of one read-back target. The defaults mark a handle as not
  // made yet, so that a partly finished set-up can be told from a complete one.
  struct Resources {
    uint32_t texture = 0;
    Torvik::Id pass;
    Torvik::ResourceLabel label = Torvik::InvalidResourceLabel;
    cudaGraphicsResource_t resource = nullptr;
    // A counted libavutil reference held as a plain pointer, so it has to be dropped with
    // av_buffer_unref; destroying the struct does not do it.
    AVBufferRef* framesContext = nullptr;
    AVPixelFormat swFormat = AV_PIX_FMT_NONE;
  };
  int SetupResources();
  bool CheckCudaComputeCapability();
  int ResetHwContext(AVPixelFormat swFormat);
  bool FillSample(const std::shared_ptr<zor::MediaSample>& sample);
  bool FillRgbaFrame(AVFrame* frame);
  bool FillCudaFrame(AVFrame* frame);
  void releaseResources();

  Torvik::AppContext* appContext_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<Resources> resources_;
  // Held as a bare pointer. ResolveReader tries this reader only when the context is not null.
  void* cudaContext_ = nullptr;
};

}  // namespace kovrender
