// Zero-copy loading of pixel buffers backed by a surface: both planes bound
// to rectangle textures. The video layer backs no buffer with a surface, so
// here it takes no sample.
#pragma once

#include "texture_loader.h"

namespace kovrender {

class IOSurfaceTextureLoader : public TextureLoader {
 public:
  using TextureLoader::TextureLoader;
  bool CanLoadFrame(const std::shared_ptr<zor::MediaSample>& sample) const override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(const std::shared_ptr<zor::MediaSample>& sample) override;
  bool CanResuseTextureFrame(const std::shared_ptr<TextureFrame>& frame,
                             const std::shared_ptr<zor::MediaSample>& sample) const override;
  void SyncLoadingFrame() override {}
  bool LoadFrame(const std::shared_ptr<zor::MediaSample>& sample, const std::shared_ptr<TextureFrame>& frame,
                 int index) override;
};

}  // namespace kovrender
