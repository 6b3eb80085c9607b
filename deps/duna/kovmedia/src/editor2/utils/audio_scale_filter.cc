/*
 * Changes the speed of decoded audio by a plan and gives it new timestamps. Without an enabled
 * remapper, Filter just shifts the sample's time; otherwise it sets up Sonic on the first usable
 * sample and DoFilter takes over. DoFilter asks the remapper where the sample lands and which
 * blocks it has, then passes it on, puts silence in place of blocks or sends them through
 * DoWriteBlock and DoReadFrames. These three paths share nextPts_, an output clock that still
 * includes the clip start. A null sample flushes what Sonic holds, so it belongs at the end.
 */
#include "editor2/utils/audio_scale_filter.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}
#include <sonic.h>

#include "asset/idx_timed.h"
#include "av_toolbox/frame_util.h"
#include "llog.h"

namespace zor {

const char* const kAudioScaleDomain = "com.zorvalen.kovmedia.audioscale";
const std::string kMetaKeyIsMuteAudioData = "isMuteAudioData";

namespace {

constexpr int kMaxReadSamples = 1024;
// Without a flush, fewer samples than this stay in Sonic for a later read, which avoids tiny
// frames.
constexpr int kMinReadSamples = 512;

// Milliseconds as a sample count, and sample counts in a time base; both pass
// through the nanosecond time base like every other time here.
int64_t MsToSamples(double ms, int rate) { return MsToTimestamp(ms, AVRational{1, rate}); }
double SamplesToMs(int64_t samples, int rate) { return TimestampToMs(samples, AVRational{1, rate}); }
int64_t SamplesIn(int64_t samples, int rate, AVRational tb) { return av_rescale_q(samples, AVRational{1, rate}, tb); }

std::shared_ptr<Error> ScaleError(int code, const std::string& text) {
  return NewErrorWithDescription(code, kAudioScaleDomain, text);
}

}  // namespace

AudioScaleFilter::AudioScaleFilter(AVRational outTimeBase, AVRational inTimeBase)
    : outTimeBase_(outTimeBase), inTimeBase_(inTimeBase) {}

AudioScaleFilter::~AudioScaleFilter() = default;

int64_t AudioScaleFilter::StartIn(AVRational tb) const { return MsToTimestamp(startSrcTime_, tb); }

// Builds into a new remapper, so a bad plan leaves the old one in place, but error_ then makes
// Filter fail until a valid plan arrives.
void AudioScaleFilter::SetTimeScaleConfig(const std::vector<AudioTimeScale>& scales) {
  auto remapper = std::make_shared<AudioTimeRemapper>();
  std::string text;
  if (remapper->Build(scales, &text)) {
    error_ = nullptr;
    remapper_ = remapper;
  } else {
    error_ = ScaleError(-57016301, text);
  }
}

void AudioScaleFilter::SetTimeScaleConfig(const std::vector<TimeScale>& scales) {
  std::vector<AudioTimeScale> converted;
  converted.reserve(scales.size());
  for (const auto& s : scales) converted.emplace_back(s);
  SetTimeScaleConfig(converted);
}

std::shared_ptr<Error> AudioScaleFilter::Filter(const std::shared_ptr<MediaSample>& sample,
                                                std::vector<std::shared_ptr<MediaSample>>& out) {
  out.clear();
  if (error_) return error_;
  if (inTimeBase_.num == 0 || inTimeBase_.den == 0) {
    LOG(2) << "require a valid timebase for input audio frame";
    return ScaleError(-57016302, "require a valid timebase for input audio frame");
  }
  if (outTimeBase_.num == 0 || outTimeBase_.den == 0) {
    LOG(2) << "require a valid timebase for output audio frame";
    return ScaleError(-57016303, "require a valid timebase for output audio frame");
  }

  if (remapper_ && remapper_->enabled()) {
    if (sonic_) return DoFilter(sample, out);
    if (!sample) return nullptr;
    if (!sample->frame || sample->frame->nb_samples <= 0) {
      LOG(2) << "filter null frame!!";
      return nullptr;
    }
    const AVFrame* frame = sample->frame.get();
    channelLayout_ = ChannelLayoutMask(frame->ch_layout);
    sampleRate_ = frame->sample_rate;
    channels_ = frame->ch_layout.nb_channels;
    // Rejected before the stream exists, so the next sample tries the setup again.
    if (sampleRate_ < 1 || channels_ < 1) {
      const std::string text =
          "invalid args, sampleRate: " + std::to_string(sampleRate_) + ", numChannels: " + std::to_string(channels_);
      LOG(3) << text;
      return ScaleError(-57017100, text);
    }
    sonic_.reset(sonicCreateStream(sampleRate_, channels_), sonicDestroyStream);
    CHECK(sonic_ != nullptr) << "sonic stream creation failed";
    resampler_ = std::make_shared<AudioResampler>(inTimeBase_);
    // Sonic's float calls take interleaved samples, hence the packed float format that
    // DoWriteBlock checks for.
    resampler_->SetOutFormat(sampleFormat_);
    return DoFilter(sample, out);
  }

  // No speed change: the sample itself goes on, retimed from the clip start.
  if (!sample) return nullptr;
  if (!sample->frame) {
    LOG(2) << "filter null frame!!";
    return nullptr;
  }
  // Changes the caller's sample in place. With a clip start of 2000 ms, pts 2500 in 1/1000 becomes
  // 500, or 24000 in a 1/48000 output base.
  const int64_t r = sample->frame->pts - StartIn(inTimeBase_);
  sample->frame->pts = av_rescale_q(r, inTimeBase_, outTimeBase_);
  sample->meta->mediaTimeMs = TimestampToMs(r, inTimeBase_);
  out.push_back(sample);
  return nullptr;
}

// A block's scale is output length over source length: 0.5 halves the length, 2 doubles it.
std::shared_ptr<Error> AudioScaleFilter::DoFilter(const std::shared_ptr<MediaSample>& sample,
                                                  std::vector<std::shared_ptr<MediaSample>>& out) {
  if (!sample) {
    if (!DoReadFrames(out, true)) return ScaleError(-57016304, "audio scale read frame failed");
    return nullptr;
  }
  if (!sample->frame || sample->frame->nb_samples <= 0) {
    LOG(2) << "filter null frame!!";
    return nullptr;
  }
  std::vector<std::shared_ptr<AVFrame>> converted;
  resampler_->Convert(sample->frame.get(), converted);
  // The mapping describes the sample by one start and one length, so conversion has to give
  // exactly one frame.
  if (converted.size() != 1) {
    const std::string text = "resample failed, size not eq to 1, " + std::to_string(converted.size());
    LOG(3) << text;
    return ScaleError(-57016301, text);
  }
  const std::shared_ptr<AVFrame> g = converted.front();
  const double t = TimestampToMs(sample->frame->pts, inTimeBase_);
  const double d = SamplesToMs(g->nb_samples, g->sample_rate);

  double u = 0;
  std::vector<AudioTimeRemapper::Block> blocks;
  // A sample that the plan does not map gives neither output nor an error.
  if (!remapper_->MapSrcTime(t, d, &u, &blocks) || blocks.empty()) return nullptr;

  const int64_t dstPts = MsToTimestamp(u, outTimeBase_);
  // Sonic holds samples back, so its output cannot take the input's pts. The clock starts at the
  // first mapped time and advances by the samples read.
  if (nextPts_ == AV_NOPTS_VALUE) nextPts_ = dstPts;
  const int64_t startOut = StartIn(outTimeBase_);

  const bool unity = std::all_of(blocks.begin(), blocks.end(), [](const AudioTimeRemapper::Block& b) {
    return std::fabs(b.scale - 1.0) <= kTimeScaleEpsilon;
  });
  if (unity) {
    // What Sonic still holds comes earlier in time, so it must go out before this frame.
    if (!DoReadFrames(out, true)) return ScaleError(-57016304, "audio scale read frame failed");
    currentScale_ = 1.0;
    sonicSetSpeed(sonic_.get(), 1.0f);
    sample->frame = g;
    sample->meta->keyFrame = g->key_frame;
    g->pts = dstPts - startOut;
    sample->meta->mediaTimeMs = TimestampToMs(g->pts, outTimeBase_);
    out.push_back(sample);
    // This frame's time came from the plan; the clock now moves to its end, where a following
    // Sonic run starts.
    nextPts_ = dstPts + MsToTimestamp(d, outTimeBase_);
    lastMeta_ = sample->meta;
    return nullptr;
  }

  int offset = 0;
  double acc = 0;
  bool muting = false;
  for (const auto& b : blocks) {
    // With the default limit of 1.0, speed-ups are silenced too; a limit of 0.4 lets scale 0.5
    // reach Sonic. Once one block is muted, so are the later blocks of this sample.
    const bool muted = muting || b.muteAudio || TimeGreater(b.scale, 1.0) || TimeGreater(muteScaleLimit_, b.scale);
    if (muted) muting = true;
    // A new speed would also act on input Sonic still holds, and silence must not overtake it, so
    // the stream is drained first.
    if (muted || b.scale != currentScale_) {
      if (!DoReadFrames(out, true)) return ScaleError(-57016304, "audio scale read frame failed");
    }
    if (b.scale != currentScale_) {
      sonicSetSpeed(sonic_.get(), float(1.0 / b.scale));
      currentScale_ = b.scale;
    }
    if (muted) {
      // 20 ms at scale 2 last 40 ms, which is 1920 samples at 48000 Hz, sent as frames of 1024 and
      // 896. A block that rounds to nothing still gives one sample.
      int64_t n = MsToSamples(b.duration * b.scale, g->sample_rate);
      if (n < 2) n = 1;
      const int64_t blockStart = MsToTimestamp(u + acc, outTimeBase_) - startOut;
      for (int64_t emitted = 0; emitted < n;) {
        const int count = int(std::min<int64_t>(kMaxReadSamples, n - emitted));
        auto silence = NewAudioFrame(ChannelLayoutMask(g->ch_layout), g->sample_rate, count, AVSampleFormat(g->format));
        if (!silence) return ScaleError(-57016305, "audio scale write block failed");
        // Worked out from the total so far, not added up frame by frame, so rounding errors do not
        // build up.
        silence->pts = blockStart + SamplesIn(emitted, g->sample_rate, outTimeBase_);
        auto s = std::make_shared<MediaSample>(silence);
        s->meta->srcTimeMs = t;
        s->meta->SetExtra(kMetaKeyIsMuteAudioData, true);
        s->meta->mediaTimeMs = TimestampToMs(silence->pts, outTimeBase_);
        out.push_back(s);
        emitted += count;
      }
      acc += b.duration * b.scale;
      nextPts_ = dstPts + MsToTimestamp(acc, outTimeBase_);
      offset += int(MsToSamples(b.duration, g->sample_rate));
    } else {
      int written = 0;
      if (!DoWriteBlock(g, b, offset, &written)) {
        LOG(3) << "audio scale write block failed";
        return ScaleError(-57016305, "audio scale write block failed");
      }
      // Having nothing left to write is no failure; it ends the loop over the blocks.
      if (written <= 0) break;
      acc += b.duration * b.scale;
      offset += written;
    }
  }
  lastMeta_ = sample->meta;
  // A run at one speed goes on across samples, so a small rest stays in Sonic.
  if (!DoReadFrames(out, false)) return ScaleError(-57016304, "audio scale read frame failed");
  return nullptr;
}

// Writes at most what is left of the frame: with 1024 samples, offset 600 and a block of 960, it
// writes 424. With nothing left it reports success and a count below 1.
bool AudioScaleFilter::DoWriteBlock(const std::shared_ptr<AVFrame>& frame, const AudioTimeRemapper::Block& block,
                                    int offset, int* written) {
  const int count = int(std::min<int64_t>(frame->nb_samples - offset, MsToSamples(block.duration, frame->sample_rate)));
  if (count < 1) {
    LOG(2) << "drop 0 nb_samples audio frame";
    *written = count;
    return true;
  }
  if (frame->format != AV_SAMPLE_FMT_FLT) {
    LOG(3) << "frame's format is not FLT";
    return false;
  }
  // Samples are interleaved, so offset 600 in stereo skips 1200 floats.
  auto* samples = reinterpret_cast<float*>(frame->data[0]) + size_t(offset) * size_t(frame->ch_layout.nb_channels);
  const int ret = sonicWriteFloatToStream(sonic_.get(), samples, count);
  if (ret < 1) {
    LOG(3) << "sonicWriteFloatToStream return: " << ret << ", maybe out of memory";
    return false;
  }
  *written = count;
  // A double keeps the fractions over many writes: 1023 samples at 0.5 plan 511.5.
  runPlanned_ += count * block.scale;
  return true;
}

// Compares what was read since the last flush with the plan and starts both counts anew. False
// means a frame could not be allocated.
bool AudioScaleFilter::KeepPlannedLength(std::vector<std::shared_ptr<AVFrame>>& held) {
  int64_t excess = runRead_ - std::llround(runPlanned_);
  runPlanned_ = 0;
  runRead_ = 0;
  // Too long: the end of this read goes (what earlier reads handed out stays).
  while (excess > 0 && !held.empty()) {
    AVFrame* last = held.back().get();
    // With 30 samples too many and a last frame of 20, that frame is dropped and the one before it
    // loses 10.
    const int cut = int(std::min<int64_t>(excess, last->nb_samples));
    // Takes the frame's full length off the clock, rounded as when it was added; a frame that is
    // just shortened gets its new length added back.
    nextPts_ -= SamplesIn(last->nb_samples, sampleRate_, outTimeBase_);
    excess -= cut;
    if (cut == last->nb_samples) {
      held.pop_back();
      continue;
    }
    last->nb_samples -= cut;
    nextPts_ += SamplesIn(last->nb_samples, sampleRate_, outTimeBase_);
  }
  // Too short: silence up to the planned end.
  while (excess < 0) {
    // 1500 missing samples become frames of 1024 and 476.
    const int n = int(std::min<int64_t>(kMaxReadSamples, -excess));
    auto frame = NewAudioFrame(channelLayout_, sampleRate_, n, sampleFormat_);
    if (!frame) return false;
    frame->pts = nextPts_;
    nextPts_ += SamplesIn(n, sampleRate_, outTimeBase_);
    held.push_back(frame);
    excess += n;
  }
  return true;
}

// With 2300 samples available, a plain read gives two frames of 1024 and leaves 252 in Sonic; a
// flush empties the stream.
bool AudioScaleFilter::DoReadFrames(std::vector<std::shared_ptr<MediaSample>>& out, bool flush) {
  if (!lastMeta_) return true;
  if (flush) sonicFlushStream(sonic_.get());
  std::vector<std::shared_ptr<AVFrame>> held;
  for (;;) {
    const int available = sonicSamplesAvailable(sonic_.get());
    if (available <= 0 || (available < kMinReadSamples && !flush)) break;
    const int n = std::min(available, kMaxReadSamples);
    auto frame = NewAudioFrame(channelLayout_, sampleRate_, n, sampleFormat_);
    if (!frame) return false;
    const int got = sonicReadFloatFromStream(sonic_.get(), reinterpret_cast<float*>(frame->data[0]), n);
    if (got != n) {
      LOG(3) << "samplesToRead: " << n << " ret: " << got;
      return false;
    }
    frame->pts = nextPts_;
    nextPts_ += SamplesIn(n, sampleRate_, outTimeBase_);
    runRead_ += n;
    // Held as plain frames, because KeepPlannedLength may still cut the end or add to it.
    held.push_back(frame);
  }
  if (flush && !KeepPlannedLength(held)) return false;
  const int64_t startOut = StartIn(outTimeBase_);
  for (auto& frame : held) {
    // The clip start comes off here and not earlier, since nextPts_ and the length correction work
    // with it included.
    frame->pts -= startOut;
    auto s = std::make_shared<MediaSample>(frame);
    s->meta = std::make_shared<MediaSampleMeta>(*lastMeta_);
    s->meta->mediaTimeMs = TimestampToMs(frame->pts, outTimeBase_);
    out.push_back(s);
  }
  return true;
}

}  // namespace zor
