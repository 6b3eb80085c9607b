// The frame source of a video: decoded sample groups go into a video texture
// queue and come out one presented texture group at a time.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "asset/video_sample_group.h"
#include "gl_video_texture.h"
#include "source.h"

namespace kovrender {

class SequenceSource;

// Told after each update when the source has no callback.
class FrameGroupListener {
 public:
  virtual ~FrameGroupListener() = default;
  virtual void OnFrameGroupUpdated(SequenceSource* source, const std::shared_ptr<zor::VideoSampleGroup>& previous,
                                   const std::shared_ptr<zor::VideoSampleGroup>& current) = 0;
};

class SequenceSource : public Source {
 public:
  using OnUpdateCallback = std::function<void(SequenceSource*, const std::shared_ptr<zor::VideoSampleGroup>&,
                                              const std::shared_ptr<zor::VideoSampleGroup>&)>;

  // The flag has no effect; the queue holds 3 frames.
  explicit SequenceSource(bool);

  bool Init() override;
  void Destroy() override;
  bool PrepareAndCheckUpdate(int* out) override;
  void Update() override;
  std::shared_ptr<MediaTextureGroup> GetPresentingFrameGroup() override { return presentingFrameGroup_; }
  void SetExtraFlag(bool flag) override { videoTexture_->SetSourceFlag(flag); }

  void SetVideoQueueMode(GLVideoTexture::QueueMode mode);
  void SetEnableStageFrame(bool enable);
  void PutSample(const std::shared_ptr<zor::VideoSampleGroup>& group);
  void InvokeSourceOnUpdateCallback(const std::shared_ptr<zor::VideoSampleGroup>& previous,
                                    const std::shared_ptr<zor::VideoSampleGroup>& current);

  // Set by the owner; the callback takes precedence.
  std::weak_ptr<FrameGroupListener> listener_;
  OnUpdateCallback onUpdateCallback_;

 private:
  std::mutex mutex_;  // not locked by the source itself
  GLVideoTexture::QueueMode queueMode_ = GLVideoTexture::MAILBOX;
  std::shared_ptr<GLVideoTexture> videoTexture_;
  std::shared_ptr<MediaTextureGroup> presentingFrameGroup_;
};

}  // namespace kovrender
