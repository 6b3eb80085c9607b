// Reads the video of one file for the frame exporter: packets of the first
// video track through the decoding stage until a frame comes out; seeks to the
// key frame at or before a time, or to the first frame at or after it; a
// key-frame-only mode.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "asset/media_asset.h"
#include "single_reader_frame_output.h"

namespace wrex {

using DecodeSettingCallback = std::function<void(zor::OutputSettings&)>;

class FrameReaderInternal {
 public:
  using SamplePtr = std::shared_ptr<zor::MediaSample>;
  using ErrorPtr = std::shared_ptr<zor::Error>;

  FrameReaderInternal(const std::string& url, int64_t assetOption);

  // Take effect at Init.
  void SetConfigurationVideoDecodeSettingCallBack(const DecodeSettingCallback& callback);
  void SetFormatCacheDir(const std::string& dir);

  ErrorPtr Init();
  ErrorPtr Seek(double ms, bool accurate);
  ErrorPtr NextVideoFrame(SamplePtr& out);
  // Every frame counts for an intra-refresh stream.
  ErrorPtr NextVideoKeyFrame(SamplePtr& out);
  bool IsIntraRefresh() const;

  // The settings the decoder was opened with; empty before Init.
  zor::OutputSettings DecoderSettings() const;

 private:
  ErrorPtr NextVideoPacket(SamplePtr& packet, bool keyOnly);
  ErrorPtr NextVideoFrameInternal(SamplePtr& out, bool keyOnly);
  void SetMeta(SamplePtr& sample);

  std::shared_ptr<zor::MediaAsset> asset_;
  std::shared_ptr<SingleReaderFrameOutput> output_;
  std::shared_ptr<zor::MediaAssetTrack> videoTrack_;
  std::string url_;
  int64_t assetOption_;
  std::string formatCacheDir_;
  bool init_ = false;
  bool eof_ = false;
  bool keyPacketSeen_ = false;
  std::deque<int64_t> keyframeCodingPts_;
  SamplePtr pendingSample_;
  DecodeSettingCallback decodeSettingCallback_;
};

}  // namespace wrex
