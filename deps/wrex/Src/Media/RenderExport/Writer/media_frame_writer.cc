/*
 * Opens an export: StartWriting turns the options into encoder settings, creates the video and
 * audio inputs, opens the muxer over them and then, if asked, starts a second writer for a scaled
 * copy. A video frame later passes through EncodeOnThread, which either encodes it on the spot or
 * pushes it to EncodeThread, the worker created as the last step of a good start. Two errors steer
 * the calls after that: writeError_ makes appends return early, and startError_ makes the closing
 * calls leave the muxer alone. CancelWriting may come from another thread, so what it touches is
 * published under cancelMutex_.
 */
#include "media_frame_writer.h"

#include <algorithm>
#include <functional>
#include <iomanip>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "DispatchQueue.h"
#include "av_toolbox/encoder.h"
#include "av_toolbox/ffmpeg_setup.h"
#include "codec/input_setting_key.h"
#include "llog.h"
#include "picture_halving.h"
#include "wrex_frame_util.h"

namespace wrex {

namespace {

// The copy's rows start on this many bytes, as a frame's own buffers do.
constexpr int kCopyAlign = 64;

// Compares the last three characters and needs no dot: "a.mov" and "a.MOV" match, "a.Mov" does
// not.
bool EndsWithMov(const std::string& url) {
  return url.size() >= 3 && (url.compare(url.size() - 3, 3, "mov") == 0 || url.compare(url.size() - 3, 3, "MOV") == 0);
}

}  // namespace

// For 1920x1080 the picture is 120x68 = 8160 macroblocks. With 31 asked at 30 fps, levels 31 and
// 32 fail on frame size and 40 holds both 8160 of 8192 and 244800 of 245760 a second, so 40 is
// returned. At 60 fps the rate is 489600, which levels 40 and 41 can't hold, and the result is 42.
int MediaFrameWriter::H264LevelFor(int width, int height, double fps, int asked) {
  // Levels x 10 with their macroblocks a second and a frame (H.264 table A-1).
  static constexpr struct {
    int level;
    int64_t mbPerSecond;
    int64_t mbPerFrame;
  } kLevels[] = {{10, 1485, 99},       {11, 3000, 396},      {12, 6000, 396},      {13, 11880, 396},
                 {20, 11880, 396},     {21, 19800, 792},     {22, 20250, 1620},    {30, 40500, 1620},
                 {31, 108000, 3600},   {32, 216000, 5120},   {40, 245760, 8192},   {41, 245760, 8192},
                 {42, 522240, 8704},   {50, 589824, 22080},  {51, 983040, 36864},  {52, 2073600, 36864},
                 {60, 4177920, 139264}, {61, 8355840, 139264}, {62, 16711680, 139264}};
  // The search for a fit starts at the asked row, so a lower level is never returned even if the
  // picture would fit it.
  const auto first = std::find_if(std::begin(kLevels), std::end(kLevels), [asked](const auto& l) {
    return l.level == asked;
  });
  // A level of no table entry is the caller's own.
  if (first == std::end(kLevels)) return asked;
  // A side that isn't a multiple of 16 still takes a whole macroblock: 1080 lines give 68 rows.
  // Widening before the addition keeps the sums in 64 bits.
  const int64_t across = (int64_t(width) + 15) / 16, down = (int64_t(height) + 15) / 16;
  const int64_t frame = across * down;
  for (auto it = first; it != std::end(kLevels); ++it) {
    // The side limit catches long strips: 4112x16 has just 257 macroblocks, but 257 squared is
    // 66049, above the 65536 of level 40, so from there level 42 with 69632 is the first to hold
    // it.
    const auto& l = *it;
    // Neither side longer than the square root of eight times the frame limit.
    if (frame <= l.mbPerFrame && across * across <= 8 * l.mbPerFrame && down * down <= 8 * l.mbPerFrame &&
        frame * fps <= double(l.mbPerSecond))
      return l.level;
  }
  // Nothing held the picture, so the last row, 62, is given although its limits are exceeded.
  return kLevels[std::size(kLevels) - 1].level;
}

// The frames handed over, drawn (when they come with a draw) and encoded in
// order on a queue of their own: one in the encoder, one waiting. After the
// first error the frames still coming are dropped.
class MediaFrameWriter::EncodeThread {
 public:
  using Encode = std::function<FErrorPtr(const std::shared_ptr<zor::MediaSample>&)>;
  explicit EncodeThread(Encode encode) : encode_(std::move(encode)) {}

  // No error means that the frame was queued, not that it was encoded. A failure of this frame is
  // seen by a later Push, Error or Drain.
  FErrorPtr Push(const std::shared_ptr<zor::MediaSample>& sample, const Draw& draw) {
    const FErrorPtr error = Error();
    if (error != kWrexNoError) return error;
    // Sample and draw are captured by value, so the frame lives until its task has run, whatever
    // the caller does with its own pointers.
    queue_.AddAsyncTask([this, sample, draw] {
      // Asked again here because the frame before this one may have failed after this one was
      // queued.
      if (Error() != kWrexNoError) return;
      FErrorPtr encoded = draw ? draw() : kWrexNoError;
      if (encoded == kWrexNoError) encoded = encode_(sample);
      // The lock is taken after the encode, so a caller asking for the error doesn't wait as long
      // as a frame takes.
      std::lock_guard<std::mutex> lock(mutex_);
      // A later result never replaces the first error.
      if (error_ == kWrexNoError) error_ = encoded;
    });
    return kWrexNoError;
  }
  // The error is read after the wait, so it covers every frame pushed before the call.
  FErrorPtr Drain() {
    queue_.WaitForAllFinished();
    return Error();
  }
  FErrorPtr Error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  Encode encode_;
  std::mutex mutex_;
  FErrorPtr error_ = kWrexNoError;
  // Last: it ends the frame in the encoder and drops the waiting one first.
  brenk::DispatchQueue queue_{2, "writer encode"};
};

// The frame rate is read here, so videoOption must already be set when the object is built. No
// encoder or file is opened until StartWriting.
MediaFrameWriter::MediaFrameWriter(const std::string& url, const std::shared_ptr<VideoEncodeOption>& videoOption,
                                   const std::shared_ptr<AudioEncodeOption>& audioOption)
    : ptsManager_(std::make_shared<PtsManager>(videoOption->fps, true)),
      outputUrl_(url),
      videoEncodeOption_(videoOption),
      audioEncodeOption_(audioOption) {}

MediaFrameWriter::~MediaFrameWriter() {
  // The copy's encode thread scales with the scaler into the pool's buffers.
  copy_.reset();
  // Null when the copy is made by halving or there is no copy; the call accepts that.
  sws_freeContext(scaler_);
  // Buffers still held by frames keep the pool's memory alive until they are given back; uninit
  // just gives up this reference and does nothing for a null pool.
  av_buffer_pool_uninit(&copyBuffers_);
}

FErrorPtr MediaFrameWriter::StartWriting() {
  CHECK(!outputUrl_.empty()) << " outputUrl_ empty";
  CHECK(videoEncodeOption_ != nullptr) << " videoEncodeOption_ null";
  zor::InitFFmpeg();
  const auto start = std::chrono::steady_clock::now();
  const VideoEncodeOption& v = *videoEncodeOption_;
  LOG(1) << " media frame writer: ";
  LOG(1) << std::fixed << "vide encode videoFormat " << v.videoFormat << " width " << v.width << " height " << v.height
         << " bitrate " << v.bitrate << " videoGopSize " << v.videoGopSize << " fps " << v.fps << " isSpherical "
         << int(v.isSpherical) << " is3DLeftRight " << int(v.is3DLeftRight) << "videoType" << v.videoType;
  if (v.x264EncodeOption) {
    const X264EncodeOption& x = *v.x264EncodeOption;
    LOG(1) << " x264Preset " << x.x264Preset << " videoEncoderProfile " << x.videoEncoderProfile
           << " videoEncodeTune " << x.videoEncodeTune << " videoLevel " << x.videoLevel;
  }
  if (audioEncodeOption_) {
    const AudioEncodeOption& a = *audioEncodeOption_;
    LOG(1) << " audioBitrate " << a.audioBitrate << " sampleRate " << a.sampleRate << " nbSample " << a.nbSample
           << " channelLayout " << a.channelLayout;
  }

  // The inputs are made before the writer because they are handed to it with AddInput ahead of its
  // own StartWriting.
  writeError_ = InitVideo();
  if (writeError_ != kWrexNoError) return writeError_;
  if (audioEncodeOption_) InitAudio();

  // Empty strings are left out, and with no entry at all the metadata key isn't set.
  zor::InputSettings settings;
  std::map<std::string, std::string> metadata;
  if (!v.make.empty()) metadata["make"] = v.make;
  if (!v.model.empty()) metadata["model"] = v.model;
  if (!v.comment.empty()) metadata["comment"] = v.comment;
  if (!v.creationTime.empty()) metadata["creation_time"] = v.creationTime;
  if (!metadata.empty()) settings[zor::kMetadata] = metadata;
  const bool fragment = v.videoType == 1;
  settings[zor::kFragmentedMp4] = fragment;
  if (fragment) LOG(1) << " write fragment mp4?";

  // "MOV" names the mov container; a type no muxer knows fails here, not in the media writer.
  const std::string container = v.fileType == "MOV" ? "mov" : v.fileType;
  // A URL ending in mov skips the lookup. On failure writer_ is still null and both errors are
  // set, so appends and the closing calls find nothing to work on.
  if (!EndsWithMov(outputUrl_) && !av_guess_format(container.c_str(), nullptr, nullptr)) {
    LOG(3) << " no muxer for file type " << v.fileType;
    startError_ = NewWrexError(kErrorNoMuxer, " no muxer " + v.fileType, kWrexErrorDomain);
    writeError_ = startError_;
    return startError_;
  }
  writer_ = std::make_shared<zor::MediaAssetWriter>(outputUrl_, container, settings);
  writer_->AddInput(videoInput_);
  if (audioEncodeOption_) {
    CHECK(audioInput_ != nullptr || audioPackets_ != nullptr) << " start live writer without audio when set audio";
    if (audioInput_)
      writer_->AddInput(audioInput_);
    else
      writer_->AddInput(audioPackets_);
  }
  startError_ = NewWrexError(writer_->StartWriting());
  // The copy starts after this writer because StartScaledCopy asks audioInput_ for the context of
  // its encoder.
  if (startError_ == kWrexNoError && v.scaledCopy) startError_ = StartScaledCopy();
  {
    // Publishing under the lock leaves a cancel two outcomes: it comes later and finds the
    // contexts, or it came earlier and left cancelled_ set for the check below.
    std::lock_guard<std::mutex> lock(cancelMutex_);
    // The contexts are raw pointers owned by the inputs' encoders. In a copy fed with packets
    // audioInput_ is null, so it lists its video encoder and not the audio encoder it shares.
    for (const auto& input : {videoInput_, audioInput_}) {
      const auto encoder = input ? input->Encoder() : nullptr;
      if (encoder && encoder->GetCodecContext()) encodeContexts_.push_back(encoder->GetCodecContext().get());
    }
    cancelCopy_ = copy_.get();
    // A cancel that came while the encoders opened reaches them now.
    if (cancelled_) {
      for (const AVCodecContext* ctx : encodeContexts_) zor::Encoder::Abandon(ctx);
      // The copy locks a mutex of its own, and calls go from a writer to its copy but not back, so
      // holding this lock here can't deadlock.
      if (cancelCopy_) cancelCopy_->CancelWriting();
    }
  }
  // Appends after a failed start would reach encoders and a muxer that never opened.
  if (startError_ != kWrexNoError) writeError_ = startError_;
  // Fragments and the ProRes layout follow the order of the muxer's calls: those stay on this queue.
  if (startError_ == kWrexNoError && softwareEncode_ && !fragment && AVCodecID(v.codecId) != AV_CODEC_ID_PRORES) {
    // With encodeThread_ left null, as for hardware encoding, fragments and ProRes, EncodeOnThread
    // encodes on the caller's thread. The thread comes last so that its task finds videoInput_
    // ready.
    try {
      encodeThread_ = std::make_unique<EncodeThread>([this](const std::shared_ptr<zor::MediaSample>& sample) {
        return NewWrexError(videoInput_->AppendSample(sample));
      });
    } catch (const std::system_error& e) {
      // No thread to be had (too many, or no memory for its stack): frames are encoded as they come.
      LOG(2) << " no encode thread (" << e.what() << "), frames are encoded on the caller's thread";
    }
  }
  LOG(1) << " startWritting cost "
         << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
         << "ms";
  return startError_;
}

// Chooses how the picture is made smaller, lays out the copy's buffers, then starts a second
// MediaFrameWriter on a changed copy of the option. What was allocated before a failure stays in
// the members and is released by the destructor.
FErrorPtr MediaFrameWriter::StartScaledCopy() {
  const VideoEncodeOption& v = *videoEncodeOption_;
  const ScaledCopyOption& c = *v.scaledCopy;
  // Hardware frames would need a copy to memory first; none of the callers sends them.
  if (c.url.empty() || c.width <= 0 || c.height <= 0 || v.videoFormat == AV_PIX_FMT_VIDEOTOOLBOX) {
    LOG(3) << " scaled copy not possible: url " << c.url << " size " << c.width << "x" << c.height << " format "
           << v.videoFormat;
    return NewWrexError(kErrorScaledCopy, "scaled copy not possible", kWrexErrorDomain);
  }
  // At exactly half the size the copy takes the means of 2x2 blocks: a quarter of the scaler's cost.
  if (!CanHalvePicture(v.videoFormat, v.width, v.height, c.width, c.height)) {
    scaler_ = sws_getContext(v.width, v.height, AVPixelFormat(v.videoFormat), c.width, c.height,
                             AVPixelFormat(v.videoFormat), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) return NewWrexError(kErrorScaledCopy, "no scaler for the copy", kWrexErrorDomain);
  }
  uint8_t* planes[4];
  // With a null source this just computes the layout: the line sizes are kept and the plane
  // pointers discarded. For 1000x500 in yuv420p the rows become 1024, 512 and 512 bytes, and the
  // size is 512000 + 2 * 128000 = 768000. CopyFrameOf must use these same line sizes.
  copyBufferSize_ = av_image_fill_arrays(planes, copyLinesize_, nullptr, AVPixelFormat(v.videoFormat), c.width,
                                         c.height, kCopyAlign);
  // The size is tested first, since a negative error code cast to size_t would ask for a huge
  // pool.
  if (copyBufferSize_ <= 0 || !(copyBuffers_ = av_buffer_pool_init(size_t(copyBufferSize_), av_buffer_alloc)))
    return NewWrexError(kErrorScaledCopy, "no buffers for the copy", kWrexErrorDomain);
  auto option = std::make_shared<VideoEncodeOption>(v);
  option->width = c.width;
  option->height = c.height;
  option->bitrate = c.bitrate;
  // Without this the copy's StartWriting would start a copy of its own, and so on without end.
  option->scaledCopy.reset();
  // Copying the option copied just the pointer to the x264 settings. They are cloned before a
  // change, or the main writer's settings would change too.
  if ((!c.x264Preset.empty() || !c.x264Params.empty()) && option->x264EncodeOption) {
    option->x264EncodeOption = std::make_shared<X264EncodeOption>(*option->x264EncodeOption);
    if (!c.x264Preset.empty()) option->x264EncodeOption->x264Preset = c.x264Preset;
    if (!c.x264Params.empty()) option->x264EncodeOption->x264Params = c.x264Params;
  }
  LOG(1) << " scaled copy " << c.url << " " << c.width << "x" << c.height << " bitrate " << c.bitrate
         << (c.x264Preset.empty() ? "" : " x264 preset " + c.x264Preset)
         << (c.x264Params.empty() ? "" : " x264 params " + c.x264Params);
  copy_ = std::make_unique<MediaFrameWriter>(c.url, option, audioEncodeOption_);
  // The same audio, encoded once.
  if (audioInput_ && audioInput_->Encoder()) copy_->audioPacketsOf_ = audioInput_->Encoder()->GetCodecContext();
  // audioPacketsOf_ has to be set by now: InitAudio, run from this call, creates the packet input
  // when it is there and a second AAC encoder when it isn't.
  FErrorPtr started = copy_->StartWriting();
  // Packets are passed on once the copy has started, so none reaches it earlier. audioPackets_
  // exists only if audioInput_ gave a context, so audioInput_ isn't null here.
  if (started == kWrexNoError && copy_->audioPackets_) audioInput_->CopyPacketsTo(copy_->audioPackets_);
  return started;
}

FErrorPtr MediaFrameWriter::InitVideo() {
  const VideoEncodeOption& v = *videoEncodeOption_;
  videoFormat_ = v.videoFormat;
  AVCodecID codec = AVCodecID(v.codecId);
  int gop = v.videoGopSize;
  // A negative GOP size means one second of frames, rounded: 29.97 fps gives 30.
  const int oneSecond = int(v.fps + 0.5);
  if (v.fileType == "mp4" || v.fileType == "mov" || v.fileType == "MOV") {
    if (gop < 0) gop = oneSecond;
  } else if (v.fileType == "mjpeg") {
    // Here the file type also serves as the encoder's name and replaces the codec the caller asked
    // for.
    const AVCodec* encoder = avcodec_find_encoder_by_name(v.fileType.c_str());
    if (!encoder) {
      LOG(3) << " no codec " << v.fileType;
      return NewWrexError(kErrorNoCodec, " no codec " + v.fileType, kWrexErrorDomain);
    }
    codec = encoder->id;
    gop = 0;
  } else {
    // Other types go on with the caller's codec; StartWriting still refuses them if no muxer has
    // that name.
    if (gop < 0) gop = oneSecond;
    LOG(3) << " error videoEncodeOption_->fileType " << v.fileType << " app set codec id " << codec
           << " videoGopSize " << gop;
  }

  zor::InputSettings s;
  s[zor::kCodecID] = codec;
  s[zor::kVideoWidth] = v.width;
  s[zor::kVideoHeight] = v.height;
  s[zor::kVideoBitrate] = v.bitrate;
  s[zor::kVideoGopSize] = gop;
  s[zor::kVideoThreads] = 0;
  s[zor::kTimebase] = ptsManager_->GetVideoTimebase();
  s[zor::kOutStreamTimebase] = ptsManager_->GetVideoTimebase();
  s[zor::kVideoPixelFormat] = AVPixelFormat(v.videoFormat);
  s[zor::kVideoFramerate] = ptsManager_->GetVideoFramerate();
  s[zor::kVideoToolboxRealtime] = true;
  // Having x264 settings is what selects software encoding. softwareEncode_ then allows the encode
  // thread and makes AppendVideoSample copy hardware frames to memory.
  if (const auto& x = v.x264EncodeOption) {
    s[zor::kVideoPreset] = x->x264Preset;
    if (v.codecId == AV_CODEC_ID_H264) s[zor::kVideoProfile] = x->videoEncoderProfile;
    s[zor::kVideoTune] = x->videoEncodeTune;
    // The asked level is the least: a larger picture or rate says the level it needs, as players read it.
    s[zor::kVideoLevel] = codec == AV_CODEC_ID_H264 && x->videoLevel > 0
                              ? H264LevelFor(v.width, v.height, v.fps, x->videoLevel)
                              : x->videoLevel;
    if (!x->x264Params.empty()) s[zor::kVideoX264Params] = x->x264Params;
    s[zor::kEnableVideoHwaccel] = codec == AV_CODEC_ID_MJPEG;
    softwareEncode_ = true;
  } else {
    s[zor::kEnableVideoHwaccel] = true;
  }
  // Spherical wins when both flags are set.
  if (v.isSpherical) {
    s[zor::kSphericalProjection] = std::string("equirectangular");
    s[zor::kStereoType] = std::string("mono");
  } else if (v.is3DLeftRight) {
    LOG(1) << " set 3d left right metadata ";
    s[zor::kSphericalProjection] = std::string("tiled equirectangular");
    s[zor::kStereoType] = std::string("left-right");
  }
  // Has to follow the x264 block: it replaces the profile and the computed level set there.
  if (v.albumCompatible) {
    if (v.x264EncodeOption) {
      s[zor::kVideoProfile] = std::string("high");
      s[zor::kVideoLevel] = 50;
    } else {
      s[zor::kForceVideotoolbox4KAlbumCompatible] = true;
    }
  }
  // Range and space are passed on together or not at all. Any space that isn't BT.709 is written
  // as BT.601.
  if (v.colorRange && v.colorSpace) {
    s[zor::kVideoColorSpace] = std::string(IsBt709(*v.colorSpace) ? "bt.709" : "bt.601");
    s[zor::kVideoColorRange] = *v.colorRange;
  } else {
    LOG(3) << " not color space set? ";
  }
  if (codec == AV_CODEC_ID_PRORES) s[zor::kPreferAppleProres] = true;

  videoInput_ = std::make_shared<zor::MediaAssetWriterFrameInput>(s);
  // About 35 ms at 30 fps. A longer step between frames is logged by AppendVideoSample and not
  // refused.
  maxVideoIntervalMs_ = 1000 / v.fps + 2;
  return kWrexNoError;
}

void MediaFrameWriter::InitAudio() {
  CHECK(ptsManager_ != nullptr) << " init audio but pts manager null";
  const AudioEncodeOption& a = *audioEncodeOption_;
  // One tick is one sample, so audio pts count samples: 1024 ticks at 48000 Hz are 21.33 ms.
  audioTimebase_ = {1, a.sampleRate};
  ptsManager_->InitAudio(a.nbSample, a.sampleRate, audioTimebase_);
  CHECK(a.channelLayout == 1 || a.channelLayout == 2) << " error audio channel layout " << a.channelLayout;
  zor::InputSettings s;
  s[zor::kCodecID] = AV_CODEC_ID_AAC;
  s[zor::kAudioSampleFormat] = AV_SAMPLE_FMT_FLTP;
  s[zor::kAudioSampleRate] = a.sampleRate;
  s[zor::kAudioBitrate] = a.audioBitrate;
  s[zor::kTimebase] = audioTimebase_;
  s[zor::kPreferSystemAudioEncoder] = false;
  s[zor::kAudioChannelLayout] = uint64_t(a.channelLayout == 2 ? AV_CH_LAYOUT_STEREO : AV_CH_LAYOUT_MONO);
  if (!a.language.empty()) s[zor::kMetadata] = std::map<std::string, std::string>{{"language", a.language}};
  // A copy with a shared encoder needs none of the settings above, just the context and the time
  // base.
  if (audioPacketsOf_)
    audioPackets_ = std::make_shared<zor::MediaAssetWriterPacketInput>(audioPacketsOf_, audioTimebase_);
  else
    audioInput_ = std::make_shared<zor::MediaAssetWriterFrameInput>(s);
}

// Before the encoders are open there is nothing to abandon, and setting the flag is enough:
// StartWriting acts on it. Repeated calls do nothing.
void MediaFrameWriter::CancelWriting() {
  std::lock_guard<std::mutex> lock(cancelMutex_);
  if (cancelled_) return;
  cancelled_ = true;
  for (const AVCodecContext* ctx : encodeContexts_) zor::Encoder::Abandon(ctx);
  if (cancelCopy_) cancelCopy_->CancelWriting();
}

// Moves the thread's error into writeError_, where it stays, so each later append fails with it. A
// write error already there is kept.
FErrorPtr MediaFrameWriter::EncodeThreadError() {
  if (writeError_ == kWrexNoError && encodeThread_) writeError_ = encodeThread_->Error();
  return writeError_;
}

// Without the thread the result is that of this frame; with it, the result is an error left by an
// earlier one.
FErrorPtr MediaFrameWriter::EncodeOnThread(const std::shared_ptr<zor::MediaSample>& sample, const Draw& draw) {
  if (!encodeThread_) {
    const FErrorPtr drawn = draw ? draw() : kWrexNoError;
    return drawn != kWrexNoError ? drawn : NewWrexError(videoInput_->AppendSample(sample));
  }
  // The thread's own reference: the caller may go on with its frame.
  std::shared_ptr<AVFrame> frame(av_frame_clone(sample->frame.get()), [](AVFrame* f) { av_frame_free(&f); });
  if (!frame) return NewWrexError(AVERROR(ENOMEM), "no reference to the frame for the encoder", kWrexErrorDomain);
  // The clone has its own pts and fields but shares the pixels of a reference-counted frame, so
  // the caller must not draw into that picture again while it waits here.
  auto own = std::make_shared<zor::MediaSample>(frame);
  *own->meta = *sample->meta;
  return encodeThread_->Push(own, draw);
}

// Without a thread there is nothing to wait for, and the appends have already returned their
// errors.
FErrorPtr MediaFrameWriter::DrainEncodeThread() { return encodeThread_ ? encodeThread_->Drain() : kWrexNoError; }

int64_t MediaFrameWriter::GetWriteFrameCnt() const {
  CHECK(ptsManager_ != nullptr) << " GetWriteFrameCnt but pts manager null";
  return ptsManager_->GetVideoFrameCnt();
}

}  // namespace wrex
