// The unit handed between media stages: a coded packet or a decoded frame with its metadata.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "any.h"
#include "asset/idx_timed.h"
#include "av_toolbox/kov_packet.h"

namespace zor {

extern const std::string kMetaKeyNextVideoPacketTs;
extern const std::string kMetaKeyNextVideoKeyframes;
extern const std::string kMetaKeyUniqueFFmpegDecoderId;
extern const std::string kMetaKeyUniqueFrameReaderId;
extern const std::string kMetaKeyVideoDecoderInfo;
extern const std::string kMetaKeyFrameSourceType;
extern const std::string kMetaKeyDecoderOutputFramePts;
extern const std::string kMetaKeyCurrentVideoKeyframePts;
extern const std::string kMetaKeyAudioSampleOriginalSrcDurationMs;
extern const std::string kMetaKeyAudioSampleOriginalSrcTimeMs;

struct MediaSampleMeta {
  std::string tag;
  int32_t cutsceneClipIndex = -1;
  int32_t repeatKeyB = -1;
  int32_t auxInt1 = 0;
  int32_t auxInt2 = 0;
  double srcTimeMs = -1.0;
  double srcProgressTimeMs = 0.0;
  IdxTimed srcIdxTimed;
  double mediaTimeMs = -1.0;
  double auxReal1 = -1.0;
  double auxReal2 = -1.0;
  double rotation = 0.0;
  // A pixel's width over its height as the picture is shown.
  double pixelAspect = 1.0;
  // Shown mirrored left to right before its rotation.
  bool mirrored = false;
  bool auxFlag = false;
  int32_t repeatKeyC = -1;
  double auxReal3 = -1.0;
  int64_t auxWord1 = 0;
  int64_t auxWord2 = 0;
  int64_t auxWord3 = 0;
  std::map<std::string, any> extras;
  int64_t auxWord4 = 0;
  int32_t keyFrame = 0;
  int32_t hwDecodeErrorHint = 0;
  int64_t auxInt64 = -1;

  // Inserts or replaces the extra value under key.
  void SetExtra(const std::string& key, const any& value) { extras[key] = value; }
  // Whether both metas describe the same source frame (a frame shown again).
  bool IsSameSourceFrame(const MediaSampleMeta& other) const;
};

class MediaSample {
 public:
  explicit MediaSample(const std::shared_ptr<KOVPacket>& packet);
  explicit MediaSample(const std::shared_ptr<AVFrame>& frame);

  const std::shared_ptr<AVFrame>& GetFrame() const { return frame; }
  std::shared_ptr<AVFrame> GetGpuFriendlyFrame();
  // The second frame alone; empty when none was set.
  std::shared_ptr<AVFrame> GetStageFrame();
  void SetGpuFriendlyFrame(const std::shared_ptr<AVFrame>& second);

  std::shared_ptr<KOVPacket> packet;
  std::shared_ptr<AVFrame> frame;
  std::shared_ptr<MediaSampleMeta> meta;

 private:
  std::mutex mutex_;
  std::shared_ptr<AVFrame> gpuFriendlyFrame_;
};

}  // namespace zor
