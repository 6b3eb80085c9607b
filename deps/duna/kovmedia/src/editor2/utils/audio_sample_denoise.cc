/*
 * Runs audio through one denoiser per channel, with a resampler on each side to reach the
 * denoisers' format and return from it. The first sample fixes the channel count, layout, output
 * format and rate. SendSample pushes blocks in; RecvSample pulls one block from each denoiser per
 * pass, joins them and returns at most one sample per call. As blocks do not line up with input
 * samples, the input pts and metadata wait in metaInfos_ until output has passed them.
 */
#include "editor2/utils/audio_sample_denoise.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "av_toolbox/frame_util.h"
#include "llog.h"

namespace zor {

const char* const kAudioSampleDenoiseDomain = "com.zorvalen.kovmedia.audiodenoise";

namespace {

std::shared_ptr<Error> ConvertFailed(int ret) {
  LOG(3) << "Resampler->Convert failed, " << FFmpegErrorToString(ret);
  return NewAVError(ret, "resampler convert failed");
}

}  // namespace

AudioSampleDenoise::AudioSampleDenoise(AVRational timeBase, float bgmWeight, float voiceWeight)
    : timeBase_(timeBase), bgmWeight_(bgmWeight), voiceWeight_(voiceWeight) {}

std::shared_ptr<Error> AudioSampleDenoise::SendSample(const std::shared_ptr<MediaSample>& sample) {
  const std::shared_ptr<AVFrame>& frame = sample->frame;
  CHECK(frame != nullptr) << "denoise needs a decoded audio frame";
  auto info = std::make_shared<MetaInfo>();
  info->pts = frame->pts;
  info->meta = sample->meta;
  // Entries stay in sending order, and the search in RecvSample expects their pts to rise.
  metaInfos_.push_back(info);

  if (denoisers_.empty()) {
    channels_ = frame->ch_layout.nb_channels;
    channelLayout_ = ChannelLayoutMask(frame->ch_layout);
    inResampler_ = std::make_shared<AudioResampler>(timeBase_);
    inResampler_->SetOutFormat(AV_SAMPLE_FMT_S16P);
    inResampler_->SetOutSampleRate(AudioDenoise::kSampleRate);
    inResampler_->SetOutChannel(channels_, channelLayout_);
    inResampler_->SetSampleCountEveryOutFrame(AudioDenoise::kBlockSamples);
    outResampler_ = std::make_shared<AudioResampler>(timeBase_);
    outResampler_->SetOutFormat(frame->format);
    outResampler_->SetOutSampleRate(frame->sample_rate);
    outResampler_->SetOutChannel(channels_, channelLayout_);
    outResampler_->SetSampleCountEveryOutFrame(AudioDenoise::kBlockSamples);
    for (int i = 0; i < channels_; ++i)
      denoisers_.push_back(std::make_shared<AudioDenoise>(timeBase_, bgmWeight_, voiceWeight_));
  }

  std::vector<std::shared_ptr<AVFrame>> converted;
  const int ret = inResampler_->Convert(frame.get(), converted);
  if (ret < 0) return ConvertFailed(ret);
  for (const auto& block : converted) {
    std::vector<std::shared_ptr<AVFrame>> channels = SeperateChannels(block);
    // Channel i goes to denoiser i, so the counts must match before denoisers_ is indexed.
    if (channels.size() != denoisers_.size()) {
      LOG(3) << "audio denoise error! seperate channel:" << channels.size() << "  denoise chanel:" << denoisers_.size();
      return NewErrorWithDescription(-57016201, kAudioSampleDenoiseDomain, "audio denoise seperate channel error");
    }
    for (size_t i = 0; i < channels.size(); ++i) denoisers_[i]->SendFrame(channels[i]);
  }
  return nullptr;
}

// Before the first sample there are no denoisers, and this does nothing.
void AudioSampleDenoise::SendEof() {
  for (const auto& d : denoisers_) d->SendEof();
}

std::shared_ptr<Error> AudioSampleDenoise::RecvSample(std::shared_ptr<MediaSample>& sample) {
  sample = nullptr;
  // Below 48 kHz a denoised block may not fill an output block: such passes
  // go on while the denoisers hold frames, or those frames stay behind for good.
  while (outSamples_.empty()) {
    std::vector<std::shared_ptr<AVFrame>> frames;
    // With 16 kHz output, a block of 1024 at 48 kHz becomes about 341 samples, so it takes around
    // three passes to fill one output block.
    for (const auto& d : denoisers_)
      if (auto f = d->RecvFrame()) frames.push_back(f);
    if (frames.empty()) return nullptr;
    // The join copies the first frame's sample count from every channel.
    const bool sameLength = std::all_of(frames.begin(), frames.end(), [&](const std::shared_ptr<AVFrame>& f) {
      return f->nb_samples == frames.front()->nb_samples;
    });
    // Denoisers that had nothing are skipped in frames, so a smaller count means that index i may
    // no longer be channel i.
    if (int(frames.size()) != channels_ || !sameLength) {
      LOG(3) << "audio denoise error! recv frame:" << frames.size() << "  denoise chanel:" << denoisers_.size();
      return NewErrorWithDescription(-57016202, kAudioSampleDenoiseDomain, "audio denoise recv frame error");
    }
    std::vector<std::shared_ptr<AVFrame>> converted;
    const int ret = outResampler_->Convert(ComposeChannels(frames).get(), converted);
    if (ret < 0) return ConvertFailed(ret);
    for (const auto& f : converted) outSamples_.push_back(std::make_shared<MediaSample>(f));
  }
  sample = outSamples_.front();
  outSamples_.pop_front();

  const int64_t t = sample->frame->pts;
  auto chosen = metaInfos_.end();
  // Looks from the newest entry back for the last input that starts at or before t. With inputs at
  // 0, 1000 and 2000, output at 1500 takes 1000.
  for (auto it = metaInfos_.end(); it != metaInfos_.begin();) {
    --it;
    if ((*it)->pts <= t) {
      chosen = it;
      break;
    }
  }
  std::shared_ptr<MetaInfo> info;
  if (chosen != metaInfos_.end()) {
    info = *chosen;
  } else {
    info = metaInfos_.empty() ? lastMetaInfo_ : metaInfos_.front();
    // Output earlier than every entry takes the oldest one, and begin() makes the erase below
    // remove nothing.
    chosen = metaInfos_.begin();
    LOG(2) << "meta not found, pts: " << t;
  }
  // The chosen entry stays, as the next output may fall within the same input: in the example 0
  // goes, while 1000 and 2000 remain.
  metaInfos_.erase(metaInfos_.begin(), chosen);
  lastMetaInfo_ = info;
  // A copy, because several outputs can come from one input and should not share a meta.
  if (info && info->meta) sample->meta = std::make_shared<MediaSampleMeta>(*info->meta);
  return nullptr;
}

// A mono block is returned as it is, not copied: with one channel, planar and interleaved samples
// are laid out alike.
std::vector<std::shared_ptr<AVFrame>> AudioSampleDenoise::SeperateChannels(const std::shared_ptr<AVFrame>& frame) const {
  const int channels = frame->ch_layout.nb_channels;
  if (channels <= 1) return {frame};
  std::vector<std::shared_ptr<AVFrame>> out;
  for (int i = 0; i < channels; ++i) {
    auto mono = NewAudioFrame(AV_CH_LAYOUT_MONO, frame->sample_rate, frame->nb_samples, AV_SAMPLE_FMT_S16);
    CHECK(mono != nullptr) << "channel frame allocation failed";
    // Carries the pts over, so each channel's frame keeps the block's time.
    av_frame_copy_props(mono.get(), frame.get());
    // extended_data also reaches planes past the eighth, which data cannot hold. A plane of 1024
    // samples is 2048 bytes.
    memcpy(mono->data[0], frame->extended_data[i], size_t(frame->nb_samples) * sizeof(int16_t));
    out.push_back(mono);
  }
  return out;
}

// Turns frame i into plane i. It needs one frame per channel, all of equal length, which
// RecvSample checks first.
std::shared_ptr<AVFrame> AudioSampleDenoise::ComposeChannels(const std::vector<std::shared_ptr<AVFrame>>& frames) const {
  if (frames.size() == 1) return frames.front();
  const AVFrame* first = frames.front().get();
  auto joined = NewAudioFrame(channelLayout_, first->sample_rate, first->nb_samples, AV_SAMPLE_FMT_S16P);
  CHECK(joined != nullptr) << "joined frame allocation failed";
  av_frame_copy_props(joined.get(), first);
  for (size_t i = 0; i < frames.size(); ++i)
    memcpy(joined->extended_data[i], frames[i]->data[0], size_t(first->nb_samples) * sizeof(int16_t));
  return joined;
}

}  // namespace zor
