/*
 * Passes sample groups into a video texture queue and presents what comes out. PutSample fills the
 * queue, PrepareAndCheckUpdate tells whether an update is due, and Update swaps the presented
 * group and reports the old and new sample groups. Init needs the application context to be set.
 */
#include "sequence_source.h"

namespace kovrender {

SequenceSource::SequenceSource(bool) : videoTexture_(std::make_shared<GLVideoTexture>(false, 3)) {}

bool SequenceSource::Init() {
  // Applies the mode stored by SetVideoQueueMode, or the default if none was set.
  videoTexture_->SetQueueMode(queueMode_);
  return videoTexture_->Init(appContext_);
}

void SequenceSource::Destroy() {
  presentingFrameGroup_.reset();
  videoTexture_->AbortQueue();
  videoTexture_->Deinit();
}

void SequenceSource::SetVideoQueueMode(GLVideoTexture::QueueMode mode) {
  queueMode_ = mode;
  videoTexture_->SetQueueMode(mode);
}

void SequenceSource::SetEnableStageFrame(bool enable) { videoTexture_->SetEnableStageFrame(enable); }

void SequenceSource::PutSample(const std::shared_ptr<zor::VideoSampleGroup>& group) {
  videoTexture_->QueueFrame(group);
}

bool SequenceSource::PrepareAndCheckUpdate(int* out) { return videoTexture_->PrepareAndCheckUpdate(out); }

void SequenceSource::Update() {
  std::shared_ptr<zor::VideoSampleGroup> previous;
  if (presentingFrameGroup_) {
    // Holds on to the old samples for the notification, while the texture group itself is released
    // before the queue's Update.
    previous = presentingFrameGroup_->GetSampleGroup();
    presentingFrameGroup_.reset();
  }
  // Nothing loaded: no group, where the queue's Update would stop the process.
  if (videoTexture_->HasLoadedFront()) presentingFrameGroup_ = videoTexture_->Update();
  InvokeSourceOnUpdateCallback(previous, presentingFrameGroup_ ? presentingFrameGroup_->GetSampleGroup() : nullptr);
}

void SequenceSource::InvokeSourceOnUpdateCallback(const std::shared_ptr<zor::VideoSampleGroup>& previous,
                                                  const std::shared_ptr<zor::VideoSampleGroup>& current) {
  if (onUpdateCallback_) {
    onUpdateCallback_(this, previous, current);
    return;
  }
  // The locked pointer keeps the listener alive through the call; an expired one is skipped.
  if (std::shared_ptr<FrameGroupListener> listener = listener_.lock()) {
    listener->OnFrameGroupUpdated(this, previous, current);
  }
}

}  // namespace kovrender
