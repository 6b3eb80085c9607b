// Decoder front end: a settings map turned into a decoder (hardware first,
// with one fall-back to software while opening and while decoding), packets
// in, post-processed frame samples out.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "asset/media_sample.h"
#include "av_toolbox/av_error.h"
#include "av_toolbox/decoder.h"
#include "av_toolbox/scaler.h"
#include "codec/h264_metadata_bsf_filter.h"
#include "codec/hwaccel_context.h"
#include "codec/output_setting_key.h"

namespace zor {

struct VideoDecoderInfo {
  int32_t decoderId = -1;
  bool hwaccel = false;
  bool copyHwaccel = false;
  int32_t codecId = 0;
};

// Packet flag: decode the packet, do not deliver its frame.
constexpr int kPacketFlagDropFrame = 0x20;
// Frame decode-error flag of hardware frames passed on as a hint.
constexpr int kFrameHwDecodeErrorHint = 0x20;

class FFmpegDecoder {
 public:
  FFmpegDecoder();
  ~FFmpegDecoder();
  FFmpegDecoder(const FFmpegDecoder&) = delete;
  FFmpegDecoder& operator=(const FFmpegDecoder&) = delete;

  void SetVideoDecoderInfoObserver(std::function<void(const VideoDecoderInfo&)> observer) {
    videoDecoderInfoObserver_ = std::move(observer);
  }

  std::shared_ptr<Error> Open(const OutputSettings& settings);
  void Reset();

  // Appends at most maxCount samples (0: the default limit); a null packet
  // collects frames of the packets already queued.
  std::shared_ptr<Error> DecodePacket(const std::shared_ptr<AVPacket>& packet,
                                      std::vector<std::shared_ptr<MediaSample>>& out, int maxCount);
  // The next remaining frame, or a null sample once the decoder is empty.
  std::shared_ptr<Error> SendEOF(std::shared_ptr<MediaSample>* out);
  void FlushBuffer();
  bool NeedSendInput() const { return pendingPackets_.empty(); }
  int Format() const;
  void Interrupt() {}

  int32_t DecoderId() const { return decoderId_; }
  bool HardwareInUse() const { return enableVideoHwaccel_; }
  std::shared_ptr<AVCodecContext> GetCodecContext() const { return codecContext_; }
  int OutputWidth() const { return outputWidth_; }
  int OutputHeight() const { return outputHeight_; }

 private:
  std::shared_ptr<Error> DoOpen(const OutputSettings& settings);
  std::shared_ptr<Error> InitCodecContext(const OutputSettings& settings);
  void ProcessVideoOutputSettings(AVCodecID codec, const OutputSettings& settings);
  void ParseSettings(const OutputSettings& settings);
  std::shared_ptr<Error> FallbackSoftDecoder();
  std::shared_ptr<Error> DoDecodePacket(const std::shared_ptr<AVPacket>& packet,
                                        std::vector<std::shared_ptr<MediaSample>>& out, int maxCount,
                                        bool nullPacketCall);
  bool IntraRefreshDropFrame(const AVFrame* frame);
  std::shared_ptr<Error> PostProcessFrame(std::shared_ptr<AVFrame>& frame);
  std::shared_ptr<MediaSample> NewMediaSample(const std::shared_ptr<AVFrame>& frame);
  std::shared_ptr<VideoDecoderInfo> GetVideoDecoderInfo();
  void ReportSystemAACFailure(bool atOpen);
  void Notify(bool hwaccel);

  OutputSettings settings_;
  std::shared_ptr<AVCodecContext> codecContext_;
  std::unique_ptr<Decoder> decoder_;
  std::list<std::shared_ptr<AVPacket>> pendingPackets_;
  bool outputFull_ = false;
  bool enableVideoHwaccel_ = true;
  bool copyVideoHwaccel_ = false;
  bool preferOfficialHwaccel_ = false;
  bool draining_ = false;
  int32_t maxOutFrameCountOnce_ = 2147483647;
  bool autoSwitchToSoftDecoding_ = true;
  bool hwDecodeDetecting_ = false;
  std::string logPrefix_;
  int32_t decoderId_;
  std::vector<std::shared_ptr<AVPacket>> hwDetectingPackets_;
  std::shared_ptr<Error> lastError_;
  std::shared_ptr<HwaccelContext> hwaccelContext_;
  std::function<void(const VideoDecoderInfo&)> videoDecoderInfoObserver_;
  bool hasOutput_ = false;
  std::shared_ptr<VideoDecoderInfo> videoDecoderInfo_;
  std::shared_ptr<Scaler> scaler_;
  bool force10bitToNv12_ = false;
  std::shared_ptr<H264MetadataBsfFilter> spsRewriter_;
  int32_t outputWidth_ = 0;
  int32_t outputHeight_ = 0;
  bool systemAudioDecoder_ = true;
  std::map<int64_t, int32_t> intraRefreshDropPts_;
  bool intraRefresh_ = false;
  int32_t refreshCount_ = 0;
  int64_t lastPts_ = AV_NOPTS_VALUE;
  int64_t prevPts_ = AV_NOPTS_VALUE;
};

}  // namespace zor
