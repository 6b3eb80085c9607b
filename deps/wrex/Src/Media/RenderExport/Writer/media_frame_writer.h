// End of the export pipeline: encodes video (and AAC audio) into one MP4/MOV
// file through the media library's writer, giving video frames consecutive pts
// and keeping each clip's audio aligned with the clip's first video frame.
// A scaled copy, when the video option asks for one, is a second writer fed
// the same frames scaled and the same audio, whose encoded packets it takes
// over from this writer's audio encoder; a frame is scaled on the copy's
// encode thread, beside the main encoder, into a pooled buffer. All changing calls come from one
// queue; the four progress times may be read from any thread. A software video
// encode runs on the writer's own encode thread, one frame in the encoder and
// one waiting, so that audio and the next frame need not wait for it; its error
// comes back from a later append or from FinishWriting.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "asset/media_sample.h"
#include "editor2/writer/media_asset_writer.h"
#include "editor2/writer/media_asset_writer_frame_input.h"
#include "editor2/writer/media_asset_writer_packet_input.h"
#include "encode_option.h"
#include "pts_manager.h"
#include "wrex_error.h"

struct SwsContext;
struct AVBufferPool;

namespace wrex {

class MediaFrameWriter {
 public:
  static constexpr int kErrorNoCodec = -8007;
  static constexpr int kErrorNoMuxer = -8008;
  static constexpr int kErrorCopyHardwareFrame = -8009;
  static constexpr int kErrorFrameSize = -8010;
  static constexpr int kErrorScaledCopy = -8011;

  // The lowest H.264 level (x 10), not below `asked`, whose frame size and
  // macroblock rate hold a width x height picture at fps; the highest level
  // when none does.
  static int H264LevelFor(int width, int height, double fps, int asked);

  // The video option must not be null; the audio option may be.
  MediaFrameWriter(const std::string& url, const std::shared_ptr<VideoEncodeOption>& videoOption,
                   const std::shared_ptr<AudioEncodeOption>& audioOption);
  ~MediaFrameWriter();
  MediaFrameWriter(const MediaFrameWriter&) = delete;
  MediaFrameWriter& operator=(const MediaFrameWriter&) = delete;

  // Once, before any other call but the accessors.
  FErrorPtr StartWriting();
  void ClipStart(int clipIndex);
  // Frame n of the file gets pts n; the sample's media time is only checked.
  FErrorPtr AppendVideoSample(const std::shared_ptr<zor::MediaSample>& sample);
  // Planar float audio placed by its media time (shifted per clip).
  FErrorPtr AppendAudioSample(const std::shared_ptr<zor::MediaSample>& sample);
  FErrorPtr FinishWriting();
  // In place of FinishWriting for an export given up: the file is closed
  // without draining the encoders.
  FErrorPtr AbandonWriting();
  // Any thread, for an export given up: an append waiting for an encoder
  // returns at once (the frame in it is dropped) and later appends fail;
  // AbandonWriting still closes the file.
  void CancelWriting();

  int64_t GetWriteFrameCnt() const;
  double VideoMs() const { return lastVideoMediaMs_.load(); }
  double AudioMs() const { return lastAudioMediaMs_.load(); }
  double VideoDurationMs() const { return ptsManager_->VideoDurationMs(); }
  double AudioDurationMs() const { return ptsManager_->AudioDurationMs(); }
  AVRational GetVideoFramerate() const { return ptsManager_->GetVideoFramerate(); }

 private:
  FErrorPtr InitVideo();
  void InitAudio();
  double RealMs(int64_t pts, AVRational timebase) const;
  FErrorPtr StartScaledCopy();
  // Runs before the frame reaches the encoder, on the encoder's thread: draws its picture.
  using Draw = std::function<FErrorPtr()>;
  // The copy's frame of the sample, its picture not yet drawn, and the draw
  // that scales the sample's picture into it; null when no buffer is left.
  std::shared_ptr<zor::MediaSample> CopyFrameOf(const std::shared_ptr<zor::MediaSample>& sample, Draw& draw);
  FErrorPtr AppendVideoSample(const std::shared_ptr<zor::MediaSample>& sample, const Draw& draw);
  // The encode thread's first error (kept as the write error), or none.
  FErrorPtr EncodeThreadError();
  // Hands the frame to the encode thread; blocks while it holds two.
  FErrorPtr EncodeOnThread(const std::shared_ptr<zor::MediaSample>& sample, const Draw& draw);
  // Waits for the frames handed over; their first error.
  FErrorPtr DrainEncodeThread();

  std::shared_ptr<PtsManager> ptsManager_;
  double firstVideoMediaMs_ = -1;
  std::atomic<double> lastVideoMediaMs_{-1};
  std::atomic<double> lastAudioMediaMs_{-1};
  std::atomic<double> realVideoMediaMs_{-1};
  std::atomic<double> realAudioMediaMs_{-1};
  AVRational audioTimebase_ = {1, 48000};
  // Where the last audio frame written ends, in audioTimebase_; none before the first.
  int64_t nextAudioPts_ = AV_NOPTS_VALUE;
  std::shared_ptr<zor::MediaAssetWriter> writer_;
  std::shared_ptr<zor::MediaAssetWriterFrameInput> videoInput_;
  std::shared_ptr<zor::MediaAssetWriterFrameInput> audioInput_;
  // Of a copy: the audio stream of the file it copies, its encoder's context
  // (set before StartWriting) and the input that writes that encoder's packets.
  std::shared_ptr<AVCodecContext> audioPacketsOf_;
  std::shared_ptr<zor::MediaAssetWriterPacketInput> audioPackets_;
  int videoFormat_ = -1;
  FErrorPtr writeError_;
  FErrorPtr startError_;
  bool softwareEncode_ = false;
  std::string outputUrl_;
  std::shared_ptr<VideoEncodeOption> videoEncodeOption_;
  std::shared_ptr<AudioEncodeOption> audioEncodeOption_;
  double maxVideoIntervalMs_ = 35.0;
  int clipIndex_ = 0;
  double clipAVMediaTimeGapMs_ = -1;
  bool clipStarted_ = false;
  double clipFirstVideoMediaMs_ = -1;
  double clipFirstRealVideoMediaMs_ = -1;
  std::unique_ptr<MediaFrameWriter> copy_;
  SwsContext* scaler_ = nullptr;  // none when the copy is exactly half the size (block means)
  AVBufferPool* copyBuffers_ = nullptr;
  int copyLinesize_[4] = {};
  int copyBufferSize_ = 0;
  // The encoders' contexts and the copy once started; guarded by cancelMutex_.
  std::mutex cancelMutex_;
  bool cancelled_ = false;
  std::vector<const AVCodecContext*> encodeContexts_;
  MediaFrameWriter* cancelCopy_ = nullptr;
  // Last: it stops before what its thread uses goes.
  class EncodeThread;
  std::unique_ptr<EncodeThread> encodeThread_;
};

}  // namespace wrex
