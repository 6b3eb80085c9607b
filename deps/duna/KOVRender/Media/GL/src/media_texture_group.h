// Pairs the samples of one sample group with their media textures: a main
// bundle and, during a transition, a cutscene bundle.
#pragma once

#include <memory>
#include <vector>

#include "asset/video_sample_group.h"
#include "frame_texture_data.h"

namespace kovrender {

class MediaTextureGroup {
 public:
  explicit MediaTextureGroup(const std::shared_ptr<zor::VideoSampleGroup>& sampleGroup);
  MediaTextureGroup(const std::shared_ptr<zor::VideoSampleGroup>& sampleGroup,
                    const std::vector<std::shared_ptr<MediaTexture>>& textures);

  // Once: the main samples' textures first, then the cutscene samples'.
  void SetTextures(const std::vector<std::shared_ptr<MediaTexture>>& textures);

  const std::shared_ptr<zor::VideoSampleGroup>& GetSampleGroup() const { return sampleGroup_; }
  const std::vector<std::shared_ptr<FrameTextureData>>& GetFrameTextures() const { return frameTextures_; }
  const std::shared_ptr<FrameTextureData>& GetFrameTexture(int index) const;
  std::vector<std::shared_ptr<MediaTexture>> GetMediaTextures() const;

  zor::IdxTimed GetSrcIdxTimed() const;
  double GetMediaTimeMs() const;
  // Of the first cutscene sample; 0 with a warning without one.
  double GetTransMediaTimeMs() const;

 private:
  const zor::MediaSample& firstMain() const;

  std::vector<std::shared_ptr<FrameTextureData>> frameTextures_;
  std::shared_ptr<zor::VideoSampleGroup> sampleGroup_;
};

}  // namespace kovrender
