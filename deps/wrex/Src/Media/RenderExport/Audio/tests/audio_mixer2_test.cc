/*
 * Builds small stereo mixers and checks three things: the filter graph text, the blocks that come
 * out, and how failures persist. The text test stops before Init. The sound tests go on to send
 * blocks per input, collect what is ready after each round, then send EOF and drain the rest. A
 * null sample ends one input, while SendEOF ends the whole mix. The failure tests expect every
 * later send to return the first error again.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "audio_fixtures.h"
#include "audio_mixer2.h"
#include "av_toolbox/frame_util.h"
#include "sample_time.h"

namespace wrex {
namespace {

using Blocks = std::vector<std::shared_ptr<zor::MediaSample>>;
constexpr AVRational kTb{1, 1000000};

// Returns the mixer before Init, so a test can still set fades. Each pair is a weight, then a
// volume; the expected texts show that a volume of -1 adds no volume filter, while 0 and 1 do.
std::shared_ptr<AudioMixer2> Mixer(const std::vector<std::pair<double, double>>& weightVolume) {
  auto mixer = std::make_shared<AudioMixer2>("testMixer");
  mixer->SetAudioSampleInfo(48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO);
  mixer->SetSamplePerCnt(1024);
  mixer->SetOutputTimeBase(kTb);
  for (const auto& [w, v] : weightVolume) mixer->AddInput(kTb, 48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, w, v);
  return mixer;
}

// Compares text only, so no FFmpeg graph is built. An input with neither volume nor fade goes
// straight into amix under its own label, such as [in0] in the second case.
TEST(AudioMixer2Test, GraphTexts) {
  const struct {
    std::vector<std::pair<double, double>> inputs;
    std::vector<AfadeValue> inputFades;
    std::shared_ptr<AfadeValue> outputFade;
    const char* text;
  } cases[] = {
      {{{1, 1}},
       {{0, false, true, 0, 48000}},
       std::make_shared<AfadeValue>(AfadeValue{0, true, false, 9, 1}),
       "[in0]volume=volume=1, afade=t=in:ss=0:ns=48000:curve=tri[in0Volume];[in0Volume]amix=inputs=1:duration=longest:"
       "weights=1, afade=t=out:st=9:d=1:curve=tri[out]"},
      {{{0.7, -1}, {0.3, 0.8}},
       {},
       nullptr,
       "[in1]volume=volume=0.8[in1Volume];[in0][in1Volume]amix=inputs=2:duration=longest:weights=0.7 0.3[out]"},
      // A volume of 0 keeps its filter; a fade alone takes the label; only an input's first fade counts;
      // samples are truncated, seconds written with six digits.
      {{{0.5, 0}, {0.5, -1}},
       {{1, true, true, 99.9, 480.7}, {1, false, true, 5, 5}},
       std::make_shared<AfadeValue>(AfadeValue{0, false, false, 123.4567, 0.25}),
       "[in0]volume=volume=0[in0Volume];[in1]afade=t=out:ss=99:ns=480:curve=tri[in1Volume];[in0Volume][in1Volume]"
       "amix=inputs=2:duration=longest:weights=0.5 0.5, afade=t=in:st=123.457:d=0.25:curve=tri[out]"},
  };
  for (const auto& c : cases) {
    auto mixer = Mixer(c.inputs);
    mixer->SetInputAfadeValue(c.inputFades);
    mixer->SetOutputAfadeValue(c.outputFade);
    EXPECT_EQ(mixer->GenFilterDesc(), c.text);
  }
}

// Sends `count` blocks of value on each listed input (in turn), from media time `fromMs`.
void Feed(AudioMixer2& mixer, const std::vector<int>& inputs, int count, double fromMs, float value, Blocks* out) {
  // Block k starts k * 1024 / 48 ms after fromMs, so the blocks join without a gap: 0, 21.33,
  // 42.67 ms and so on. Output is collected after each round, so the caller gets it in order.
  for (int k = 0; k < count; ++k) {
    for (int i : inputs) ASSERT_EQ(mixer.SendMediaSample(i, test::ExportBlock(fromMs + k * 1024 / 48.0, value)), nullptr);
    Blocks got;
    mixer.GetMixedSamples(got);
    out->insert(out->end(), got.begin(), got.end());
  }
}

TEST(AudioMixer2Test, VolumeZeroSilencesAndTheLongerInputSetsTheLength) {
  auto mixer = Mixer({{0.5, 0}, {0.5, 1}});
  ASSERT_EQ(mixer->Init(), nullptr);
  Blocks out;
  Feed(*mixer, {0, 1}, 10, 0, 0.8f, &out);
  // The first input ends; the second goes on alone.
  ASSERT_EQ(mixer->SendMediaSample(0, nullptr), nullptr);
  // The second input resumes at 10 * 1024 / 48 = 213.33 ms, exactly where its first ten blocks
  // ended.
  Feed(*mixer, {1}, 10, 10 * 1024 / 48.0, 0.8f, &out);
  ASSERT_EQ(mixer->SendEOF(), nullptr);
  Blocks rest;
  mixer->GetMixedSamples(rest);
  out.insert(out.end(), rest.begin(), rest.end());
  // A second drain after EOF must give nothing, which shows that the first one took everything.
  Blocks again;
  mixer->GetMixedSamples(again);
  EXPECT_TRUE(again.empty());

  int64_t samples = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const AVFrame* f = out[i]->frame.get();
    EXPECT_EQ(f->nb_samples, 1024) << i;
    EXPECT_EQ(f->format, AV_SAMPLE_FMT_FLTP);
    // The expected pts comes from the running sample count and not from the previous pts, so
    // rounding cannot add up. The second block starts at 1024 / 48 = 21.333 ms, about 21333 in the
    // microsecond time base.
    EXPECT_EQ(f->pts, MsToPts(samples / 48.0, kTb)) << i;
    // The output meta carries the pts number itself, in time base units, although the field's name
    // ends in Ms.
    EXPECT_EQ(out[i]->meta->mediaTimeMs, double(f->pts)) << "a plain number";
    samples += f->nb_samples;
  }
  // The longer input sent 10 + 10 blocks. The first input's ten overlap them and add no length.
  EXPECT_EQ(samples, 20 * 1024);
  // While both play, the silenced input leaves half the other (weights 0.5 and 0.5).
  const std::vector<float> left = test::Channel(out, 0);
  // Sample 2048 opens the third block, where both inputs still play: 0.8 * 0.5 + 0 * 0.5 = 0.4.
  EXPECT_NEAR(left[2048], 0.4f, 1e-4);
  // Once an input ends, amix gradually raises the share of those that remain, so the tail is
  // louder than 0.4.
  EXPECT_GT(left.back(), 0.4f);
}

TEST(AudioMixer2Test, AFailureIsKept) {
  auto mixer = std::make_shared<AudioMixer2>("testMixer");
  mixer->SetAudioSampleInfo(48000, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO);
  mixer->SetOutputTimeBase(kTb);
  // No abuffer source can be made for a format of NONE, so Init fails on the input side.
  mixer->AddInput(kTb, 48000, AV_SAMPLE_FMT_NONE, AV_CH_LAYOUT_STEREO, 1, -1);
  FErrorPtr e = mixer->Init();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->description, "AudioMixer2 create abuffer");
  EXPECT_EQ(e->domain, kWrexErrorDomain);
  // Compares with the error Init returned, so a new error with the same text would not do.
  EXPECT_EQ(mixer->SendMediaSample(0, test::ExportBlock(0, 0)), e);
  EXPECT_EQ(mixer->SendEOF(), e);
}

// Nine channels of no known layout cannot be mixed to stereo: the mix fails and stays failed.
TEST(AudioMixer2Test, SoundOfNoKnownLayoutFailsTheMix) {
  auto mixer = Mixer({{1.0, -1}});
  // Init succeeds because the input was declared as stereo. Only the block sent later has another
  // layout.
  ASSERT_EQ(mixer->Init(), nullptr);
  auto frame = zor::NewAVFrame();
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = 48000;
  frame->nb_samples = 1024;
  av_channel_layout_default(&frame->ch_layout, 9);
  // Guards the premise: if libavutil had a native default layout for nine channels, the block
  // might be mixed after all and the test would prove nothing.
  ASSERT_NE(frame->ch_layout.order, AV_CHANNEL_ORDER_NATIVE);
  // The buffer size follows from format, sample count and layout, so all three must be set before
  // this call.
  ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  auto block = std::make_shared<zor::MediaSample>(frame);
  SetMediaTime(block, 0);
  SetPtsFromMediaTime(block, kTb);
  FErrorPtr e = mixer->SendMediaSample(0, block);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->description, "AudioMixer2 resample");
  EXPECT_EQ(mixer->SendEOF(), e);
}

}  // namespace
}  // namespace wrex
