/*
 * Runs whole clips through AudioExport and checks the length, timing and level of the blocks that
 * come out. Each test keeps the same order: Init, StartClip, samples, EndClip, SendEOF, with the
 * mixed blocks fetched after each batch sent and again after each end. The last test adds a
 * transition and silence, then encodes the result to AAC and asks ffprobe for its duration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "audio_export.h"
#include "audio_fixtures.h"
#include "av_toolbox/frame_util.h"
#include "codec/input_setting_key.h"
#include "editor2/reader/media_asset_reader.h"
#include "editor2/reader/media_asset_reader_frame_output.h"
#include "editor2/writer/media_asset_writer.h"
#include "editor2/writer/media_asset_writer_frame_input.h"
#include "fixture.h"
#include "sample_time.h"

namespace wrex {
namespace {

using Blocks = std::vector<std::shared_ptr<zor::MediaSample>>;
constexpr AVRational kTb{1, 1000000};

// Decoded audio of a file, with its track's time base.
Blocks Decode(const std::string& url, AVRational* timeBase) {
  auto asset = std::make_shared<zor::MediaAsset>(url, 0);
  EXPECT_EQ(asset->Load(), nullptr);
  // at(0) throws for a file without an audio track instead of reading past an empty list.
  auto track = asset->TracksWithMediaType(AVMEDIA_TYPE_AUDIO).at(0);
  *timeBase = track->timeBase;
  auto reader = std::make_shared<zor::MediaAssetReader>(asset);
  auto output = std::make_shared<zor::MediaAssetReaderFrameOutput>(track, zor::OutputSettings(), nullptr);
  reader->AddOutput(output);
  EXPECT_EQ(reader->StartReading(), nullptr);
  Blocks out;
  for (;;) {
    std::shared_ptr<zor::MediaSample> s;
    EXPECT_EQ(output->NextSample(s), nullptr);
    if (!s) break;
    out.push_back(s);
  }
  return out;
}

// A 48 kHz tone block in the source time base 1/48000.
std::shared_ptr<zor::MediaSample> ToneBlock(int64_t first) {
  auto frame = zor::NewAudioFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 1024; ++i)
      reinterpret_cast<float*>(frame->extended_data[c])[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(first + i) / 48000));
  // With a time base of 1/48000 the pts is simply the sample index. The same index sets the sine's
  // phase, so consecutive blocks join without a jump.
  frame->pts = first;
  return std::make_shared<zor::MediaSample>(frame);
}

// Fetches into a fresh list and appends it, so out keeps the earlier blocks whatever
// GetMixedSample does with the list it gets.
void Take(AudioExport& audio, Blocks* out) {
  Blocks got;
  audio.GetMixedSample(got);
  out->insert(out->end(), got.begin(), got.end());
}

// Tries one speed on each side of the mute limit: factor 0.1 must give pure silence and 0.125 must
// still sound, and both must keep the length that the speed change implies.
TEST(AudioExportTest, SpeedsBeyondTheMuteLimitGiveSilenceOfTheOutputLength) {
  const struct {
    double factor;
    bool silent;
  } cases[] = {{0.1, true}, {0.125, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    AudioExport audio(2, AV_CH_LAYOUT_STEREO);
    audio.Init({}, 0.5, {});
    ASSERT_EQ(audio.StartClip(0, -1, 0, 0, 1000 * c.factor, 0, 0, {1, 48000}, {ExporterTimeScale2(c.factor, 0, 2000)},
                              true, ClipAudioMode2Default, false, 0, 0),
              nullptr);
    Blocks out;
    // 96000 samples are the 2000 ms that the time scale covers. They make 93.75 blocks, so 94 are
    // sent and the last runs 256 samples over.
    for (int64_t first = 0; first < 96000; first += 1024) {
      ASSERT_EQ(audio.SendMediaSample(ToneBlock(first)), nullptr);
      Take(audio, &out);
    }
    ASSERT_EQ(audio.EndClip(0), nullptr);
    Take(audio, &out);
    ASSERT_EQ(audio.SendEOF(), nullptr);
    Take(audio, &out);
    const std::vector<float> left = test::Channel(out, 0);
    // Factor 0.1 plans 9600 samples and 0.125 plans 12000; two blocks of tolerance cover the
    // rounding to whole blocks at the ends.
    EXPECT_NEAR(double(left.size()), 2000 * c.factor * 48, 2 * 1024);
    // A sine of amplitude 0.5 has an RMS of about 0.35, so 0.2 shows that the tone survived, with
    // room for quieter edges.
    const double rms = test::Rms(left, 0, left.size());
    if (c.silent)
      EXPECT_EQ(rms, 0.0);
    else
      EXPECT_GT(rms, 0.2);
  }
}

TEST(AudioExportTest, TenMinutesAtAnySpeedLastTheirPlannedLength) {
  // 8 kHz mono source in its own time base; the export makes 48 kHz stereo.
  // A changed speed adds to the clip's planned length no more than one block
  // beyond what the clip's end adds at unity speed.
  constexpr int kRate = 8000;
  constexpr int64_t kSamples = int64_t(kRate) * 600;
  double unityExtra = 0, unityEndExtraMs = 0;
  // Factor 1.0 has to run first: it fills unityExtra and unityEndExtraMs, which the other factors
  // are measured against.
  for (double factor : {1.0, 0.3, 0.7, 1.5, 3.0}) {
    SCOPED_TRACE(factor);
    AudioExport audio(2, AV_CH_LAYOUT_STEREO);
    audio.Init({}, 0.5, {});
    const double planMs = 600000 * factor;
    ASSERT_EQ(audio.StartClip(0, 1.0, 0, 0, planMs, 0, 0, {1, kRate}, {ExporterTimeScale2(factor, 0, 600000)}, true,
                              ClipAudioMode2Default, false, 0, 0),
              nullptr);
    size_t blocks = 0;
    double last = -1;
    // A failed ASSERT in here leaves only the lambda, not the test, so the feeding loop carries on
    // after it.
    auto take = [&] {
      Blocks got;
      audio.GetMixedSample(got);
      for (const auto& b : got) {
        ASSERT_EQ(b->frame->nb_samples, 1024);
        const double ms = GetMediaTime(b);
        // Blocks must follow each other by 21.33 ms, so a gap or an overlap shows at the block
        // where it occurs. The negative start value exempts the first block, which has none before
        // it.
        if (last >= 0) ASSERT_NEAR(ms, last + 1024 / 48.0, 1e-3) << "block " << blocks;
        last = ms;
        ++blocks;
      }
    };
    for (int64_t first = 0; first < kSamples; first += 1024) {
      auto frame = zor::NewAudioFrame(AV_CH_LAYOUT_MONO, kRate, 1024, AV_SAMPLE_FMT_FLT);
      auto* p = reinterpret_cast<float*>(frame->data[0]);
      for (int i = 0; i < 1024; ++i) {
        const double t = double(first + i) / kRate;
        // A 180 Hz tone that swells and fades every 3.3 s lies over a steady 310 Hz one, so the
        // level keeps changing. The sum stays within 0.5 and cannot clip.
        p[i] = float(0.3 * std::sin(2 * M_PI * 180 * t) * (1 + std::sin(2 * M_PI * 0.3 * t)) / 2 +
                     0.2 * std::sin(2 * M_PI * 310 * t));
      }
      frame->pts = first;
      ASSERT_EQ(audio.SendMediaSample(std::make_shared<zor::MediaSample>(frame)), nullptr);
      take();
    }
    ASSERT_EQ(audio.EndClip(0), nullptr);
    take();
    ASSERT_EQ(audio.SendEOF(), nullptr);
    take();
    // The surplus is measured twice, by sample count and by the end time of the last block. At
    // factor 0.3 the plan is 180000 ms, or 8640000 samples, which is 8437.5 blocks; whole blocks
    // alone therefore cannot hit it exactly.
    const double extra = double(blocks) * 1024 - planMs * 48, endExtraMs = last + 1024 / 48.0 - planMs;
    if (factor == 1.0) {
      unityExtra = extra;
      unityEndExtraMs = endExtraMs;
      // The clip's end adds less than a tenth of a second.
      EXPECT_LT(std::fabs(unityExtra), 4800);
      continue;
    }
    EXPECT_NEAR(extra, unityExtra, 1024);
    EXPECT_NEAR(endExtraMs, unityEndExtraMs, 1024 / 48.0);
  }
}

TEST(AudioExportTest, ClipsTransitionAndSilenceGiveTimedBlocksThatEncodeToThePlannedLength) {
  AVRational srcTb;
  const Blocks source = Decode(test::Fixtures().quad, &srcTb);
  ASSERT_FALSE(source.empty());
  // The stereo check on the output only proves a downmix if the source really has four channels.
  ASSERT_EQ(source.front()->frame->ch_layout.nb_channels, 4);

  AudioExport audio(2, AV_CH_LAYOUT_STEREO);
  audio.Init({}, 0.5, {});
  Blocks out;
  // Clip 0: one second as it is, then one second at double speed: 1500 media ms;
  // denoised, and its four channels brought to stereo.
  ASSERT_EQ(audio.StartClip(0, 1.0, 0, 0, 1500, 100, 0, srcTb,
                            {ExporterTimeScale2(1, 0, 1000), ExporterTimeScale2(0.5, 1000, 2000)}, true,
                            ClipAudioMode2Beamforming, true, 0.3f, 0.7f),
            nullptr);
  int directions = 0;
  // Answers each request with a direction of zeros and counts it; the count later shows that the
  // export did ask.
  audio.SetOnGetSpatialInfo([&](double, std::shared_ptr<AudioSpatialInfo>& info) {
    info = std::make_shared<AudioSpatialInfo>();
    ++directions;
  });
  for (const auto& s : source) {
    if (PtsToMs(s->frame->pts, srcTb) >= 2000) break;
    ASSERT_EQ(audio.SendMediaSample(s), nullptr);
    Take(audio, &out);
  }
  ASSERT_EQ(audio.EndClip(0), nullptr);
  Take(audio, &out);
  // Counted after EndClip's remaining blocks were fetched, so out[clip0Blocks] is the first block
  // of the transition.
  const size_t clip0Blocks = out.size();
  EXPECT_GT(directions, 0);

  // Clip 1 has no audio; a 500 ms transition from clip 0 opens it, then silence.
  audio.SetOnGetSpatialInfo(nullptr);
  ASSERT_EQ(audio.StartClip(1, 1.0, 1500, 0, 1500, 0, 200, {1, 1000000}, {}, false, ClipAudioMode2Default, false, 0, 0),
            nullptr);
  ASSERT_EQ(audio.StartTransform(0, 1, 1.0, 1.0, 1.5, 0.5), nullptr);
  double t = 1500;
  // Steps of 21.33 ms make 24 units, the last at 1990.67. The silence loop goes on with the same
  // t, from 2012, so no gap opens between the two.
  for (; t < 2000; t += 1024 / 48.0) {
    auto unit = std::make_shared<InputUnit>(std::vector<std::shared_ptr<zor::MediaSample>>{test::ExportBlock(t, 0)},
                                            test::ExportBlock(t, 0.25f));
    ASSERT_EQ(audio.SendTransform(unit), nullptr);
    Take(audio, &out);
  }
  for (; t < 3000; t += 1024 / 48.0) {
    ASSERT_EQ(audio.SendSilentSample(t, 1), nullptr);
    Take(audio, &out);
  }
  ASSERT_EQ(audio.EndTransform(0, 1), nullptr);
  Take(audio, &out);
  ASSERT_EQ(audio.EndClip(1), nullptr);
  Take(audio, &out);
  ASSERT_EQ(audio.SendEOF(), nullptr);
  Take(audio, &out);
  // A second fetch after the end must find nothing, or blocks would be written twice.
  Blocks again;
  audio.GetMixedSample(again);
  EXPECT_TRUE(again.empty());

  // 1500 ms hold about 70 blocks, so 60 leaves room for what the clip's start and end may cost.
  ASSERT_GT(clip0Blocks, 60u);
  double last = -1;
  for (size_t i = 0; i < out.size(); ++i) {
    const AVFrame* f = out[i]->frame.get();
    ASSERT_EQ(f->nb_samples, 1024) << i;
    EXPECT_EQ(f->format, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(f->sample_rate, 48000);
    EXPECT_EQ(f->ch_layout.nb_channels, 2);
    EXPECT_GT(GetMediaTime(out[i]), last) << i;
    last = GetMediaTime(out[i]);
  }
  // The last silent block starts at 2993.33 and ends at 3014.67, so the end can miss 3000 by up to
  // one block.
  EXPECT_NEAR(last + 1024 / 48.0, 3000, 1024 / 48.0 + 1);
  // The transition's first block sits at its unit's media time.
  EXPECT_NEAR(GetMediaTime(out[clip0Blocks]), 1500, 1e-6);
  // Clip 0 sounds, the silence after the transition does not.
  const std::vector<float> left = test::Channel(out, 0);
  EXPECT_GT(test::Rms(left, 0, 48 * 900), 0.02);
  // 2100 ms lies well past 2012, where the silent samples begin, so nothing of the transition's
  // 0.25 level falls into this range.
  EXPECT_EQ(test::Rms(left, 48 * 2100, left.size()), 0.0);

  // Written as AAC, the file lasts the planned 3 s within a frame.
  fftest::TempDir dir;
  const std::string path = dir.Path("audio.mp4");
  {
    zor::MediaAssetWriter writer(path, "mp4", {});
    auto input = std::make_shared<zor::MediaAssetWriterFrameInput>(zor::InputSettings{
        {zor::kCodecID, AV_CODEC_ID_AAC},
        {zor::kTimebase, AVRational{1, 48000}},
        {zor::kAudioSampleFormat, AV_SAMPLE_FMT_FLTP},
        {zor::kAudioBitrate, 128000},
        {zor::kAudioSampleRate, 48000},
        {zor::kAudioChannelLayout, uint64_t(AV_CH_LAYOUT_STEREO)}});
    writer.AddInput(input);
    ASSERT_EQ(writer.StartWriting(), nullptr);
    for (const auto& b : out) {
      // The blocks are timed in media milliseconds while the encoder input counts in 1/48000 s, so
      // the pts is set anew: 1500 ms becomes 72000.
      SetPtsFromMediaTime(b, AVRational{1, 48000});
      ASSERT_EQ(input->AppendSample(b), nullptr);
    }
    ASSERT_EQ(writer.FinishWriting(), nullptr);
  }
  // These options make ffprobe print the bare duration in seconds. If it prints nothing, fscanf
  // does not return 1 and the check below fails.
  FILE* probe = popen(("/usr/bin/ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str(), "r");
  ASSERT_NE(probe, nullptr);
  double duration = 0;
  EXPECT_EQ(fscanf(probe, "%lf", &duration), 1);
  pclose(probe);
  EXPECT_NEAR(duration, 3.0, 1024 / 48000.0);
}

}  // namespace
}  // namespace wrex
