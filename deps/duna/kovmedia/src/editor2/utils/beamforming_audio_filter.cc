/*
 * Reduces four-channel audio to stereo by copying the first two channels of each planar frame into
 * a new frame. The first sample with a frame fixes the input format and decides whether Filter
 * converts or sets passThrough_, which sends that and every later sample on untouched. Packed
 * input first goes through a resampler made on demand, planar input is used directly. lastMeta_
 * keeps the latest metadata for frames that come out without a sample of their own.
 */
#include "editor2/utils/beamforming_audio_filter.h"

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "av_toolbox/frame_util.h"
#include "editor2/utils/voice_dsp_wrapper.h"
#include "llog.h"

namespace zor {

namespace {
constexpr float kPi = 3.1415927f;
}  // namespace

BeamformingAudioFilter::BeamformingAudioFilter(int level, AVRational timebase) : level_(level), timebase_(timebase) {
  // Mode 1 would need the DSP library, which the probe never finds.
  if (VoiceDspWrapper::LibAvailable()) LOG(2) << "voice dsp library found but not supported";
  LOG(1) << "select beamform::left/right, output timebase {" << timebase_.num << ", " << timebase_.den << "}";
}

// A refused heading leaves all three stored angles as they were; pitch and roll are taken without
// a range test.
void BeamformingAudioFilter::SetRotation(float heading, float pitch, float roll) {
  if (heading > kPi || heading < -kPi) {
    LOG(2) << "invalid value: heading " << heading;
    return;
  }
  heading_ = heading;
  pitch_ = pitch;
  roll_ = roll;
}

void BeamformingAudioFilter::EnableBeamFormingAlgorithm(bool enable) {
  LOG(1) << "set enable beam forming audio: " << (enable ? 1 : 0) << " current mode: " << mode_;
}

std::shared_ptr<Error> BeamformingAudioFilter::Filter(const std::shared_ptr<MediaSample>& sample,
                                                      std::vector<std::shared_ptr<MediaSample>>& out) {
  if (passThrough_) {
    out.push_back(sample);
    return nullptr;
  }
  const bool hasFrame = sample && sample->frame;
  // Runs once, as the format stored here marks the check as done. An empty sample before the first
  // frame leaves the decision open.
  if (hasFrame && inputSampleFormat_ == AV_SAMPLE_FMT_NONE) {
    inputSampleFormat_ = AVSampleFormat(sample->frame->format);
    CHECK(inputSampleFormat_ != AV_SAMPLE_FMT_NONE);
    const int channels = sample->frame->ch_layout.nb_channels;
    if (channels != 4) {
      LOG(1) << "Beamforming disabled. unexpected audio channels " << channels;
      out.push_back(sample);
      passThrough_ = true;
      return nullptr;
    }
  }
  return SelectChannels(sample, out);
}

std::shared_ptr<Error> BeamformingAudioFilter::SelectChannels(const std::shared_ptr<MediaSample>& sample,
                                                              std::vector<std::shared_ptr<MediaSample>>& out) {
  const bool hasFrame = sample && sample->frame;
  const bool packed = inputSampleFormat_ != AV_SAMPLE_FMT_NONE && !av_sample_fmt_is_planar(inputSampleFormat_);
  // The resampler needs a frame's sample rate, so it is made with the first packed frame. Its
  // output keeps that rate and takes the planar twin of the input format, for example
  // AV_SAMPLE_FMT_S16P for AV_SAMPLE_FMT_S16.
  if (packed && !resampler_) {
    if (!hasFrame) return nullptr;
    const AVSampleFormat planar = av_get_planar_sample_fmt(inputSampleFormat_);
    if (planar == AV_SAMPLE_FMT_NONE) {
      LOG(1) << "av_get_planar_sample_fmt failed, unknown sample format " << int(inputSampleFormat_);
      out.push_back(sample);
      passThrough_ = true;
      return nullptr;
    }
    resampler_ = std::make_shared<AudioResampler>(timebase_);
    resampler_->SetOutFormat(planar);
    resampler_->SetOutSampleRate(sample->frame->sample_rate);
    const char* name = av_get_sample_fmt_name(planar);
    LOG(1) << "Beamforming::left/right created" << " sample_rate: " << sample->frame->sample_rate
           << " format: " << (name ? name : "null");
  }
  if (hasFrame) {
    const AVFrame* inFrame = sample->frame.get();
    // The choice between the packed and the planar path rests on the first frame's format, so the
    // format may not change within a stream.
    CHECK(inputSampleFormat_ == static_cast<AVSampleFormat>(inFrame->format));
  }

  std::vector<std::shared_ptr<AVFrame>> planes;
  if (packed) {
    // An empty sample drains what the resampler still holds, so the end of the stream can produce
    // output too. On the planar path nothing is held back and the end yields no frame.
    const int ret = hasFrame ? resampler_->Convert(sample->frame.get(), planes) : resampler_->SendEOF(planes);
    if (ret < 0) {
      LOG(3) << "Resampler->Convert failed, " << FFmpegErrorToString(ret);
      return NewAVError(ret, "resampler convert failed");
    }
  } else if (hasFrame) {
    planes.push_back(sample->frame);
  }

  for (const auto& frame : planes) {
    auto stereo = NewAudioFrame(AV_CH_LAYOUT_STEREO, frame->sample_rate, frame->nb_samples,
                                AVSampleFormat(frame->format));
    CHECK(stereo != nullptr) << "stereo frame allocation failed";
    // Size of one channel, as every frame here is planar and each extended_data entry holds a
    // single channel: 1024 samples of AV_SAMPLE_FMT_FLTP make 4096 bytes.
    const size_t bytes = size_t(frame->nb_samples) * size_t(av_get_bytes_per_sample(AVSampleFormat(frame->format)));
    memcpy(stereo->extended_data[0], frame->extended_data[0], bytes);
    memcpy(stereo->extended_data[1], frame->extended_data[1], bytes);
    // Carries over timestamps and other properties; the sample data was copied above.
    av_frame_copy_props(stereo.get(), frame.get());
    auto s = std::make_shared<MediaSample>(stereo);
    // Each output gets its own copy of the metadata, so a change to one does not reach the input
    // or its siblings. Drained frames, and samples that lack metadata, take the latest seen.
    if (hasFrame && sample->meta) {
      s->meta = std::make_shared<MediaSampleMeta>(*sample->meta);
    } else if (lastMeta_) {
      s->meta = std::make_shared<MediaSampleMeta>(*lastMeta_);
    } else {
      LOG(3) << "can not set meta from sample";
    }
    out.push_back(s);
  }
  if (hasFrame && sample->meta) lastMeta_ = std::make_shared<MediaSampleMeta>(*sample->meta);
  return nullptr;
}

}  // namespace zor
