#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio_export_mixer.h"
#include "audio_fixtures.h"
#include "audio_reader.h"
#include "compare.h"
#include "fixture.h"
#include "sample_time.h"

namespace wrex {
namespace {

using Blocks = std::vector<std::shared_ptr<zor::MediaSample>>;

std::shared_ptr<AudioSampleInfo> Output() { return std::make_shared<AudioSampleInfo>(); }

std::shared_ptr<ExportBGMClip> Music(double pos, double fadeIn, double fadeOut, bool loop) {
  auto clip = std::make_shared<ExportBGMClip>();
  clip->url = test::Fixtures().music;
  clip->pos = pos;
  clip->start = 0;
  clip->end = 0;  // to the file's end
  clip->total = 1500;
  clip->vol = 1;
  clip->fadin = fadeIn;
  clip->fadout = fadeOut;
  clip->loop = loop;
  return clip;
}

// A clip of another file played at once to its end.
std::shared_ptr<ExportBGMClip> MusicOf(const std::string& path, double totalMs, double fadeOut) {
  auto clip = Music(-1, 0, fadeOut, false);
  clip->url = path;
  clip->total = totalMs;
  return clip;
}

// Export audio of `ms` at a constant level (silent by default) through the mixer; the blocks that come back.
Blocks MixExportAudio(AudioExportMixer& mixer, double ms, FErrorPtr* error = nullptr, float level = 0) {
  Blocks out;
  for (int k = 0; k * 1024 / 48.0 < ms; ++k) {
    FErrorPtr e = mixer.MixSample(test::ExportBlock(k * 1024 / 48.0, level));
    if (e) {
      if (error) *error = e;
      return out;
    }
    mixer.GetMixedSamples(out);
  }
  EXPECT_EQ(mixer.SendEOF(), nullptr);
  mixer.GetMixedSamples(out);
  return out;
}

// Output media times run on block by block and never past the export audio.
void ExpectOnTheTimeline(const Blocks& out, double exportMs) {
  ASSERT_FALSE(out.empty());
  double next = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_NEAR(GetMediaTime(out[i]), next, 0.05) << "block " << i;
    next = GetMediaTime(out[i]) + out[i]->frame->nb_samples / 48.0;
  }
  EXPECT_LE(GetMediaTime(out.back()), exportMs + 0.5);
}

TEST(AudioExportMixerTest, MusicAtOnceThenTheExportAudioAlone) {
  AudioExportMixer mixer({Music(-1, 0, 0, false)}, Output(), 0.5);
  const Blocks out = MixExportAudio(mixer, 3000);
  ExpectOnTheTimeline(out, 3000);
  EXPECT_TRUE(mixer.IsMixerFinish());
  const std::vector<float> left = test::Channel(out, 0);
  // Half the music's level while it plays, from the very first block; nothing after its 1.5 s.
  EXPECT_GT(test::Rms(left, 0, 4800), 0.02);
  EXPECT_GT(test::Rms(left, 48000, 62400), 0.02);
  EXPECT_EQ(test::Rms(left, 48 * 1700, left.size()), 0.0);
}

TEST(AudioExportMixerTest, ALoopPlaysTheFileAgainAndAgain) {
  AudioExportMixer mixer({Music(-1, 0, 0, true)}, Output(), 0.5);
  Blocks out;
  for (int k = 0; k * 1024 / 48.0 < 4000; ++k) {
    ASSERT_EQ(mixer.MixSample(test::ExportBlock(k * 1024 / 48.0, 0)), nullptr);
    mixer.GetMixedSamples(out);
    EXPECT_FALSE(mixer.IsMixerFinish());
  }
  ExpectOnTheTimeline(out, 4000);
  const std::vector<float> left = test::Channel(out, 0);
  for (double fromS : {0.2, 1.7, 3.2}) EXPECT_GT(test::Rms(left, size_t(fromS * 48000), size_t((fromS + 0.2) * 48000)), 0.02) << fromS;
}

// Channel 0 of the file's sound as Debian's ffmpeg decodes it from the start.
std::vector<float> ReferenceLeft(const std::string& path) {
  const std::string raw =
      fftest::CommandOutput("/usr/bin/ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -c:a pcm_f32le -f f32le -");
  std::vector<float> all(raw.size() / sizeof(float));
  if (!all.empty()) memcpy(all.data(), raw.data(), all.size() * sizeof(float));
  std::vector<float> left;
  for (size_t i = 0; i < all.size(); i += 2) left.push_back(all[i]);
  return left;
}

// A block of AAC overlaps the one before it: a clip starting on a block edge (the file's start
// behind the encoder's priming block, or a later edge) decodes its first block whole.
TEST(AudioExportMixerTest, AClipStartingOnABlockEdgeGetsItsFirstBlockWhole) {
  const std::string path = test::Fixtures().music;
  const std::vector<float> reference = ReferenceLeft(path);
  ASSERT_GT(reference.size(), 40000u);
  for (const int startBlock : {0, 20}) {
    SCOPED_TRACE(startBlock);
    const int64_t first = int64_t(startBlock) * 1024;
    AudioReader reader(path, first * 1000.0 / 44100, 0);
    ASSERT_EQ(reader.Init(), nullptr);
    std::vector<float> left;
    int64_t pts = AV_NOPTS_VALUE;
    for (;;) {
      std::shared_ptr<zor::MediaSample> s;
      ASSERT_EQ(reader.NextSample(s), nullptr);
      if (!s) break;
      if (pts == AV_NOPTS_VALUE) pts = s->frame->pts;
      ASSERT_EQ(s->frame->format, AV_SAMPLE_FMT_FLTP);
      const float* c0 = reinterpret_cast<const float*>(s->frame->extended_data[0]);
      left.insert(left.end(), c0, c0 + s->frame->nb_samples);
    }
    EXPECT_EQ(pts, first);
    ASSERT_EQ(left.size(), reference.size() - size_t(first));
    double worst = 0;
    for (size_t i = 0; i < 2048; ++i)
      worst = std::max(worst, double(std::fabs(left[i] - reference[size_t(first) + i])));
    EXPECT_LT(worst, 1e-3);
  }
}

TEST(AudioExportMixerTest, FadesInAndOutOverTheClipsPass) {
  // Played to the file's end: the fade-out ends where the file does (1.5 s after its start at 1 s).
  AudioExportMixer mixer({Music(1000, 400, 400, false)}, Output(), 0.5);
  const Blocks out = MixExportAudio(mixer, 3000);
  ExpectOnTheTimeline(out, 3000);
  const std::vector<float> left = test::Channel(out, 0);
  auto rms = [&](double fromMs, double toMs) { return test::Rms(left, size_t(fromMs * 48), size_t(toMs * 48)); };
  EXPECT_EQ(rms(0, 990), 0.0);              // not before its position
  EXPECT_LT(rms(1000, 1100), rms(1500, 1900) * 0.5);  // fading in
  EXPECT_GT(rms(1500, 1900), 0.02);         // full
  EXPECT_LT(rms(2380, 2490), rms(1500, 1900) * 0.5);  // fading out to the end
}

// Clip blocks longer or shorter than the export's: the clip plays to its end, and
// every export sample comes out once.
TEST(AudioExportMixerTest, ClipsOfOtherRatesKeepTheirEndAndTheExportAudio) {
  const struct {
    std::string path;
    double fileMs;
    float exportValue;
  } cases[] = {{test::Fixtures().mono8k, 2000, 0}, {test::Fixtures().hires, 4000, 0.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    AudioExportMixer mixer({MusicOf(c.path, c.fileMs, 0)}, Output(), 0.5);
    Blocks out;
    int64_t in = 0;
    for (int k = 0; k * 1024 / 48.0 < 3000; ++k) {
      ASSERT_EQ(mixer.MixSample(test::ExportBlock(k * 1024 / 48.0, c.exportValue)), nullptr);
      in += 1024;
      mixer.GetMixedSamples(out);
    }
    ASSERT_EQ(mixer.SendEOF(), nullptr);
    mixer.GetMixedSamples(out);
    ExpectOnTheTimeline(out, 3000);
    int64_t samples = 0;
    for (const auto& b : out) samples += b->frame->nb_samples;
    EXPECT_EQ(samples, in);
    const std::vector<float> left = test::Channel(out, 0);
    const double endMs = std::min(c.fileMs, 3000.0);
    EXPECT_GT(test::Rms(left, size_t(48 * (endMs - 40)), size_t(48 * (endMs - 5))), 0.02);
    if (c.fileMs < 3000) EXPECT_EQ(test::Rms(left, size_t(48 * (c.fileMs + 60)), left.size()), 0.0);
  }
}

// The output fade-out silences the export audio with the clip: past the fade's end (and the
// export block it ends in) the export audio is back at its level, though the clip's file decodes
// on (8 kHz: its last block reaches 2048 ms).
TEST(AudioExportMixerTest, TheExportAudioIsBackOnceTheFadeOutHasEnded) {
  const struct {
    std::string path;
    double totalMs;
  } cases[] = {{test::Fixtures().mono8k, 2000}, {test::Fixtures().music, 1500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    AudioExportMixer mixer({MusicOf(c.path, c.totalMs, 400)}, Output(), 0.5);
    FErrorPtr error;
    const Blocks out = MixExportAudio(mixer, 3000, &error, 0.25f);
    ASSERT_EQ(error, nullptr);
    ExpectOnTheTimeline(out, 3000);
    const std::vector<float> left = test::Channel(out, 0);
    ASSERT_GT(left.size(), size_t(48 * 2200));
    EXPECT_LT(test::Rms(left, size_t(48 * (c.totalMs - 30)), size_t(48 * (c.totalMs - 5))), 0.05);  // faded
    size_t silent = 0;
    for (size_t i = size_t(48 * (c.totalMs + 1024 / 48.0)); i < size_t(48 * (c.totalMs + 150)); ++i)
      silent += std::fabs(left[i]) < 0.2f;
    EXPECT_EQ(silent, 0u);
  }
}

TEST(AudioExportMixerTest, AFileWithoutAudioFailsTheMix) {
  auto clip = Music(-1, 0, 0, false);
  clip->url = test::Fixtures().videoOnly;
  AudioExportMixer mixer({clip}, Output(), 0.5);
  FErrorPtr e;
  MixExportAudio(mixer, 100, &e);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->description, "no audio tracks");
  EXPECT_EQ(e->domain, "AudioReader");
  EXPECT_EQ(mixer.MixSample(test::ExportBlock(100, 0)), e);
}

TEST(AudioExportMixerTest, EffectsWaitingForAnEarlierOneStartOneAfterAnother) {
  std::vector<std::shared_ptr<AudioEffectClip>> effects;
  for (double pos : {0.0, 200.0}) {
    auto e = std::make_shared<AudioEffectClip>();
    e->url = test::Fixtures().music;
    e->pos = pos;
    e->start = 0;
    e->end = 500;
    e->total = 1500;
    e->vol = 1;
    e->weight_ = 0.5;
    effects.push_back(e);
  }
  AudioExportMixer mixer(effects, Output());
  const Blocks out = MixExportAudio(mixer, 2000);
  ExpectOnTheTimeline(out, 2000);
  const std::vector<float> left = test::Channel(out, 0);
  // The second starts when the first has ended (about 0.5 s), not at its position.
  EXPECT_GT(test::Rms(left, 48 * 600, 48 * 900), 0.02);
  EXPECT_EQ(test::Rms(left, 48 * 1100, left.size()), 0.0);
  EXPECT_TRUE(mixer.IsMixerFinish());
}

}  // namespace
}  // namespace wrex
