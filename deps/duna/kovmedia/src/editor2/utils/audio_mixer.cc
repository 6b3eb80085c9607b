/*
 * Feeds each track's frames through its own resampler into one amix graph and collects the mixed
 * output. The graph is built on the first SendSample call, so tracks and the output time base have
 * to be set before it. Each send also drains the sink into mixedSamples_, and RecvSamples hands
 * that list over. The first failure is kept in error_; from then on sends return early and
 * RecvSamples returns it. SendEOF closes a track and takes its metadata out of later output.
 */
#include "editor2/utils/audio_mixer.h"

#include <algorithm>
#include <sstream>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "av_toolbox/frame_util.h"
#include "llog.h"

namespace zor {

const char* const AudioMixer::DURATION_LONGEST = "longest";

namespace {

const char* GraphStepText(audio_graph::Step step) {
  switch (step) {
    case audio_graph::Step::kCreateSource: return "AudioMixer create abuffer";
    case audio_graph::Step::kCreateSink: return "AudioMixer create abuffersink";
    case audio_graph::Step::kSinkFormat: return "AudioMixer set sink sample format";
    case audio_graph::Step::kSinkLayout: return "AudioMixer set sink channel layouts";
    case audio_graph::Step::kSinkRate: return "AudioMixer set sink sample rate";
    case audio_graph::Step::kParse: return "AudioMixer graph parse";
    case audio_graph::Step::kConfig: return "AudioMixer graph config";
    case audio_graph::Step::kNone: break;
  }
  return "AudioMixer";
}

}  // namespace

AudioMixer::AudioMixer(int sampleRate, AVSampleFormat sampleFormat, uint64_t channelLayout)
    : sampleRate_(sampleRate), sampleFormat_(sampleFormat), channelLayout_(channelLayout) {}

// Freeing the graph also frees the filter contexts in it, so bufferCtx and buffersinkCtx_ are
// borrowed pointers. If Init never ran, graph_ is null, which avfilter_graph_free accepts.
AudioMixer::~AudioMixer() { avfilter_graph_free(&graph_); }

// Ids should be unique: with a repeated trackId, GetInputOfTrack finds the track added first.
void AudioMixer::AddTrack(int trackId, AVRational timeBase, int sampleRate, AVSampleFormat sampleFormat,
                          uint64_t channelLayout, double weight) {
  auto input = std::make_shared<Input>();
  input->trackId = trackId;
  input->timeBase = timeBase;
  input->sampleRate = sampleRate;
  input->sampleFormat = sampleFormat;
  input->channelLayout = channelLayout;
  input->weight = float(weight);
  // The same string names the abuffer and its label in the filter text, so the two must stay
  // equal.
  input->name = "in" + std::to_string(inputs_.size());
  input->resampler = std::make_shared<AudioResampler>(timeBase);
  input->resampler->SetOutFormat(sampleFormat);
  input->resampler->SetOutSampleRate(sampleRate);
  // The layout mask has one bit per channel, so counting bits gives the channel count: stereo,
  // 0x3, gives 2.
  input->resampler->SetOutChannel(av_popcount64(channelLayout), channelLayout);
  inputs_.push_back(input);
}

std::string AudioMixer::GenFilterDesc() const {
  std::ostringstream os;
  for (const auto& input : inputs_) os << "[" << input->name << "]";
  os << "amix=inputs=" << inputs_.size();
  // -1 leaves the option out, so amix uses its own default.
  if (dropoutTransition_ != -1) os << ":dropout_transition=" << dropoutTransition_;
  if (duration_) os << ":duration=" << duration_;
  os << ":weights=";
  // amix reads the weights as one list split by spaces, so their order has to match the input
  // labels written first.
  for (size_t i = 0; i < inputs_.size(); ++i) os << (i ? " " : "") << inputs_[i]->weight;
  os << "[" << outputName_ << "]";
  return os.str();
}

// inited_ is set before any step can fail, so a failed build is not tried again.
void AudioMixer::Init() {
  CHECK(!inputs_.empty());
  inited_ = true;
  // A zero numerator means no output time base was set. The first track's is then used, even when
  // others differ, which is just logged.
  if (outputTimeBase_.num == 0) {
    if (inputs_.size() >= 2) {
      const bool differ = std::any_of(inputs_.begin() + 1, inputs_.end(), [&](const std::shared_ptr<Input>& in) {
        return av_cmp_q(in->timeBase, inputs_.front()->timeBase) != 0;
      });
      if (differ) LOG(3) << "must set output timebase, as input tracks have different timebase";
    }
    outputTimeBase_ = inputs_.front()->timeBase;
  }

  graph_ = avfilter_graph_alloc();
  CHECK(graph_ != nullptr) << "avfilter_graph_alloc failed";
  std::vector<audio_graph::Source> sources;
  for (const auto& in : inputs_)
    sources.push_back({in->name, in->timeBase, in->sampleRate, in->sampleFormat, in->channelLayout});
  audio_graph::Endpoints ends;
  audio_graph::Step failed = audio_graph::Step::kNone;
  int ret = audio_graph::CreateEndpoints(graph_, sources, outputName_, sampleFormat_, channelLayout_, sampleRate_,
                                         &buffersinkCtx_, &ends, &failed);
  // SendSample pushes frames through bufferCtx, so the contexts are copied back by index; sources
  // has the order of inputs_.
  for (size_t i = 0; i < sources.size(); ++i) inputs_[i]->bufferCtx = sources[i].context;
  if (ret >= 0) {
    const std::string desc = GenFilterDesc();
    LOG(1) << "filter desc: " << desc;
    ret = audio_graph::ParseAndConfigure(graph_, desc, &ends, &failed);
  }
  if (ret < 0) {
    error_ = NewAVError(ret, GraphStepText(failed));
    LOG(3) << *error_;
    return;
  }
  LOG(1) << "AudioMixer Output: " << audio_graph::DescribeSinkInput(buffersinkCtx_);
}

// An unknown trackId fails the CHECK, so callers use the result without a null test.
std::shared_ptr<AudioMixer::Input> AudioMixer::GetInputOfTrack(int trackId) const {
  auto itr = std::find_if(inputs_.begin(), inputs_.end(),
                          [&](const std::shared_ptr<Input>& in) { return in->trackId == trackId; });
  CHECK(itr != inputs_.end());
  return *itr;
}

void AudioMixer::SendEOF(int trackId) {
  LOG(1) << "send eof: " << trackId;
  SendSample(trackId, nullptr);
}

// One call can give no mixed sample or several, since amix may have to wait for its other inputs.
void AudioMixer::SendSample(int trackId, const std::shared_ptr<MediaSample>& sample) {
  if (!inited_) Init();
  if (error_) return;
  std::shared_ptr<Input> input = GetInputOfTrack(trackId);

  std::vector<std::shared_ptr<AVFrame>> frames;
  if (sample) {
    const int ret = input->resampler->Convert(sample->frame.get(), frames);
    if (ret < 0) {
      LOG(3) << "Resampler->Convert failed, " << FFmpegErrorToString(ret);
      error_ = NewAVError(ret, "Resampler->Convert");
      return;
    }
    // A copy, so later changes to the caller's meta do not reach the mix; a sample without meta
    // counts as default values.
    input->lastMeta = std::make_shared<MediaSampleMeta>(sample->meta ? *sample->meta : MediaSampleMeta());
  } else {
    // Set before the sink is read, so frames released by this end of track no longer list its
    // metadata.
    input->eof = true;
    input->resampler->SendEOF(frames);
  }
  for (const auto& frame : frames) {
    const int ret = av_buffersrc_add_frame_flags(input->bufferCtx, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0) {
      error_ = NewAVError(ret, "AudioMixer add frame");
      return;
    }
  }
  if (!sample) {
    // A null frame marks the end of the source. It follows the resampler's remaining frames,
    // because the source takes no more after it.
    const int ret = av_buffersrc_add_frame_flags(input->bufferCtx, nullptr, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0) {
      error_ = NewAVError(ret, "AudioMixer add frame");
      return;
    }
  }

  std::vector<std::shared_ptr<AVFrame>> mixed;
  error_ = DoRecvFrames(mixed);
  if (error_) return;
  for (const auto& frame : mixed) {
    auto result = std::make_shared<MixedAudioSample>();
    // Going through microseconds keeps fractions of a millisecond: pts 1024 in 1/48000 is 21333
    // us, so 21.333 ms.
    const double mediaMs = double(av_rescale_q(frame->pts, outputTimeBase_, AVRational{1, 1000000})) / 1000.0;
    auto metaCopy = [&](const std::shared_ptr<MediaSampleMeta>& from) {
      auto meta = std::make_shared<MediaSampleMeta>(from ? *from : MediaSampleMeta());
      meta->mediaTimeMs = mediaMs;
      return meta;
    };
    for (const auto& in : inputs_)
      if (!in->eof) result->metas.push_back(metaCopy(in->lastMeta));
    // Once the last track has ended, the rest of the mix still needs a meta and takes the one of
    // the track just ended.
    if (result->metas.empty()) result->metas.push_back(metaCopy(input->lastMeta));
    result->sample = std::make_shared<MediaSample>(frame);
    result->sample->meta = std::make_shared<MediaSampleMeta>(*result->metas.front());
    mixedSamples_.push_back(result);
  }
}

std::shared_ptr<Error> AudioMixer::DoRecvFrames(std::vector<std::shared_ptr<AVFrame>>& frames) {
  if (!inited_) Init();
  if (error_) return error_;
  const AVRational sinkTimeBase = av_buffersink_get_time_base(buffersinkCtx_);
  for (;;) {
    auto frame = NewAVFrame();
    const int ret = av_buffersink_get_frame(buffersinkCtx_, frame.get());
    // EAGAIN means the graph needs more input, EOF that it has finished; both end the read without
    // an error.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) return NewAVError(ret, "AudioMixer get frame");
    switch (stamper_.Stamp(frame.get(), sinkTimeBase, outputTimeBase_)) {
      case audio_graph::OutputStamper::Result::kStamped:
        break;
      case audio_graph::OutputStamper::Result::kCorrectedWithoutValid:
        LOG(3) << "audio mixer unexpected lastValidOutputPts_ == AV_NOPTS_VALUE";
        [[fallthrough]];
      case audio_graph::OutputStamper::Result::kCorrected:
        LOG(1) << "audio mixer output nopts. correct to: " << frame->pts << " nb_samples " << frame->nb_samples;
        break;
    }
    frames.push_back(frame);
  }
  return nullptr;
}

// After an error, samples mixed earlier stay in the list and are not handed over.
std::shared_ptr<Error> AudioMixer::RecvSamples(std::vector<std::shared_ptr<MixedAudioSample>>& out) {
  if (error_) return error_;
  out.insert(out.end(), mixedSamples_.begin(), mixedSamples_.end());
  mixedSamples_.clear();
  return nullptr;
}

}  // namespace zor
