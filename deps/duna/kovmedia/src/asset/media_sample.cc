/*
 * Builds a sample around a coded packet or a decoded frame, gives it a metadata block of its own,
 * and decides whether two such blocks stem from one source frame. A second frame can be set later
 * and is then preferred over the decoded one. The mutex covers that second frame alone, not the
 * public members.
 */
#include "asset/media_sample.h"

#include <cmath>

namespace zor {

const std::string kMetaKeyNextVideoPacketTs = "NextVideoPacketTs";
const std::string kMetaKeyNextVideoKeyframes = "NextVideoKeyframes";
const std::string kMetaKeyUniqueFFmpegDecoderId = "UniqueFFmpegDecoderId";
const std::string kMetaKeyUniqueFrameReaderId = "UniqueFrameReaderId";
const std::string kMetaKeyVideoDecoderInfo = "VideoDecoderInfo";
const std::string kMetaKeyFrameSourceType = "FrameSourceType";
const std::string kMetaKeyDecoderOutputFramePts = "DecoderOutputFramePts";
const std::string kMetaKeyCurrentVideoKeyframePts = "CurrentVideoKeyframePts";
const std::string kMetaKeyAudioSampleOriginalSrcDurationMs = "AudioSampleOriginalSrcDurationMs";
// The trailing blank is part of the key.
const std::string kMetaKeyAudioSampleOriginalSrcTimeMs = "AudioSampleOriginalSrcTimeMs ";

// An unset key (-1) in cutsceneClipIndex or repeatKeyC never matches, even against another unset
// one; times 40.0 and 40.0004 match, 40.0 and 40.002 do not.
bool MediaSampleMeta::IsSameSourceFrame(const MediaSampleMeta& other) const {
  return repeatKeyC != -1 && cutsceneClipIndex != -1 && cutsceneClipIndex == other.cutsceneClipIndex &&
         repeatKeyB == other.repeatKeyB && repeatKeyC == other.repeatKeyC &&
         std::fabs(srcTimeMs - other.srcTimeMs) < 0.001;
}

MediaSample::MediaSample(const std::shared_ptr<KOVPacket>& in)
    : packet(in), meta(std::make_shared<MediaSampleMeta>()) {}

// A null frame still yields a valid meta, with keyFrame left at 0.
MediaSample::MediaSample(const std::shared_ptr<AVFrame>& in) : meta(std::make_shared<MediaSampleMeta>()) {
  if (in) {
    frame = in;
    meta->keyFrame = in->key_frame;
  }
}

// Returned by value, so the caller's frame outlives a later SetGpuFriendlyFrame.
std::shared_ptr<AVFrame> MediaSample::GetGpuFriendlyFrame() {
  std::lock_guard<std::mutex> lock(mutex_);
  return gpuFriendlyFrame_ ? gpuFriendlyFrame_ : frame;
}

std::shared_ptr<AVFrame> MediaSample::GetStageFrame() {
  std::lock_guard<std::mutex> lock(mutex_);
  return gpuFriendlyFrame_;
}

void MediaSample::SetGpuFriendlyFrame(const std::shared_ptr<AVFrame>& second) {
  std::lock_guard<std::mutex> lock(mutex_);
  gpuFriendlyFrame_ = second;
}

}  // namespace zor
