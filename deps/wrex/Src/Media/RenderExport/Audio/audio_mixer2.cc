/*
 * Builds an FFmpeg filter graph from the registered inputs and runs audio blocks through it. The
 * setters and AddInput must come before Init, because the graph is built from their values; the
 * first SendMediaSample calls Init if nobody has. Each send resamples the block, feeds it to its
 * input's source, pulls whatever the graph has ready and queues it in mixedSamples_, which
 * GetMixedSamples hands over. The first error is kept in error_ and returned by later sends.
 */
#include "audio_mixer2.h"

#include <sstream>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

#include "audio_sample_info.h"
#include "av_toolbox/frame_util.h"
#include "compare.h"
#include "llog.h"
#include "sample_time.h"

namespace wrex {

const char* const AudioMixer2::DURATION_LONGEST = "longest";

namespace {

using zor::audio_graph::Step;

const char* GraphStepText(Step step) {
  switch (step) {
    case Step::kCreateSource: return "AudioMixer2 create abuffer";
    case Step::kCreateSink: return "AudioMixer2 create abuffersink";
    case Step::kSinkFormat: return "AudioMixer2 set sink sample format";
    case Step::kSinkLayout: return "AudioMixer2 set sink channel layouts";
    case Step::kSinkRate: return "AudioMixer2 set sink sample rate";
    case Step::kParse: return "AudioMixer2 graph parse";
    case Step::kConfig: return "AudioMixer2 graph config";
    case Step::kNone: break;
  }
  return "AudioMixer2";
}

}  // namespace

AudioMixer2::AudioMixer2(const std::string& name) : name_(name) {}

// The graph owns its filters, so this also frees the contexts behind sourceContext and
// sinkContext_. A graph that was never allocated is null, which the call accepts.
AudioMixer2::~AudioMixer2() { avfilter_graph_free(&graph_); }

void AudioMixer2::SetAudioSampleInfo(int sampleRate, AVSampleFormat sampleFormat, int64_t channelLayout) {
  sampleRate_ = sampleRate;
  sampleFormat_ = sampleFormat;
  channelLayout_ = channelLayout;
}

// The format given here is what the resampler produces and the graph's source declares; blocks
// sent later may differ from it. SetSamplePerCnt must be called earlier, as the count is read only
// while the input is added.
int AudioMixer2::AddInput(AVRational timeBase, int sampleRate, AVSampleFormat sampleFormat, int64_t channelLayout,
                          double weight, double volume) {
  auto input = std::make_shared<Input>();
  input->weight = double(float(weight));
  input->volume = volume;
  input->name = "in" + std::to_string(inputs_.size());
  input->sampleRate = sampleRate;
  input->sampleFormat = sampleFormat;
  input->channelLayout = channelLayout;
  input->timeBase = timeBase;
  input->resampler = std::make_shared<zor::AudioResampler>(timeBase);
  input->resampler->SetOutFormat(sampleFormat);
  input->resampler->SetOutSampleRate(sampleRate);
  // The channel count is the number of bits set in the layout mask: 3 (stereo) gives 2, 4 (mono)
  // gives 1.
  input->resampler->SetOutChannel(av_popcount64(uint64_t(channelLayout)), uint64_t(channelLayout));
  if (samplePerCnt_ > 0) input->resampler->SetSampleCountEveryOutFrame(samplePerCnt_);
  inputs_.push_back(input);
  return int(inputs_.size()) - 1;
}

// Sample positions are cast to integers because a stream prints a double with six significant
// digits: 4848123 would come out as 4.84812e+06.
std::string AudioMixer2::GenAfadeFilterDesc(const AfadeValue& fade) const {
  std::ostringstream os;
  os << (fade.isFadeOut ? "afade=t=out" : "afade=t=in");
  if (fade.inSamples)
    os << ":ss=" << int64_t(fade.start) << ":ns=" << int64_t(fade.duration);
  else
    os << ":st=" << fade.start << ":d=" << fade.duration;
  os << ":curve=tri";
  return os.str();
}

std::string AudioMixer2::GenFilterDesc() const {
  std::ostringstream os;
  std::vector<std::string> labels;
  for (size_t i = 0; i < inputs_.size(); ++i) {
    const Input& in = *inputs_[i];
    std::string label = "[" + in.name + "]";
    bool written = false;
    // Volume 0 still gets a filter and mutes the input; only a negative value leaves it out.
    if (greateEqual(in.volume, 0)) {
      os << label << "volume=volume=" << in.volume;
      written = true;
    }
    for (const auto& fade : inputAfades_) {
      if (fade.inputIndex != int(i)) continue;
      os << (written ? ", " : label) << GenAfadeFilterDesc(fade);
      written = true;
      // An input gets one fade at most: the first entry with its index wins.
      break;
    }
    // An input without filters goes into amix under its source label, since there is no chain to
    // name.
    if (written) {
      label = "[" + in.name + "Volume]";
      os << label << ";";
    }
    labels.push_back(label);
  }
  // Labels and weights are both written in input order, which is how amix pairs them.
  for (const auto& l : labels) os << l;
  os << "amix=inputs=" << inputs_.size() << ":duration=" << duration_ << ":weights=";
  for (size_t i = 0; i < inputs_.size(); ++i) os << (i ? " " : "") << inputs_[i]->weight;
  // This fade follows amix, so it acts on the sum of all inputs and not on one of them.
  if (outputAfade_) os << ", " << GenAfadeFilterDesc(*outputAfade_);
  os << "[" << outputName_ << "]";
  return os.str();
}

FErrorPtr AudioMixer2::Fail(int code, const char* text) {
  error_ = NewWrexError(code, text, kWrexErrorDomain);
  LOG(3) << name_ << " " << text << " failed, " << zor::FFmpegErrorToString(code);
  return error_;
}

FErrorPtr AudioMixer2::Init() {
  CHECK(!inputs_.empty()) << name_ << " mixer without inputs";
  // Set before anything can fail, so that a send after a failed Init returns error_ and does not
  // build a second graph.
  inited_ = true;
  graph_ = avfilter_graph_alloc();
  CHECK(graph_ != nullptr) << "avfilter_graph_alloc failed";
  std::vector<zor::audio_graph::Source> sources;
  for (const auto& in : inputs_)
    sources.push_back({in->name, in->timeBase, in->sampleRate, in->sampleFormat, uint64_t(in->channelLayout)});
  zor::audio_graph::Endpoints ends;
  Step failed = Step::kNone;
  int ret = zor::audio_graph::CreateEndpoints(graph_, sources, outputName_, sampleFormat_, uint64_t(channelLayout_),
                                              sampleRate_, &sinkContext_, &ends, &failed);
  // Sends address their source through this pointer, so it is copied from the local list before
  // that goes away.
  for (size_t i = 0; i < sources.size(); ++i) inputs_[i]->sourceContext = sources[i].context;
  if (ret >= 0) {
    const std::string desc = GenFilterDesc();
    LOG(1) << "filter desc: " << desc;
    ret = zor::audio_graph::ParseAndConfigure(graph_, desc, &ends, &failed);
  }
  if (ret < 0) return Fail(ret, GraphStepText(failed));
  LOG(1) << "AudioMixer2 Output: " << zor::audio_graph::DescribeSinkInput(sinkContext_);
  return kWrexNoError;
}

// One send may yield no mixed block or several, because the graph holds audio back until it can
// mix it.
FErrorPtr AudioMixer2::SendMediaSample(int index, const std::shared_ptr<zor::MediaSample>& sample) {
  if (error_) return error_;
  if (!inited_) Init();
  if (error_) return error_;
  CHECK(index >= 0 && size_t(index) < inputs_.size()) << name_ << " no input " << index;
  Input& input = *inputs_[size_t(index)];

  std::vector<std::shared_ptr<AVFrame>> frames;
  if (sample) {
    const int64_t pts = sample->frame ? sample->frame->pts : AV_NOPTS_VALUE;
    // Sound the resampler cannot bring to the output (channels of no known layout) fails the mix.
    if (sample->frame) {
      const int converted = input.resampler->Convert(sample->frame.get(), frames);
      if (converted < 0) return Fail(converted, "AudioMixer2 resample");
    }
    // Timestamps that do not increase are only logged; the block is mixed all the same. The check
    // starts once a pts above 0 has been seen.
    if (input.lastPts > 0 && pts <= input.lastPts) {
      LOG(3) << name_ << " send aud sample error pts less than last input index " << index << " pts " << pts << " < "
             << input.lastPts << " error media " << sample->meta->mediaTimeMs << " nb sample "
             << (sample->frame ? sample->frame->nb_samples : 0);
    }
    input.lastPts = pts;
  } else {
    input.eof = true;
    // Collects what the resampler still holds. These frames must enter the graph before the null
    // frame below, after which the source takes no more.
    input.resampler->SendEOF(frames);
  }
  for (const auto& frame : frames) {
    // With KEEP_REF the graph takes its own reference, and the frame here stays owned by its
    // shared_ptr.
    const int ret = av_buffersrc_add_frame_flags(input.sourceContext, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0) return Fail(ret, "AudioExportMixer2 add frame");
  }
  if (!sample) {
    // A null frame tells the source that its stream has ended.
    const int ret = av_buffersrc_add_frame_flags(input.sourceContext, nullptr, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0) return Fail(ret, "AudioExportMixer2 add frame");
  }

  std::vector<std::shared_ptr<AVFrame>> mixed;
  error_ = RecvSamples(mixed);
  if (error_) return error_;
  for (const auto& frame : mixed) {
    auto block = std::make_shared<zor::MediaSample>(frame);
    // A plain number here; the users turn it into milliseconds.
    block->meta->mediaTimeMs = double(frame->pts);
    if (lastOutputPts_ > 0 && frame->pts <= lastOutputPts_) {
      LOG(3) << name_ << " rec aud sample error pts less than last input index" << index << " pts " << frame->pts
             << " < " << lastOutputPts_ << " nb sample " << frame->nb_samples;
    }
    lastOutputPts_ = frame->pts;
    if (frame->nb_samples > kExportAudioBlockSamples) LOG(3) << " error nb samples " << frame->nb_samples;
    mixedSamples_.push_back(block);
  }
  return kWrexNoError;
}

// Pulls frames until the sink has none left. EAGAIN means that the graph needs more input and EOF
// that it is finished; both end the loop normally, while other negative codes fail the mixer.
FErrorPtr AudioMixer2::RecvSamples(std::vector<std::shared_ptr<AVFrame>>& out) {
  const AVRational sinkTimeBase = av_buffersink_get_time_base(sinkContext_);
  for (;;) {
    auto frame = zor::NewAVFrame();
    const int ret = av_buffersink_get_frame(sinkContext_, frame.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) return Fail(ret, "AudioExportMixer2 get frame");
    // The frame is kept in all three cases, which differ only in what is logged. The stamper is a
    // member, so its state carries over from one call to the next.
    switch (stamper_.Stamp(frame.get(), sinkTimeBase, outputTimeBase_)) {
      case zor::audio_graph::OutputStamper::Result::kStamped:
        break;
      case zor::audio_graph::OutputStamper::Result::kCorrectedWithoutValid:
        LOG(3) << "audio bgm mixer unexpected lastValidOutputPts_ == AV_NOPTS_VALUE";
        [[fallthrough]];
      case zor::audio_graph::OutputStamper::Result::kCorrected:
        LOG(1) << name_ << " audio mixer output nopts. correct to: " << frame->pts << " nb_samples "
               << frame->nb_samples;
        break;
    }
    out.push_back(frame);
  }
  return kWrexNoError;
}

void AudioMixer2::GetMixedSamples(std::vector<std::shared_ptr<zor::MediaSample>>& out) {
  out.clear();
  // Leaves mixedSamples_ empty, so each block is handed out once.
  out.swap(mixedSamples_);
}

// Stops at the first input that fails. The last mixed blocks are only queued, so GetMixedSamples
// must still be called afterwards.
FErrorPtr AudioMixer2::SendEOF() {
  for (size_t i = 0; i < inputs_.size(); ++i) {
    FErrorPtr e = SendMediaSample(int(i), nullptr);
    if (e) return e;
  }
  return kWrexNoError;
}

}  // namespace wrex
