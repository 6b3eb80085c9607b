/*
 * Mixes synthetic tracks through AudioMixer and checks the filter graph text, the mixed level, the
 * length, the stamps and the metadata. Tracks are added first, samples and ends are then sent per
 * track id, and RecvSamples appends whatever is ready to the caller's list. Constant signals make
 * the expected mix a matter of simple arithmetic. A separate test drives OutputStamper alone, with
 * bare frames.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "audio_test_frames.h"
#include "editor2/utils/audio_mixer.h"

namespace zor {
namespace {

using Mixed = std::vector<std::shared_ptr<MixedAudioSample>>;

test::SampleFn Constant(double v) {
  return [v](int, int64_t) { return v; };
}

TEST(AudioMixerTest, GraphTexts) {
  const struct {
    std::vector<double> weights;
    const char* text;
  } cases[] = {
      {{1}, "[in0]amix=inputs=1:duration=longest:weights=1[out]"},
      {{0.5, 1}, "[in0][in1]amix=inputs=2:duration=longest:weights=0.5 1[out]"},
      {{0.7, 0.3, 2.25}, "[in0][in1][in2]amix=inputs=3:duration=longest:weights=0.7 0.3 2.25[out]"},
  };
  for (const auto& c : cases) {
    AudioMixer mixer(48000, AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO);
    // The ids start at 10 while the expected texts name in0, in1 and so on: inputs are numbered by
    // the order of adding, not by track id.
    for (size_t i = 0; i < c.weights.size(); ++i)
      mixer.AddTrack(int(i) + 10, {1, 48000}, 48000, AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO, c.weights[i]);
    EXPECT_EQ(mixer.GenFilterDesc(), c.text);
  }
}

TEST(AudioMixerTest, ConstantTracksMixToTheirWeightedMean) {
  const struct {
    double w0, w1, v0, v1;
  } cases[] = {{1, 1, 0.5, -0.25}, {1, 3, 0.5, -0.25}, {0.2, 0.8, 0.4, 0.4}};
  for (const auto& c : cases) {
    AudioMixer mixer(48000, AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO);
    mixer.AddTrack(0, {1, 48000}, 48000, AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO, c.w0);
    // The second track comes as 44.1 kHz s16 and is converted first.
    mixer.AddTrack(1, {1, 44100}, 48000, AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO, c.w1);
    mixer.SetOutputTimeBase({1, 48000});
    for (int k = 0; k < 10; ++k) {
      // Both frames last 20 ms, 960 samples at 48 kHz and 882 at 44.1 kHz, so the tracks stay
      // level with each other.
      mixer.SendSample(0, test::MakeAudioSample(AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO, 48000, 960, 0, k * 960,
                                                Constant(c.v0)));
      mixer.SendSample(1, test::MakeAudioSample(AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 44100, 882, 0, k * 882,
                                                Constant(c.v1)));
    }
    Mixed mixed;
    ASSERT_EQ(mixer.RecvSamples(mixed), nullptr);
    ASSERT_FALSE(mixed.empty());
    // Weights are relative, as the sum is divided by their total: 1 and 3 with levels 0.5 and
    // -0.25 give (0.5 - 0.75) / 4 = -0.0625.
    const double expected = (c.w0 * c.v0 + c.w1 * c.v1) / (c.w0 + c.w1);
    std::vector<double> all;
    for (const auto& m : mixed) {
      auto part = test::ChannelSamples(m->sample->frame.get(), 0);
      all.insert(all.end(), part.begin(), part.end());
    }
    // Ten frames of 20 ms make 9600 samples per track. No end is sent, so part may still be held
    // back, but over half has to be out.
    ASSERT_GT(all.size(), 4800u);
    // Past the resampler's start-up the level is steady.
    for (size_t i = 200; i < all.size(); ++i) ASSERT_NEAR(all[i], expected, 2e-3) << i;
  }
}

TEST(AudioMixerTest, MixLastsAsLongAsTheLongestTrackWithTheMetadataOfOpenTracks) {
  AudioMixer mixer(48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO);
  // Different time bases, no output time base: the first track's stamps the output.
  mixer.AddTrack(7, {1, 48000}, 48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 1);
  mixer.AddTrack(8, {1, 1000}, 48000, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 1);
  Mixed mixed;
  auto send = [&](int track, int k) {
    // The same instants in two units: frame 3 has pts 2880 on track 7, counted in samples, and 60
    // on track 8, counted in milliseconds.
    auto s = test::MakeAudioSample(AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 48000, 960, 0, track == 7 ? k * 960 : k * 20,
                                   Constant(0.1));
    // Encodes track and frame in one number, so 8003 is frame 3 of track 8.
    s->meta->srcTimeMs = track * 1000 + k;
    mixer.SendSample(track, s);
  };
  for (int k = 0; k < 5; ++k) {
    send(7, k);
    send(8, k);
  }
  ASSERT_EQ(mixer.RecvSamples(mixed), nullptr);
  // The list is not cleared before the second receive, so this size marks where the mixes made
  // with both tracks open stop.
  const size_t bothOpen = mixed.size();
  mixer.SendEOF(8);
  for (int k = 5; k < 15; ++k) send(7, k);
  mixer.SendEOF(7);
  ASSERT_EQ(mixer.RecvSamples(mixed), nullptr);
  ASSERT_GT(bothOpen, 0u);

  int64_t next = 0;
  for (size_t i = 0; i < mixed.size(); ++i) {
    const auto& m = mixed[i];
    EXPECT_EQ(m->sample->frame->pts, next) << i;
    next += m->sample->frame->nb_samples;
    // Media time is in milliseconds and 48 samples make one: pts 960 gives 20.
    EXPECT_DOUBLE_EQ(m->metas.at(0)->mediaTimeMs, double(m->sample->frame->pts) / 48);
    EXPECT_EQ(m->sample->meta->srcTimeMs, m->metas[0]->srcTimeMs);
    // Equal in value but a separate object, so changing the mixed sample's metadata leaves the
    // track's entry as it was.
    EXPECT_NE(m->sample->meta, m->metas[0]);
    if (i < bothOpen) {
      ASSERT_EQ(m->metas.size(), 2u) << i;
      EXPECT_EQ(m->metas[1]->srcTimeMs, 8000.0 + double(i)) << i;
    } else {
      // The ended track no longer contributes metadata.
      ASSERT_EQ(m->metas.size(), 1u) << i;
      EXPECT_GE(m->metas[0]->srcTimeMs, 7005) << i;
      EXPECT_LE(m->metas[0]->srcTimeMs, 7014) << i;
    }
  }
  // Track 8 ends after 5 frames, yet the mix covers all 15 frames of track 7, 14400 samples.
  EXPECT_EQ(next, 15 * 960);
}

TEST(AudioMixerTest, AFailureStaysAndLaterSamplesAreIgnored) {
  AudioMixer mixer(48000, AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO);
  mixer.AddTrack(0, {1, 48000}, 48000, AV_SAMPLE_FMT_NONE, AV_CH_LAYOUT_MONO, 1);  // abuffer refuses it
  mixer.SendSample(0, test::MakeAudioSample(AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO, 48000, 480, 0, 0, Constant(0)));
  Mixed mixed;
  auto first = mixer.RecvSamples(mixed);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->description.find("(AudioMixer create abuffer)"), std::string::npos) << first->description;
  mixer.SendSample(0, test::MakeAudioSample(AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO, 48000, 480, 0, 480, Constant(0)));
  // The very same error object is expected, not merely an equal one: the first failure is kept and
  // the later sample starts no new attempt.
  EXPECT_EQ(mixer.RecvSamples(mixed), first);
  EXPECT_TRUE(mixed.empty());
}

TEST(AudioGraphStamperTest, FramesWithoutTimestampContinueTheCount) {
  audio_graph::OutputStamper stamper;
  const AVRational sink{1, 48000}, out{1, 1000000};
  const struct {
    int64_t pts;
    int samples;
    int64_t stamped;
    audio_graph::OutputStamper::Result result;
  } steps[] = {
      // Before any stamped frame the count starts at 0.
      {AV_NOPTS_VALUE, 480, 0, audio_graph::OutputStamper::Result::kCorrectedWithoutValid},
      {48000, 960, 1000000, audio_graph::OutputStamper::Result::kStamped},
      {AV_NOPTS_VALUE, 480, 1020000, audio_graph::OutputStamper::Result::kCorrected},
      {AV_NOPTS_VALUE, 480, 1030000, audio_graph::OutputStamper::Result::kCorrected},
  };
  // Stamps go from samples to microseconds. Pts 48000 is one second, 1000000; its 960 samples last
  // 20 ms, so the next unstamped frame gets 1020000, and the 480 samples of that one lead to
  // 1030000. The 480 samples before the first valid stamp do not shift it.
  for (const auto& s : steps) {
    AVFrame frame{};
    frame.pts = s.pts;
    frame.nb_samples = s.samples;
    EXPECT_EQ(stamper.Stamp(&frame, sink, out), s.result);
    EXPECT_EQ(frame.pts, s.stamped);
  }
}

}  // namespace
}  // namespace zor
