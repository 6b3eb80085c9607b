/*
 * Tests how a plan of source time ranges, each with a scale, changes audio timing.
 * AudioTimeRemapper validates the plan, fills its gaps and maps source times to output times;
 * AudioScaleFilter applies such a plan to samples, stretching, muting or passing them on. A scale
 * is output length over source length, so 0.5 plays twice as fast. FilterAll feeds a tone and
 * flushes with a null sample, and ExpectContiguous checks that the output stamps leave no gaps.
 * The last test runs ten minutes of audio to expose errors that add up slowly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "audio_test_frames.h"
#include "editor2/utils/audio_scale_filter.h"
#include "editor2/utils/audio_time_remapper.h"

namespace zor {
namespace {

using Samples = std::vector<std::shared_ptr<MediaSample>>;
using Block = AudioTimeRemapper::Block;

std::vector<AudioTimeScale> Plan(std::initializer_list<TimeScale> list) {
  std::vector<AudioTimeScale> out;
  for (const auto& t : list) out.emplace_back(t);
  return out;
}

TEST(AudioTimeScaleTest, TextAndValidity) {
  // The trailing K marks a muted range.
  EXPECT_EQ(AudioTimeScale(0, 1000, 0.5, 30, true).ToString(), "0.000000~1000.000000@0.500000,K");
  EXPECT_EQ(AudioTimeScale(0, 1000, 2, 30, false).ToString(), "0.000000~1000.000000@2.000000");
  EXPECT_FALSE(AudioTimeScale(0, 1000, 0, 30, false).IsValid());
  EXPECT_FALSE(AudioTimeScale(0, 1000, -1, 30, false).IsValid());
  // A scale this close to zero is refused just like zero, while below a range of only 0.000001 ms
  // is accepted.
  EXPECT_FALSE(AudioTimeScale(0, 1000, 0.000001, 30, false).IsValid());
  EXPECT_FALSE(AudioTimeScale(1000, 999, 1, 30, false).IsValid());
  EXPECT_TRUE(AudioTimeScale(1000, 1000.000001, 1, 30, false).IsValid());
  AudioTimeScale chained(0, 1, 1, 30, false);
  // Each setter returns the object itself and not a copy, so a chain changes the original.
  EXPECT_EQ(&chained.SetStart(5).SetEnd(9).SetScale(2).SetMuteAudio(true), &chained);
  EXPECT_EQ(chained.ToString(), "5.000000~9.000000@2.000000,K");
}

// One mapping: a source piece of the given start and duration, the output time where it begins,
// and the blocks it is split into. Block durations are in source time, before scaling.
struct MapCase {
  const char* name;
  std::vector<AudioTimeScale> plan;
  bool enabled;
  double srcTime, duration;
  double dstTime;
  std::vector<Block> blocks;
};

TEST(AudioTimeRemapperTest, MapsSourcePiecesAcrossThePlan) {
  // Example for the third case: 1500 lies 500 ms into a range of scale 0.5 that starts at output
  // 1000, giving 1000 + 250 = 1250. Source time outside the listed ranges counts at scale 1, and a
  // piece that crosses a border yields one block on each side. A plan without any real speed
  // change leaves the remapper disabled.
  const MapCase cases[] = {
      {"no segments", {}, false, 1500, 20, 1500, {{20, 1, false}}},
      {"unity and empty only", Plan({{0, 1000, 1}, {1000, 1000, 3}}), false, 700, 20, 700, {{20, 1, false}}},
      {"inside the slower half", Plan({{0, 1000, 1}, {1000, 2000, 0.5}}), true, 1500, 20, 1250, {{20, 0.5, false}}},
      {"before a late first segment", Plan({{500, 1000, 0.5}}), true, 100, 20, 100, {{20, 1, false}}},
      {"after the gap", Plan({{500, 1000, 0.5}}), true, 600, 20, 550, {{20, 0.5, false}}},
      {"crossing two segments", Plan({{0, 1000, 2}, {1000, 2000, 0.5}}), true, 900, 200, 1800,
       {{100, 2, false}, {100, 0.5, false}}},
      {"crossing the last end", Plan({{0, 1000, 1}, {1000, 2000, 0.5}}), true, 1900, 200, 1450,
       {{100, 0.5, false}, {100, 1, false}}},
      {"beyond the last segment", Plan({{0, 1000, 1}, {1000, 2000, 0.5}}), true, 2500, 20, 2000, {{20, 1, false}}},
      {"muted segment", Plan({{0, 1000, 0.5, 30, true}}), true, 100, 20, 50, {{20, 0.5, true}}},
  };
  for (const auto& c : cases) {
    AudioTimeRemapper remapper;
    std::string error;
    ASSERT_TRUE(remapper.Build(c.plan, &error)) << c.name << ": " << error;
    EXPECT_EQ(remapper.enabled(), c.enabled) << c.name;
    // No case expects -1, so an output time that was not written shows up.
    double dst = -1;
    std::vector<Block> blocks;
    ASSERT_TRUE(remapper.MapSrcTime(c.srcTime, c.duration, &dst, &blocks)) << c.name;
    EXPECT_NEAR(dst, c.dstTime, 1e-6) << c.name;
    ASSERT_EQ(blocks.size(), c.blocks.size()) << c.name;
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_NEAR(blocks[i].duration, c.blocks[i].duration, 1e-6) << c.name << " block " << i;
      EXPECT_EQ(blocks[i].scale, c.blocks[i].scale) << c.name << " block " << i;
      EXPECT_EQ(blocks[i].muteAudio, c.blocks[i].muteAudio) << c.name << " block " << i;
    }
  }
}

TEST(AudioTimeRemapperTest, FillsGapsAndCountsOutputStarts) {
  AudioTimeRemapper remapper;
  std::string error;
  ASSERT_TRUE(remapper.Build(Plan({{500, 1000, 0.5}, {1500, 2000, 2}}), &error));
  const auto& s = remapper.scales();
  ASSERT_EQ(s.size(), 4u);
  // The plan leaves 0 to 500 and 1000 to 1500 open, and both are filled at scale 1. Output starts
  // add up the scaled lengths: 500, then 500 * 0.5 more makes 750, then 500 more makes 1250.
  const double starts[] = {0, 500, 1000, 1500}, dst[] = {0, 500, 750, 1250}, scales[] = {1, 0.5, 1, 2};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s[i].start, starts[i]) << i;
    EXPECT_EQ(s[i].dstStart, dst[i]) << i;
    EXPECT_EQ(s[i].scale, scales[i]) << i;
    EXPECT_EQ(s[i].extraValue, 30.0) << i;
  }
}

TEST(AudioTimeRemapperTest, RejectsInvalidAndOverlappingPlans) {
  const struct {
    std::vector<AudioTimeScale> plan;
    const char* error;
  } cases[] = {
      {Plan({{0, 1000, 0.5}, {900, 2000, 1}}),
       " idx 1 met invalid timescale: 900.000000~2000.000000@1.000000 prevEnd 1000.000000"},
      {Plan({{0, 1000, 0}}), " idx 0 met invalid timescale: 0.000000~1000.000000@0.000000"},
      {Plan({{0, 500, 1}, {600, 500, 2}}), " idx 1 met invalid timescale: 600.000000~500.000000@2.000000"},
  };
  // The message names the index of the first bad range. The end of the previous range is added in
  // the overlap case, where the second range starts at 900 although the first runs to 1000.
  for (const auto& c : cases) {
    AudioTimeRemapper remapper;
    std::string error;
    EXPECT_FALSE(remapper.Build(c.plan, &error));
    EXPECT_EQ(error, c.error);
  }
}

// 48 kHz frames of n samples from source time `fromMs` to `toMs` through the filter, then the end.
Samples FilterAll(AudioScaleFilter& filter, AVSampleFormat format, uint64_t layout, double fromMs, double toMs, int n,
                  const test::SampleFn& value) {
  const int rate = 48000;
  Samples all;
  // There are 48 samples to a millisecond, and the sample position serves as the pts too. Frames
  // are sent whole, so unless the range is a multiple of n the last one reaches past toMs.
  for (int64_t first = int64_t(fromMs * 48); first < int64_t(toMs * 48); first += n) {
    Samples out;
    auto sample = test::MakeAudioSample(format, layout, rate, n, first, first, value);
    sample->meta->srcTimeMs = double(first) / 48;
    EXPECT_EQ(filter.Filter(sample, out), nullptr);
    all.insert(all.end(), out.begin(), out.end());
  }
  Samples out;
  // A null sample ends the stream and brings out what the filter still holds. Without it the total
  // length would come out short.
  EXPECT_EQ(filter.Filter(nullptr, out), nullptr);
  all.insert(all.end(), out.begin(), out.end());
  return all;
}

// Output stamps follow one another without gaps, from `first`.
void ExpectContiguous(const Samples& samples, int64_t first) {
  int64_t next = first;
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(samples[i]->frame->pts, next) << "frame " << i;
    EXPECT_NEAR(samples[i]->meta->mediaTimeMs, double(next) / 48, 1e-6) << "frame " << i;
    next += samples[i]->frame->nb_samples;
  }
}

TEST(AudioScaleFilterTest, WithoutSpeedChangePassesTheSampleRetimedFromTheClipStart) {
  // The second plan names a scale of 2, but for a range of zero length, so there is still no speed
  // change.
  for (const auto& plan : {std::vector<TimeScale>{}, std::vector<TimeScale>{{0, 5000, 1}, {5000, 5000, 2}}}) {
    AudioScaleFilter filter({1, 48000}, {1, 48000});
    filter.SetStartSrcTime(1000);
    filter.SetTimeScaleConfig(plan);
    auto sample = test::MakeAudioSample(AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_STEREO, 48000, 1024, 0, 96000, test::Sine(440, 48000));
    AVFrame* frame = sample->frame.get();
    Samples out;
    ASSERT_EQ(filter.Filter(sample, out), nullptr);
    ASSERT_EQ(out.size(), 1u);
    // The same sample and frame objects come back, with pts and media time rewritten in place. Pts
    // 96000 is 2000 ms; less the clip start of 1000 ms that leaves 1000 ms, pts 48000.
    EXPECT_EQ(out[0], sample);
    EXPECT_EQ(out[0]->frame.get(), frame);
    EXPECT_EQ(frame->pts, 48000);
    EXPECT_EQ(frame->format, AV_SAMPLE_FMT_S16);
    EXPECT_DOUBLE_EQ(out[0]->meta->mediaTimeMs, 1000);
  }
}

TEST(AudioScaleFilterTest, ErrorsOfConfigurationAndTimeBases) {
  AudioScaleFilter failed({1, 48000}, {1, 48000});
  failed.SetTimeScaleConfig(std::vector<TimeScale>{{0, 1000, 0.5}, {900, 2000, 1}});
  Samples out;
  // Run twice because the plan's error has to be reported on every call, not just the first.
  for (int i = 0; i < 2; ++i) {
    auto e = failed.Filter(test::MakeAudioSample(AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO, 48000, 480, 0, 0,
                                                 test::Sine(440, 48000)),
                           out);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, -57016301);
    EXPECT_EQ(e->description, " idx 1 met invalid timescale: 900.000000~2000.000000@1.000000 prevEnd 1000.000000");
    EXPECT_TRUE(out.empty());
  }
  // A later good plan clears the error.
  failed.SetTimeScaleConfig(std::vector<TimeScale>{});
  EXPECT_EQ(failed.Filter(nullptr, out), nullptr);

  // A time base with a zero on either side is refused. The input and the output base have codes of
  // their own.
  const struct {
    AVRational out, in;
    int code;
  } bases[] = {{{1, 48000}, {0, 1}, -57016302}, {{1, 48000}, {1, 0}, -57016302}, {{0, 1}, {1, 48000}, -57016303}};
  for (const auto& b : bases) {
    AudioScaleFilter filter(b.out, b.in);
    // Even a bare end of stream reports the bad time base; no sample is needed for the check.
    auto e = filter.Filter(nullptr, out);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, b.code);
  }
}

TEST(AudioScaleFilterTest, EndBeforeAnySampleGivesNothing) {
  AudioScaleFilter filter({1, 48000}, {1, 48000});
  filter.SetTimeScaleConfig(std::vector<TimeScale>{{0, 1000, 0.5}});
  Samples out;
  EXPECT_EQ(filter.Filter(nullptr, out), nullptr);
  EXPECT_TRUE(out.empty());
}

TEST(AudioScaleFilterTest, SpeedUpHalvesTheLengthAndKeepsThePitch) {
  // A clip starting at source 1000 ms, played twice as fast; planar stereo in.
  AudioScaleFilter filter({1, 48000}, {1, 48000});
  filter.SetStartSrcTime(1000);
  // Source 1000 to 3000 ms at 0.5 gives 1000 ms, or 48000 samples. Output stamps count from the
  // clip's start, so they begin at 0 and not at 1000 ms.
  filter.SetTimeScaleConfig(std::vector<TimeScale>{{1000, 3000, 0.5}});
  filter.MuteForScaleFactorLessThan(0.125);
  const Samples out = FilterAll(filter, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 1000, 3000, 960, test::Sine(440, 48000));
  ASSERT_FALSE(out.empty());
  ExpectContiguous(out, 0);
  int64_t total = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const AVFrame* f = out[i]->frame.get();
    // Planar input comes out interleaved once the speed changes, unlike the pass-through case,
    // which keeps its format.
    EXPECT_EQ(f->format, AV_SAMPLE_FMT_FLT);
    EXPECT_EQ(f->ch_layout.nb_channels, 2);
    EXPECT_LE(f->nb_samples, 1024);
    total += f->nb_samples;
  }
  EXPECT_NEAR(double(total), 48000, 48000 * 0.01);
  const std::vector<double> left = test::Concat(out, 0);
  // Away from the edges the tone still crosses zero 880 times a second.
  std::vector<double> middle(left.begin() + 4800, left.end() - 4800);
  // 440 Hz crosses zero twice per period. Merely playing the samples faster would double this to
  // 1760.
  EXPECT_NEAR(test::ZeroCrossingsPerSecond(middle, 48000), 880, 880 * 0.02);
  // Guards against a near-silent output, which the crossing count alone would not reveal.
  EXPECT_GT(test::Rms(middle, 0, middle.size()), 0.3);
}

TEST(AudioScaleFilterTest, SlowedAndTooFastStretchesAreSilenceOfTheirOutputLength) {
  AudioScaleFilter filter({1, 48000}, {1, 48000});
  // Scale 2 is slower than the source and 0.1 lies under the limit of 0.125, so neither range is
  // played. Silence still takes its place, or everything after it would move forward.
  filter.SetTimeScaleConfig(std::vector<TimeScale>{{0, 500, 2}, {500, 1000, 0.1}});
  filter.MuteForScaleFactorLessThan(0.125);
  const Samples out = FilterAll(filter, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 0, 1000, 480, test::Sine(440, 48000));
  ExpectContiguous(out, 0);
  int64_t total = 0;
  for (const auto& s : out) {
    total += s->frame->nb_samples;
    // Asserted before the lookup below, because at() throws when the key is missing.
    ASSERT_TRUE(s->meta->extras.count(kMetaKeyIsMuteAudioData));
    EXPECT_TRUE(any_cast<bool>(s->meta->extras.at(kMetaKeyIsMuteAudioData)));
    for (double v : test::ChannelSamples(s->frame.get(), 0)) ASSERT_EQ(v, 0.0);
  }
  // 500 ms at 2 and 500 ms at a tenth.
  EXPECT_EQ(total, 48000 + 2400);
}

TEST(AudioScaleFilterTest, OneSampleOverSlowAndFastStretchesIsMutedWhole) {
  AudioScaleFilter filter({1, 48000}, {1, 48000});
  filter.SetTimeScaleConfig(std::vector<TimeScale>{{0, 1000, 2}, {1000, 2000, 0.5}});
  filter.MuteForScaleFactorLessThan(0.125);
  Samples out;
  // Pts 43200 is 900 ms and 9600 samples last 200 ms, so the sample reaches from 900 to 1100 and
  // straddles the border at 1000.
  auto sample = test::MakeAudioSample(AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO, 48000, 9600, 0, 43200,
                                      test::Sine(440, 48000));
  ASSERT_EQ(filter.Filter(sample, out), nullptr);
  // 100 ms at 2 and 100 ms at 0.5: 250 ms of silence from output 1800 ms.
  ExpectContiguous(out, 1800 * 48);
  int64_t total = 0;
  for (const auto& s : out) {
    total += s->frame->nb_samples;
    EXPECT_LE(s->frame->nb_samples, 1024);
    // The silence is cut into frames of at most 1024 samples, and each piece keeps the source time
    // of the one sample it came from.
    EXPECT_DOUBLE_EQ(s->meta->srcTimeMs, 900);
  }
  EXPECT_EQ(total, 12000);
}

TEST(AudioScaleFilterTest, UnityStretchesAroundASpeedUpStayOnOneTimeline) {
  // Unity, then twice as fast, then unity again: 3 s of source in 2.5 s.
  AudioScaleFilter filter({1, 1000000}, {1, 48000});
  filter.SetTimeScaleConfig(std::vector<TimeScale>{{0, 1000, 1}, {1000, 2000, 0.5}, {2000, 3000, 1}});
  filter.MuteForScaleFactorLessThan(0.125);
  const Samples out = FilterAll(filter, AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 0, 3000, 1024, test::Sine(440, 48000));
  ASSERT_FALSE(out.empty());
  double end = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const AVFrame* f = out[i]->frame.get();
    const double ms = double(f->pts) / 1000;
    // Each frame has to start where the one before ended, within 2 ms. A jump would be most likely
    // where the scale changes between 1 and 0.5.
    if (i > 0) EXPECT_NEAR(ms, end, 2.0) << "frame " << i;
    EXPECT_NEAR(out[i]->meta->mediaTimeMs, ms, 1e-6);
    end = ms + f->nb_samples / 48.0;
  }
  EXPECT_NEAR(end, 2500, 25);
}

// Ten minutes of 8 kHz mono, two tones whose mix changes slowly, in frames of 1024.
constexpr int kLongRate = 8000;
// 4800000 samples, which is 4687 and a half frames of 1024.
constexpr int64_t kLongSamples = int64_t(kLongRate) * 600;

// The 180 Hz tone swells and fades between 0 and 0.3 about every 3.3 seconds while the 310 Hz tone
// stays at 0.2, so the peak remains within 0.5.
double Voice(int, int64_t i) {
  const double t = double(i) / kLongRate;
  return 0.3 * std::sin(2 * M_PI * 180 * t) * (1 + std::sin(2 * M_PI * 0.3 * t)) / 2 +
         0.2 * std::sin(2 * M_PI * 310 * t);
}

TEST(AudioScaleFilterTest, LongStretchesKeepTheirPlannedLength) {
  // Every stretch ends at its planned output time, where the next one starts,
  // and the clip lasts as planned within one frame.
  const struct {
    const char* name;
    std::vector<TimeScale> plan;
  } cases[] = {
      {"0.3", {{0, 600000, 0.3}}},
      {"0.7", {{0, 600000, 0.7}}},
      {"1.5", {{0, 600000, 1.5}}},
      {"3", {{0, 600000, 3}}},
      {"0.7, unity, 0.3, 1.5", {{0, 200000, 0.7}, {200000, 300000, 1}, {300000, 450000, 0.3}, {450000, 600000, 1.5}}},
  };
  // With one tick per sample, pts and sample counts can be compared directly.
  const AVRational tb{1, kLongRate};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioScaleFilter filter(tb, tb);
    filter.SetTimeScaleConfig(c.plan);
    filter.MuteForScaleFactorLessThan(0.125);
    Samples all, out;
    for (int64_t first = 0; first < kLongSamples; first += 1024) {
      // The last frame is cut to the 512 samples left, so that the source length matches the plan
      // exactly.
      const int n = int(std::min<int64_t>(1024, kLongSamples - first));
      ASSERT_EQ(filter.Filter(test::MakeAudioSample(AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO, kLongRate, n, first, first,
                                                    Voice),
                              out),
                nullptr);
      // The same vector is handed to each call, so Filter has to replace its content. Frames left
      // over from an earlier call would be added twice and break the stamp check below.
      all.insert(all.end(), out.begin(), out.end());
    }
    ASSERT_EQ(filter.Filter(nullptr, out), nullptr);
    all.insert(all.end(), out.begin(), out.end());
    ASSERT_FALSE(all.empty());

    // A stretch that ends short or long leaves a gap or an overlap before the
    // next one, which starts at its mapped output time.
    double planned = 0;
    // The mixed plan gives 140000 + 100000 + 45000 + 225000 = 510000 ms, which is 4080000 samples
    // at 8 kHz.
    for (const auto& t : c.plan) planned += (t.end - t.start) * t.scale * kLongRate / 1000;
    int64_t next = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      // Mapped and counted times may round a sample apart.
      ASSERT_LE(std::llabs(all[i]->frame->pts - next), 1) << "frame " << i << " of " << all.size();
      // Continues from the frame's actual stamp and not from a running count, so permitted
      // differences of one sample do not add up over thousands of frames.
      next = all[i]->frame->pts + all[i]->frame->nb_samples;
    }
    EXPECT_NEAR(double(next), planned, 1024);
  }
}

}  // namespace
}  // namespace zor
