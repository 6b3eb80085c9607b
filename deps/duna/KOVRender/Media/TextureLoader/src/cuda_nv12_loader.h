// CUDA hardware frames copied device to device into two CUDA-registered GL
// textures. Inert without the CUDA libraries or an NVIDIA GL driver.
#pragma once

#include <cuda_runtime_api.h>

#include "texture_loader.h"

namespace kovrender {

// A GL texture registered with CUDA; unregistered before the texture goes.
class CudaResBackendTex : public STex {
 public:
  CudaResBackendTex(uint32_t nativeId, cudaGraphicsResource_t resource, void* context)
      : STex(nativeId, Torvik::TextureType::Texture2D, OPENGL), resource_(resource), context_(context) {}
  ~CudaResBackendTex() override;
  cudaGraphicsResource_t Resource() const { return resource_; }

 private:
  cudaGraphicsResource_t resource_;
  void* context_;
};

class CudaNV12TextureLoader : public TextureLoader {
 public:
  // Loads the CUDA tables once per process and checks the GL vendor.
  CudaNV12TextureLoader(Torvik::AppContext* appContext, bool async);
  bool CanLoadFrame(const std::shared_ptr<zor::MediaSample>& sample) const override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(const std::shared_ptr<zor::MediaSample>& sample) override;
  bool CanResuseTextureFrame(const std::shared_ptr<TextureFrame>& frame,
                             const std::shared_ptr<zor::MediaSample>& sample) const override;
  bool LoadFrame(const std::shared_ptr<zor::MediaSample>& sample, const std::shared_ptr<TextureFrame>& frame,
                 int index) override;

 private:
  bool usable() const;
  bool nvidia_ = false;
};

}  // namespace kovrender
