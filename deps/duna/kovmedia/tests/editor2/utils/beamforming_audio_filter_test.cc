#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "audio_test_frames.h"
#include "editor2/utils/beamforming_audio_filter.h"

namespace zor {
namespace {

using Samples = std::vector<std::shared_ptr<MediaSample>>;

// Channel c carries a tone of 200 * (c + 1) Hz.
double Channels(int c, int64_t i) { return 0.4 * std::sin(2 * M_PI * 200.0 * (c + 1) * double(i) / 48000); }

TEST(BeamformingAudioFilterTest, StereoPassesThroughUnchangedToTheEnd) {
  BeamformingAudioFilter filter(1, {1, 48000});
  filter.EnableBeamFormingAlgorithm(true);
  Samples out;
  std::vector<std::shared_ptr<MediaSample>> sent;
  for (int k = 0; k < 3; ++k) {
    sent.push_back(test::MakeAudioSample(AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 48000, 1024, k * 1024, k * 1024,
                                         Channels));
    ASSERT_EQ(filter.Filter(sent.back(), out), nullptr);
  }
  ASSERT_EQ(filter.Filter(nullptr, out), nullptr);
  ASSERT_EQ(out.size(), 4u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], sent[k]);
  EXPECT_EQ(out[3], nullptr);
}

TEST(BeamformingAudioFilterTest, FourChannelsGiveStereoOfTheFirstTwo) {
  for (AVSampleFormat format : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_S16}) {
    SCOPED_TRACE(av_get_sample_fmt_name(format));
    BeamformingAudioFilter filter(2, {1, 48000});
    filter.EnableBeamFormingAlgorithm(true);
    filter.SetRotation(3.2f, 0, 0);
    Samples out;
    // An end before any data gives nothing.
    ASSERT_EQ(filter.Filter(nullptr, out), nullptr);
    EXPECT_TRUE(out.empty());
    std::vector<double> expected[2];
    for (int k = 0; k < 4; ++k) {
      auto sample = test::MakeAudioSample(format, AV_CH_LAYOUT_QUAD, 48000, 1000, k * 1000, k * 1000, Channels);
      sample->meta->srcTimeMs = 100.0 + k;
      for (int c = 0; c < 2; ++c) {
        auto part = test::ChannelSamples(sample->frame.get(), c);
        expected[c].insert(expected[c].end(), part.begin(), part.end());
      }
      const size_t before = out.size();
      ASSERT_EQ(filter.Filter(sample, out), nullptr);
      for (size_t i = before; i < out.size(); ++i) {
        EXPECT_EQ(out[i]->meta->srcTimeMs, 100.0 + k);
        EXPECT_NE(out[i]->meta, sample->meta);
      }
    }
    const size_t beforeEnd = out.size();
    ASSERT_EQ(filter.Filter(nullptr, out), nullptr);
    for (size_t i = beforeEnd; i < out.size(); ++i) EXPECT_EQ(out[i]->meta->srcTimeMs, 103.0) << "drained frame";

    const AVSampleFormat planar = av_get_planar_sample_fmt(format);
    int64_t next = 0;
    for (const auto& s : out) {
      const AVFrame* f = s->frame.get();
      EXPECT_EQ(f->format, planar);
      EXPECT_EQ(f->ch_layout.nb_channels, 2);
      EXPECT_EQ(f->ch_layout.u.mask, AV_CH_LAYOUT_STEREO);
      EXPECT_EQ(f->sample_rate, 48000);
      EXPECT_EQ(f->pts, next);
      next += f->nb_samples;
    }
    for (int c = 0; c < 2; ++c) {
      const std::vector<double> got = test::Concat(out, c);
      ASSERT_EQ(got.size(), expected[c].size());
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[c][i]) << "channel " << c << " sample " << i;
      // Told apart by their tones: 200 and 400 Hz.
      EXPECT_NEAR(test::ZeroCrossingsPerSecond(got, 48000), 400.0 * (c + 1), 10);
    }
  }
}

}  // namespace
}  // namespace zor
