// The description of one stream of an asset, and the entry of an asset's frame-time list.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zor {

struct FrameTimeEntity {
  int32_t segmentIndex = 0;
  double segmentTimeMs = 0.0;
  double clipTimeMs = 0.0;
};

class MediaAssetTrack {
 public:
  explicit MediaAssetTrack(const AVStream* stream);
  ~MediaAssetTrack();
  MediaAssetTrack(const MediaAssetTrack&) = delete;
  MediaAssetTrack& operator=(const MediaAssetTrack&) = delete;

  int32_t mediaType = AVMEDIA_TYPE_UNKNOWN;
  int32_t streamIndex = -1;
  int32_t width = 0;
  int32_t height = 0;
  AVRational timeBase = {0, 1};
  int64_t duration = 0;
  int32_t codecId = AV_CODEC_ID_NONE;
  AVRational avgFrameRate = {0, 1};
  AVRational rFrameRate = {0, 1};
  std::vector<uint8_t> extradata;
  int32_t format = -1;
  int32_t sampleRate = 0;
  uint64_t channelLayout = 0;
  int32_t bitsPerCodedSample = 0;
  int32_t channels = 0;
  AVCodecParameters* codecpar = nullptr;  // owned copy
  double rotate = 0.0;
  // Shown mirrored left to right, then turned by `rotate` (a display matrix of a flip).
  bool mirrored = false;
  // The container's sample aspect ratio, else the codec's; 0/1 when unknown.
  AVRational sampleAspect = {0, 1};
  int64_t nbFrames = 0;
  bool hasSpherical = false;
  int32_t sphericalProjection = 0;
  bool hasStereo3d = false;
  int32_t stereo3dType = 0;
  std::vector<int64_t> keyframePts;
  int32_t colorRange = 0;
  int32_t colorSpace = 2;
  int32_t colorPrimaries = 2;
  int32_t colorTrc = 2;
  int64_t bitRate = 0;
  int32_t profile = 0;
  int32_t level = 0;
  bool spatialAudio = false;
  double keyframeIntervalMs = -1.0;
  int64_t firstDts = AV_NOPTS_VALUE;
  int64_t startTime = AV_NOPTS_VALUE;
  std::map<std::string, std::string> metadata;
  int32_t refreshCycle = 0;
  bool ptsFromCtts = false;
};

}  // namespace zor
