// Decoded samples of one recording for the export: video of its first video
// track and, unless video only, audio of its first audio track, stamped with
// their source times. Seeks are to the key frame before a time, or accurate
// (to the first frame at or after it). In asynchronous mode the same work runs
// on a decode thread up to three samples ahead of the caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "brenkbase/AutoQueue.h"
#include "codec/ffmpeg_decoder.h"
#include "media_frame_output.h"
#include "media_packet_reader.h"
#include "wrex_error.h"

namespace wrex {

class MediaFrameReaderInternal {
 public:
  using SettingsCallback = std::function<void(zor::OutputSettings&)>;
  using DecoderListener = std::function<void(const zor::VideoDecoderInfo&)>;

  // One item of the decode thread: a result and a sample (null at the end or on failure).
  struct Data {
    std::shared_ptr<FError> result;
    std::shared_ptr<zor::MediaSample> sample;
  };

  static constexpr double kDefaultFrameDurationMs = 35.0;
  static constexpr int kAsyncQueueSize = 3;
  static constexpr int kTrackWaitMs = 20000;
  static constexpr size_t kPacketCacheWarnSize = 100;

  MediaFrameReaderInternal(const std::string& url, int64_t option);
  ~MediaFrameReaderInternal();
  MediaFrameReaderInternal(const MediaFrameReaderInternal&) = delete;
  MediaFrameReaderInternal& operator=(const MediaFrameReaderInternal&) = delete;

  // Asynchronous: nothing opens until the decode thread runs.
  std::shared_ptr<FError> Init(bool videoOnly, bool async, bool hwDecode);
  std::shared_ptr<FError> Seek(double ms, bool accurate);
  // Seeks to the time cut down to whole frame durations.
  std::shared_ptr<FError> SeekToAdjustTime(double ms, bool accurate);
  // One sample; success without one at the end of the file. The stream argument is not used.
  std::shared_ptr<FError> NextSample(std::shared_ptr<zor::MediaSample>& sample, int stream);
  // Asynchronous: waits up to 20 s for the decode thread to open the file.
  std::shared_ptr<zor::MediaAssetTrack> GetVideoTrack() const;
  std::shared_ptr<zor::MediaAssetTrack> GetAudioTrack() const;
  void SetConfigurationVideoDecodeSettingCallBack(SettingsCallback callback) { settingsCallback_ = std::move(callback); }
  void SetVideoDecoderListener(DecoderListener listener) { listener_ = std::move(listener); }
  void SetTimeRange(double, double) {}
  void StartAsync();
  // Any thread: the blocked read or open in progress returns.
  void Interrupt();
  // Waits until the tracks are known (or the open failed), at most ms.
  void WaitAsyncDecode(int ms) const;

  double FrameDurationMs() const { return frameDurationMs_; }

 private:
  struct DecoderInfo {
    std::shared_ptr<MediaFrameOutput> output;
    bool started = false;
  };

  std::shared_ptr<FError> InitInternal(bool videoOnly, bool hwDecode);
  std::shared_ptr<FError> SeekInternal(double ms, bool accurate);
  std::shared_ptr<FError> NextPacket(std::shared_ptr<zor::MediaSample>& packet, int wantedStream, double timeMs);
  std::shared_ptr<FError> Decode(const std::shared_ptr<zor::MediaSample>& packet,
                                 std::shared_ptr<zor::MediaSample>& out);
  std::shared_ptr<FError> SendEOF(int stream, std::shared_ptr<zor::MediaSample>& out);
  std::shared_ptr<FError> DrainPacketCache(std::list<std::shared_ptr<zor::MediaSample>>& cache,
                                           std::shared_ptr<zor::MediaSample>& out);
  void SetMeta(const std::shared_ptr<zor::MediaSample>& sample, bool video);
  std::shared_ptr<FError> NextSampleInternal(std::shared_ptr<zor::MediaSample>& out, int wantedStream);
  bool IsReaderEOF() const { return packetReader_->IsEOF(); }
  std::shared_ptr<Data> Produce(bool videoOnly, bool hwDecode, bool* end);
  void MarkTracksReady(bool clearTracks);
  std::shared_ptr<zor::MediaAssetTrack> ReadyTrack(const std::shared_ptr<zor::MediaAssetTrack>& track) const;
  const char* StreamKind(int stream) const { return stream == videoStreamIndex_ ? " video " : " audio"; }

  const std::string url_;
  const int64_t option_;
  std::shared_ptr<MediaPacketReader> packetReader_;
  std::shared_ptr<zor::MediaAssetTrack> videoTrack_;
  std::shared_ptr<zor::MediaAssetTrack> audioTrack_;
  std::map<int, std::shared_ptr<DecoderInfo>> decoders_;
  std::shared_ptr<MediaFrameOutput> videoOutput_;
  std::shared_ptr<MediaFrameOutput> audioOutput_;
  int videoStreamIndex_ = -1;
  int audioStreamIndex_ = -1;
  std::list<std::shared_ptr<zor::MediaSample>> audioPacketCache_;
  std::list<std::shared_ptr<zor::MediaSample>> videoPacketCache_;
  // The last audio packet before the seek time: decoded before the first one kept, its sound dropped.
  std::shared_ptr<zor::MediaSample> audioPreroll_;
  std::deque<int64_t> keyframeCodingPts_;
  std::shared_ptr<zor::MediaSample> pendingSample_;
  std::atomic<double> seekTimeMs_{-1.0};
  double lastVideoSrcTimeMs_ = -1.0;
  std::atomic<double> frameDurationMs_{kDefaultFrameDurationMs};  // read by the caller's thread
  double maxFrameGapMs_ = kDefaultFrameDurationMs;
  std::atomic<bool> init_{false};
  std::atomic<bool> interrupt_{false};
  std::mutex interruptMutex_;  // guards packetReader_ against Interrupt
  SettingsCallback settingsCallback_;
  DecoderListener listener_;

  // Asynchronous mode.
  std::shared_ptr<brenk::AutoQueue<std::shared_ptr<Data>>> asyncQueue_;
  std::mutex pendingSeekMutex_;  // the seek target and its accuracy change together
  double pendingSeekMs_ = -1.0;
  bool pendingSeekAccurate_ = false;
  mutable std::mutex tracksMutex_;
  mutable std::condition_variable tracksCond_;
  bool tracksReady_ = false;
};

}  // namespace wrex
