// Appending video and audio, the per-clip audio shift, and finishing.
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <iomanip>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "codec/fps_logger.h"
#include "compare.h"
#include "llog.h"
#include "media_frame_writer.h"
#include "picture_halving.h"
#include "sample_time.h"
#include "wrex_frame_util.h"

namespace wrex {

namespace {

// The name is null for a format FFmpeg doesn't know, and a null string must not reach the log
// stream.
const char* FormatName(int format) {
  const char* name = av_get_pix_fmt_name(AVPixelFormat(format));
  return name ? name : "null";
}

// One audio frame of 1024 samples at 48 kHz.
constexpr double kAudioStepMs = 21.3333;
// Ticks of the audio time base (samples at 48 kHz) within which a frame joins the one before it.
constexpr int64_t kAudioJoinTicks = 2;

}  // namespace

// The members with "real" in their names hold such times, taken from pts in the output file; the
// others hold the samples' media times.
double MediaFrameWriter::RealMs(int64_t pts, AVRational timebase) const { return PtsToMs(pts, timebase); }

// Returns at once with a frame whose pixels are still undefined; they are filled when the draw
// runs, just before encoding. copy_ must exist. On an early return the shared pointers release
// what was taken so far.
std::shared_ptr<zor::MediaSample> MediaFrameWriter::CopyFrameOf(const std::shared_ptr<zor::MediaSample>& sample,
                                                                Draw& draw) {
  const VideoEncodeOption& c = *copy_->videoEncodeOption_;
  std::shared_ptr<AVFrame> out(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  if (!out || av_frame_copy_props(out.get(), sample->frame.get()) < 0) return nullptr;
  out->format = sample->frame->format;
  out->width = c.width;
  out->height = c.height;
  // The buffer goes back to the pool when the last reference to it is dropped, so a few buffers
  // serve the whole export.
  if (!(out->buf[0] = av_buffer_pool_get(copyBuffers_))) return nullptr;
  av_image_fill_pointers(out->data, AVPixelFormat(out->format), c.height, out->buf[0]->data, copyLinesize_);
  std::copy(std::begin(copyLinesize_), std::end(copyLinesize_), out->linesize);
  out->extended_data = out->data;
  // The draw's own reference: the caller may go on with its frame.
  std::shared_ptr<AVFrame> in(av_frame_clone(sample->frame.get()), [](AVFrame* f) { av_frame_free(&f); });
  if (!in) return nullptr;
  // The planes stay while the frame handed to the encoder holds the buffer.
  std::array<uint8_t*, 4> planes;
  // Copied because out may be gone when the draw runs: EncodeOnThread passes on a clone, which
  // holds the buffer but has pointer arrays of its own.
  std::array<int, 4> linesizes;
  std::copy(out->data, out->data + 4, planes.begin());
  std::copy(out->linesize, out->linesize + 4, linesizes.begin());
  if (!scaler_) {
    draw = [in, planes, linesizes, width = c.width, height = c.height]() -> FErrorPtr {
      HalvePicture(in->format, in->data, in->linesize, planes.data(), linesizes.data(), width, height);
      return kWrexNoError;
    };
  } else {
    // The draws share one scaler, which can't serve two calls at a time. That holds because the
    // copy runs its draws one after another, on its encode thread or on the caller's.
    draw = [scaler = scaler_, in, planes, linesizes, height = c.height]() mutable -> FErrorPtr {
      // The scaler returns the number of rows written; anything but the full height is a failure.
      if (sws_scale(scaler, in->data, in->linesize, 0, in->height, planes.data(), linesizes.data()) != height)
        return NewWrexError(kErrorScaledCopy, "scaling a frame for the copy failed", kWrexErrorDomain);
      return kWrexNoError;
    };
  }
  auto scaled = std::make_shared<zor::MediaSample>(out);
  *scaled->meta = *sample->meta;
  return scaled;
}

// Clears the clip's anchors, which the next video frame and audio sample set again.
// firstVideoMediaMs_ is left alone, as it is the zero point of the whole file.
void MediaFrameWriter::ClipStart(int clipIndex) {
  if (copy_) copy_->ClipStart(clipIndex);
  clipIndex_ = clipIndex;
  clipStarted_ = true;
  clipFirstVideoMediaMs_ = -1;
  clipFirstRealVideoMediaMs_ = -1;
  clipAVMediaTimeGapMs_ = 0;
  LOG(1) << " media frame writer: clip start idx " << clipIndex;
  if (clipIndex > 0) {
    LOG(1) << std::fixed << " prev clip " << clipIndex - 1 << " realVideoMediaMs_ " << realVideoMediaMs_.load()
           << " realAudioMediaMs_ " << realAudioMediaMs_.load() << " real interval "
           << realVideoMediaMs_.load() - realAudioMediaMs_.load() << " clipAVMediaTimeGapMs_ " << clipAVMediaTimeGapMs_;
  }
}

// An empty draw means that the frame already holds its picture.
FErrorPtr MediaFrameWriter::AppendVideoSample(const std::shared_ptr<zor::MediaSample>& sample) {
  return AppendVideoSample(sample, nullptr);
}

// Numbers the frame, records its times for the audio to align with, and hands it to the encoder
// and then to the copy. The media time never changes the pts, and odd steps in it are logged while
// the frame is still written.
FErrorPtr MediaFrameWriter::AppendVideoSample(const std::shared_ptr<zor::MediaSample>& sample, const Draw& draw) {
  if (EncodeThreadError() != kWrexNoError) return writeError_;
  AVFrame* frame = sample->frame.get();
  CHECK(frame->format == videoFormat_) << "format mismatch (" << FormatName(videoFormat_)
                                       << " != " << FormatName(frame->format) << ")";
  // The encoder reads the frame at the output size.
  if (frame->width != videoEncodeOption_->width || frame->height != videoEncodeOption_->height) {
    LOG(3) << " error video frame size " << frame->width << "x" << frame->height << " != "
           << videoEncodeOption_->width << "x" << videoEncodeOption_->height;
    writeError_ = NewWrexError(kErrorFrameSize, "video frame size mismatch", kWrexErrorDomain);
    return writeError_;
  }
  std::shared_ptr<zor::MediaSample> scaled;
  Draw copyDraw;
  // Done before a pts is taken, so a failure here uses up no frame number.
  if (copy_ && !(scaled = CopyFrameOf(sample, copyDraw))) {
    writeError_ = NewWrexError(kErrorScaledCopy, "no frame for the copy", kWrexErrorDomain);
    return writeError_;
  }
  const double m = GetMediaTime(sample);
  // Frames at media times 0, 33 and 100 ms still get consecutive pts. The video in the file can
  // therefore drift from media time, which is why AppendAudioSample shifts the audio for each
  // clip.
  const int64_t pts = ptsManager_->NextVideoPts();
  frame->pts = pts;

  double interval;
  if (less(m, 0)) {
    LOG(3) << std::fixed << " error write video ms " << m;
    interval = -1;
  } else if (greateEqual(lastVideoMediaMs_.load(), 0)) {
    interval = m - lastVideoMediaMs_.load();
    if (!greate(interval, 0))
      LOG(3) << std::fixed << " error video writer interval too less " << interval;
    else if (greate(interval, maxVideoIntervalMs_))
      LOG(2) << std::fixed << " error video writer interval too much " << interval;
  } else {
    // The first frame with a valid time sets the zero point from which all audio is placed.
    firstVideoMediaMs_ = m;
    interval = 0;
  }
  realVideoMediaMs_ = RealMs(pts, ptsManager_->GetVideoTimebase());
  // A step backwards keeps the later time: after 100 ms a frame at 66 gives -34 and the last time
  // stays 100.
  if (interval >= 0) lastVideoMediaMs_ = m;
  // The clip's first frame is noted in both clocks, media and file. Clip 0 needs no pair, since
  // its audio is placed straight from firstVideoMediaMs_.
  if (clipIndex_ > 0) {
    if (clipFirstVideoMediaMs_ < 0) clipFirstVideoMediaMs_ = m;
    if (clipFirstRealVideoMediaMs_ < 0) clipFirstRealVideoMediaMs_ = realVideoMediaMs_.load();
  }
  zor::FPSLogger::Inc("media frame writer", 5.0);

  std::shared_ptr<zor::MediaSample> toEncode = sample;
  // A software encoder can't read a VideoToolbox surface, so the picture is first brought into
  // memory.
  if (softwareEncode_ && frame->format == AV_PIX_FMT_VIDEOTOOLBOX) {
    std::shared_ptr<AVFrame> copy = CVPixelBufferToAVFrame(sample->frame);
    if (!copy) {
      LOG(3) << " copy hardware frame failed";
      writeError_ = NewWrexError(kErrorCopyHardwareFrame, "copy hardware frame failed", kWrexErrorDomain);
      return writeError_;
    }
    av_frame_copy_props(copy.get(), frame);
    copy->pts = pts;
    toEncode = std::make_shared<zor::MediaSample>(copy);
    *toEncode->meta = *sample->meta;
  }
  writeError_ = EncodeOnThread(toEncode, draw);
  // The copy gets its frame after this writer has accepted the original, and an error of the copy
  // ends both.
  if (writeError_ == kWrexNoError && scaled) writeError_ = copy_->AppendVideoSample(scaled, copyDraw);
  return writeError_;
}

// Places the sample at its media time less that of the first video frame, plus the clip's gap, and
// then keeps the times rising. Samples that can't be placed are dropped with no error, so the
// export goes on.
FErrorPtr MediaFrameWriter::AppendAudioSample(const std::shared_ptr<zor::MediaSample>& sample) {
  if (EncodeThreadError() != kWrexNoError) return writeError_;
  CHECK(audioInput_ != nullptr || audioPackets_ != nullptr) << " no audioInput ";
  if (copy_) {
    // The copy places its own reference to the samples by the same media time.
    std::shared_ptr<AVFrame> frame(av_frame_clone(sample->frame.get()), [](AVFrame* f) { av_frame_free(&f); });
    if (!frame) {
      writeError_ = NewWrexError(kErrorScaledCopy, "audio for the copy failed", kWrexErrorDomain);
      return writeError_;
    }
    auto copy = std::make_shared<zor::MediaSample>(frame);
    *copy->meta = *sample->meta;
    // Has to come before SetMediaTime below rewrites the sample: the copy repeats the same
    // calculation from the original media time.
    if ((writeError_ = copy_->AppendAudioSample(copy)) != kWrexNoError) return writeError_;
  }
  const double m = GetMediaTime(sample);
  double interval;
  if (less(m, 0)) {
    LOG(3) << std::fixed << " error less audio write media ms " << m;
    // With the first video frame at 500 ms, sound at 480 would lie before the start of the file
    // and is dropped.
    interval = -1;
  } else if (less(m, firstVideoMediaMs_)) {
    LOG(3) << std::fixed << " skip less audio ms " << m << " <  " << firstVideoMediaMs_;
    return kWrexNoError;
  } else if (less(lastAudioMediaMs_.load(), 0)) {
    interval = 0;
  } else {
    // A repeated or earlier time is dropped, and the last time stays as it was.
    const double d = m - lastAudioMediaMs_.load();
    if (!greate(d, 0)) {
      LOG(3) << std::fixed << "skip?: error too less audio writer interval " << d;
      return kWrexNoError;
    }
    interval = d;
    if (greate(d, 47)) LOG(3) << std::fixed << " error too much audio write interval " << d;
  }

  double n = m - firstVideoMediaMs_;
  if (clipIndex_ > 0) {
    // Until the clip's first video frame has come there is nothing to align with. clipStarted_
    // stays set, so a later sample measures the gap, which is 0 until then.
    if (less(clipFirstVideoMediaMs_, 0) || less(m, 0)) {
      LOG(3) << std::fixed << " error clipIndex_ " << clipIndex_ << " clipFirstVideoMediaMs_" << clipFirstVideoMediaMs_
             << " audio mediaTimeMs " << m;
    } else if (clipStarted_) {
      // Measured once a clip and then kept, so the clip's samples all move by the same amount.
      clipStarted_ = false;
      // Going through ticks and back gives the time that the pts would really have.
      const double r = RealMs(MsToPts(n, audioTimebase_), audioTimebase_);
      const double realAVInterval = clipFirstRealVideoMediaMs_ - r;
      const double expectInterval = clipFirstVideoMediaMs_ - m;
      // Say the file's first video is at 0, and this clip's first frame has media time 5000 but
      // lands at 5020. Sound at 5010 gives 5020 - 5010 = 10 against 5000 - 5010 = -10, a gap of
      // 20. It is written at 5030, again 10 ms after its frame.
      clipAVMediaTimeGapMs_ = realAVInterval - expectInterval;
      LOG(1) << std::fixed << " sync clipIndex_ " << clipIndex_ << " clip first video media time "
             << clipFirstVideoMediaMs_ << " first audio media time " << m << " first real video media ms "
             << clipFirstRealVideoMediaMs_ << " real audio media ms " << r << " realAVInterval " << realAVInterval
             << " expectInterval " << expectInterval << " clipAVMediaTimeGapMs_ " << clipAVMediaTimeGapMs_;
      if (lessEqual(clipAVMediaTimeGapMs_, -22))
        LOG(3) << std::fixed << " error clipAVMediaTimeGapMs_ negative too less " << clipAVMediaTimeGapMs_;
    }
    n += clipAVMediaTimeGapMs_;
    // Audio times must rise. If the last frame went out at 5040 and this one comes to 5035, it is
    // put at 5061.33, and the rest of the clip goes on without a shift.
    if (!greate(n, realAudioMediaMs_.load())) {
      LOG(3) << std::fixed << " force av gap to 0 that error newAudioMediaMs " << n << " too less than last "
             << realAudioMediaMs_.load() << " clipAVMediaTimeGapMs_ " << clipAVMediaTimeGapMs_;
      clipAVMediaTimeGapMs_ = 0;
      n = realAudioMediaMs_.load() + kAudioStepMs;
    }
  }
  int64_t pts = MsToPts(n, audioTimebase_);
  // A frame that starts within the rounding of the times before it (resampled sound is timed in
  // microseconds) continues the last one, so the packets neither overlap nor leave a sample between them.
  if (nextAudioPts_ != AV_NOPTS_VALUE && std::llabs(pts - nextAudioPts_) <= kAudioJoinTicks) {
    // With the last frame ending at 2048, a start at 2047 or 2050 becomes 2048, while 2051 keeps
    // its gap. The first frame is excluded above because AV_NOPTS_VALUE is no position to
    // subtract.
    pts = nextAudioPts_;
    n = RealMs(pts, audioTimebase_);
  }
  // Changes the caller's sample, which from here on carries its time in the file.
  SetMediaTime(sample, n);
  sample->frame->pts = pts;
  // The frame's length is converted from its own rate: 1024 samples at 44100 Hz are 1115 ticks of
  // a 48000 Hz time base.
  nextAudioPts_ = pts + av_rescale_q(sample->frame->nb_samples, AVRational{1, sample->frame->sample_rate},
                                     audioTimebase_);
  realAudioMediaMs_ = RealMs(sample->frame->pts, audioTimebase_);
  // Keeps the media time, not the shifted one, because the next sample's media time is compared
  // with it.
  if (interval >= 0) lastAudioMediaMs_ = m;
  if (sample->frame->nb_samples > 1024)
    LOG(3) << std::fixed << " error audio mediaTimeMs " << m << " cnt " << sample->frame->nb_samples;
  // A copy's audio packets come from the file it copies.
  if (audioPackets_) return writeError_;
  // Audio is encoded on the caller's thread; the encode thread takes video alone.
  writeError_ = NewWrexError(audioInput_->AppendSample(sample));
  return writeError_;
}

FErrorPtr MediaFrameWriter::AbandonWriting() {
  LOG(1) << " MediaFrameWriter::AbandonWriting ";
  if (copy_) copy_->AbandonWriting();
  // Abandoned encoders let the encode thread's frames go at once.
  if (encodeThread_) {
    CancelWriting();
    // The thread has to be idle before the writer closes, since its task still appends to
    // videoInput_.
    DrainEncodeThread();
  }
  // A writer that never started has no file to close, and that counts as success.
  if (startError_ != kWrexNoError || !writer_) return kWrexNoError;
  return NewWrexError(writer_->AbandonWriting());
}

FErrorPtr MediaFrameWriter::FinishWriting() {
  LOG(1) << " MediaFrameWriter::FinishWriting ";
  // The waiting frames must reach the encoder before the writer finishes the file. Their error is
  // held back so that the file is still closed.
  const FErrorPtr encoded = DrainEncodeThread();
  FErrorPtr result = kWrexNoError;
  if (startError_ == kWrexNoError) {
    if (writer_)
      result = NewWrexError(writer_->FinishWriting());
    else
      LOG(3) << " start writer error still to finish?";
  }
  // The first error in this order is returned: closing the file, encoding, then the copy.
  if (result == kWrexNoError) result = encoded;
  if (copy_) {
    // The copy ends second because finishing this writer drains the audio encoder, whose last
    // packets the copy still has to write.
    const FErrorPtr copied = copy_->FinishWriting();
    if (result == kWrexNoError) result = copied;
  }
  if (audioInput_ || audioPackets_) {
    // These checks just log and leave the result alone. The first pair compares media times, the
    // second the times in the file, so a large gap in one of them tells on which side the streams
    // parted.
    const double video = lastVideoMediaMs_.load(), audio = lastAudioMediaMs_.load();
    const double gap = video - audio;
    if (std::fabs(gap) > 200)
      LOG(3) << std::fixed << " cancel? : export2 finish write but a/v time interval too large " << std::fabs(gap)
             << " lastVideoMediaMs_ " << video << " lastAudioMediaMs_ " << audio;
    else
      LOG(1) << std::fixed << "  export2 finish write a/v time interval " << gap << " lastVideoMediaMs_ " << video
             << " lastAudioMediaMs_ " << audio;
    const double realVideo = realVideoMediaMs_.load(), realAudio = realAudioMediaMs_.load();
    const double realGap = realVideo - realAudio;
    if (std::fabs(realGap) > 200)
      LOG(3) << std::fixed << " cancel? : export2 finish write but real a/v time interval too large "
             << std::fabs(realGap) << " realVideoMediaMs_ " << realVideo << " realAudioMediaMs_ " << realAudio;
    else
      LOG(1) << std::fixed << " export2 finish write  real a/v time interval " << realGap << " realVideoMediaMs_ "
             << realVideo << " realAudioMediaMs_ " << realAudio;
  }
  return result;
}

}  // namespace wrex
