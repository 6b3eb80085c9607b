// CPU upload loaders: two-plane (nv12, p010le), three-plane YUV of one
// chroma subsampling, and packed RGB pictures.
#pragma once

#include <atomic>

#include "texture_loader.h"

namespace kovrender {

// Software nv12 and p010le frames, two-plane 4:2:0 pixel buffers of the
// video layer (locked and uploaded), and CUDA frames after a download.
class Nv12TextureLoader : public TextureLoader {
 public:
  using TextureLoader::TextureLoader;
  bool CanLoadFrame(const std::shared_ptr<zor::MediaSample>& sample) const override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(const std::shared_ptr<zor::MediaSample>& sample) override;
  bool CanResuseTextureFrame(const std::shared_ptr<TextureFrame>& frame,
                             const std::shared_ptr<zor::MediaSample>& sample) const override;
  bool LoadFrame(const std::shared_ptr<zor::MediaSample>& sample, const std::shared_ptr<TextureFrame>& frame,
                 int index) override;
};

class Yuv420pTextureLoader : public TextureLoader {
 public:
  enum YuvFormat : int32_t { YUV420 = 0, YUV422 = 1, YUV444 = 2 };
  Yuv420pTextureLoader(Torvik::AppContext* appContext, bool async, YuvFormat format)
      : TextureLoader(appContext, async), format_(format) {}
  bool CanLoadFrame(const std::shared_ptr<zor::MediaSample>& sample) const override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(const std::shared_ptr<zor::MediaSample>& sample) override;
  bool CanResuseTextureFrame(const std::shared_ptr<TextureFrame>& frame,
                             const std::shared_ptr<zor::MediaSample>& sample) const override;
  bool LoadFrame(const std::shared_ptr<zor::MediaSample>& sample, const std::shared_ptr<TextureFrame>& frame,
                 int index) override;
  YuvFormat GetYuvFormat() const { return format_; }

 private:
  // Chroma plane size for a luma size.
  void chromaSize(int32_t w, int32_t h, int32_t& cw, int32_t& ch) const;

  YuvFormat format_;
  // The "pixel format: ..." line of a picture without colour format, once.
  mutable std::atomic<bool> reported_{false};
};

// rgb24, rgba, rgb48le, rgba64le.
class RgbTextureLoader : public TextureLoader {
 public:
  using TextureLoader::TextureLoader;
  bool CanLoadFrame(const std::shared_ptr<zor::MediaSample>& sample) const override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(const std::shared_ptr<zor::MediaSample>& sample) override;
  bool CanResuseTextureFrame(const std::shared_ptr<TextureFrame>& frame,
                             const std::shared_ptr<zor::MediaSample>& sample) const override;
  bool LoadFrame(const std::shared_ptr<zor::MediaSample>& sample, const std::shared_ptr<TextureFrame>& frame,
                 int index) override;
};

}  // namespace kovrender
