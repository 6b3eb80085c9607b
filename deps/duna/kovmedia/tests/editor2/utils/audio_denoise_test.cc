/*
 * Checks noise reduction at two levels: AudioDenoise on mono 16-bit blocks of 1024 samples at 48
 * kHz, and AudioSampleDenoise on media samples of other formats, rates and frame sizes. For the
 * first, the expected signals are rebuilt here step by step, Background feeding Voice, and
 * compared sample by sample. For the second, RunSampleDenoise sends and drains, and the tests look
 * at format, time stamps, metadata and total length. The last test measures levels in real speech
 * with added noise. In each case output is drained after every input and again after the end is
 * sent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

extern "C" {
#include <libavutil/channel_layout.h>
}
#include <speex/speex_preprocess.h>

#include "audio_test_frames.h"
#include "av_toolbox/frame_util.h"
#include "av_toolbox/rnn_denoise_sync.h"
#include "coding_helpers.h"
#include "editor2/utils/audio_denoise.h"
#include "editor2/utils/audio_sample_denoise.h"
#include "fixture.h"

namespace zor {
namespace {

using Frames = std::vector<std::shared_ptr<AVFrame>>;

// A tone with noise on top, the same for every run.
test::SampleFn NoisyTone() {
  // The noise is a hash of channel and sample index, not a random generator with state, so a
  // sample has the same value whichever frame or call asks for it.
  return [](int c, int64_t i) {
    uint32_t x = uint32_t(i * 2654435761u + uint32_t(c) * 40503u);
    x ^= x >> 13;
    x *= 1274126177u;
    // The hash's top 24 bits give a value in [0, 1), shifted and scaled to noise within 0.05
    // either way. With the tone the sum stays below 0.35, far from clipping in 16 bits.
    return 0.3 * std::sin(2 * M_PI * 300 * double(i) / 48000) + 0.1 * (double(x >> 8) / double(1 << 24) - 0.5);
  };
}

// Time stamps count samples, so block k starts at k * 1024 and the stamps follow one another
// without gaps.
Frames Blocks(int count) {
  Frames out;
  for (int k = 0; k < count; ++k)
    out.push_back(test::MakeAudioFrame(AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 48000, 1024, k * 1024, k * 1024,
                                       NoisyTone()));
  return out;
}

// Reads the first plane as nb_samples 16-bit values, which is right for mono s16 frames alone.
std::vector<int16_t> Samples16(const Frames& frames) {
  std::vector<int16_t> out;
  for (const auto& f : frames) {
    const auto* s = reinterpret_cast<const int16_t*>(f->data[0]);
    out.insert(out.end(), s, s + f->nb_samples);
  }
  return out;
}

// The background signal worked out on its own: attenuated, then the preprocessor.
Frames Background(const Frames& in) {
  // One state serves all blocks, because the preprocessor's noise estimate carries over from block
  // to block. Its frame size has to match the 1024 samples handed to each run.
  SpeexPreprocessState* st = speex_preprocess_state_init(1024, 48000);
  // The ctl call takes its values by pointer, hence these variables.
  int on = 1, off = 0;
  float zero = 0;
  speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
  speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
  Frames out;
  for (const auto& f : in) {
    auto copy = NewAudioFrame(AV_CH_LAYOUT_MONO, 48000, 1024, AV_SAMPLE_FMT_S16);
    av_frame_copy_props(copy.get(), f.get());
    auto* d = reinterpret_cast<int16_t*>(copy->data[0]);
    const auto* s = reinterpret_cast<const int16_t*>(f->data[0]);
    // The cast cuts towards zero and does not round: 101 becomes 85.85 and then 85. Working on a
    // copy matters, since the preprocessor runs in place and the caller compares its input
    // afterwards.
    for (int i = 0; i < 1024; ++i) d[i] = int16_t(float(s[i]) * 0.85f);
    speex_preprocess_run(st, d);
    out.push_back(copy);
  }
  speex_preprocess_state_destroy(st);
  return out;
}

// Takes the output of Background, not the raw input, because the voice signal is derived from the
// already attenuated and preprocessed one. Only sample data is copied into the new frames, not
// their stamps, which is enough as the caller compares samples alone.
Frames Voice(const Frames& background) {
  RnnDenoiseSync voice;
  Frames out;
  for (const auto& f : background) {
    auto copy = NewAudioFrame(AV_CH_LAYOUT_MONO, 48000, 1024, AV_SAMPLE_FMT_S16);
    av_frame_copy(copy.get(), f.get());
    voice.SendFrame(copy);
    while (auto d = voice.RecvFrame()) out.push_back(d);
  }
  // Samples still held inside come out after the end is sent, so a second drain is needed to get
  // the full length.
  voice.SendEof();
  while (auto d = voice.RecvFrame()) out.push_back(d);
  return out;
}

Frames Denoise(const Frames& in, float bgm, float voice) {
  AudioDenoise denoise({1, 48000}, bgm, voice);
  Frames out;
  for (const auto& f : in) {
    denoise.SendFrame(f);
    while (auto d = denoise.RecvFrame()) out.push_back(d);
  }
  denoise.SendEof();
  while (auto d = denoise.RecvFrame()) out.push_back(d);
  return out;
}

TEST(AudioDenoiseTest, WeightsPickTheBackgroundOrTheVoiceSignal) {
  const Frames in = Blocks(20);
  const std::vector<int16_t> original = Samples16(in);
  const Frames background = Background(in);
  const struct {
    float bgm, voice;
    // With weights 1/0 the result has to equal the background signal, with 0/1 the voice signal.
    // Each case thus isolates one branch of the mix.
    std::vector<int16_t> expected;
  } cases[] = {{1, 0, Samples16(background)}, {0, 1, Samples16(Voice(background))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "weights " << c.bgm << "/" << c.voice);
    const Frames out = Denoise(in, c.bgm, c.voice);
    const std::vector<int16_t> got = Samples16(out);
    // Lengths are asserted first, since the loop below indexes both vectors with one counter.
    ASSERT_EQ(got.size(), c.expected.size());
    int64_t next = 0;
    for (const auto& f : out) {
      EXPECT_EQ(f->pts, next);
      EXPECT_EQ(f->format, AV_SAMPLE_FMT_S16);
      next += f->nb_samples;
    }
    // One step of difference is allowed for rounding when the weighted signals are turned back
    // into 16 bits.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], c.expected[i], 1) << "sample " << i;
  }
  // The frames given in are never changed.
  EXPECT_EQ(Samples16(in), original);
}

TEST(AudioDenoiseTest, BlocksOfOtherSizesAndInputAfterTheEndAreIgnored) {
  AudioDenoise denoise({1, 48000}, 0.5f, 0.5f);
  // One sample less and one more than a block: neither is padded, cut or kept for later, so the
  // end below yields nothing.
  for (int n : {1023, 1025})
    denoise.SendFrame(test::MakeAudioFrame(AV_SAMPLE_FMT_S16, AV_CH_LAYOUT_MONO, 48000, n, 0, 0, NoisyTone()));
  denoise.SendFrame(nullptr);
  denoise.SendEof();
  EXPECT_EQ(denoise.RecvFrame(), nullptr);
  // This block has the right size and would be accepted earlier; it is dropped because the end was
  // already sent.
  denoise.SendFrame(Blocks(1).front());
  denoise.SendEof();
  EXPECT_EQ(denoise.RecvFrame(), nullptr);
}

// Sends all samples, then the end, and returns what came out. A null return from SendSample or
// RecvSample means no error, and a null sample with no error means there is nothing more for now.
std::vector<std::shared_ptr<MediaSample>> RunSampleDenoise(AudioSampleDenoise& denoise,
                                                           const std::vector<std::shared_ptr<MediaSample>>& in) {
  std::vector<std::shared_ptr<MediaSample>> out;
  auto drain = [&] {
    for (;;) {
      std::shared_ptr<MediaSample> s;
      EXPECT_EQ(denoise.RecvSample(s), nullptr);
      if (!s) break;
      out.push_back(s);
    }
  };
  for (const auto& s : in) {
    EXPECT_EQ(denoise.SendSample(s), nullptr);
    drain();
  }
  denoise.SendEof();
  drain();
  return out;
}

TEST(AudioSampleDenoiseTest, StereoComesBackInItsOwnFormatWithTheMatchingMetadata) {
  AudioSampleDenoise denoise({1, 44100}, 0.5f, 0.5f);
  std::vector<std::shared_ptr<MediaSample>> in;
  for (int k = 0; k < 40; ++k) {
    in.push_back(test::MakeAudioSample(AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_STEREO, 44100, 1000, k * 1000, k * 1000,
                                       NoisyTone()));
    // The source time is just the input's index here, so that an output block reveals which input
    // its metadata came from.
    in.back()->meta->srcTimeMs = k;
  }
  const auto out = RunSampleDenoise(denoise, in);
  ASSERT_GT(out.size(), 30u);
  // Inputs hold 1000 samples and outputs 1024, so the two drift apart: the block at pts 2048
  // begins inside input 2, which spans 2000 to 2999, and must carry srcTimeMs 2. The clamp keeps
  // the index within the 40 inputs.
  for (const auto& s : out) {
    const AVFrame* f = s->frame.get();
    EXPECT_EQ(f->format, AV_SAMPLE_FMT_FLT);
    EXPECT_EQ(f->sample_rate, 44100);
    EXPECT_EQ(f->ch_layout.nb_channels, 2);
    EXPECT_EQ(f->nb_samples, 1024);
    // The newest input whose time stamp is not later than the block's.
    const double expected = std::clamp<double>(std::floor(double(f->pts) / 1000), 0, 39);
    EXPECT_EQ(s->meta->srcTimeMs, expected) << "pts " << f->pts;
  }
  // Only the rest short of a block at the very end is lost.
  const int64_t total = int64_t(out.size()) * 1024;
  // The 40 inputs hold 40000 samples, so more than 36928 have to come back.
  EXPECT_GT(total, 40000 - 3 * 1024);
  EXPECT_LE(total, 40000);
}

TEST(AudioSampleDenoiseTest, RatesBelow48kHzComeBackWhole) {
  // A denoised 48 kHz block gives less than an output block at these rates.
  const struct {
    int rate;
    uint64_t layout;
    int frameSamples;
  } cases[] = {{22050, AV_CH_LAYOUT_MONO, 2048}, {8000, AV_CH_LAYOUT_MONO, 1024}, {32000, AV_CH_LAYOUT_STEREO, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    AudioSampleDenoise denoise({1, c.rate}, 0.5f, 0.5f);
    std::vector<std::shared_ptr<MediaSample>> in;
    const int64_t samples = int64_t(c.rate) * 3;
    // Whole frames are sent until three seconds are covered, so the input may run past that: at
    // 22050 Hz, 66150 samples are wanted and 33 frames of 2048 give 67584.
    for (int64_t first = 0; first < samples; first += c.frameSamples)
      in.push_back(test::MakeAudioSample(AV_SAMPLE_FMT_S16, c.layout, c.rate, c.frameSamples, first, first,
                                         test::Sine(300, c.rate)));
    const auto out = RunSampleDenoise(denoise, in);
    int64_t total = 0;
    for (const auto& s : out) {
      // Each stamp is compared with the number of samples received so far. Two samples of slack
      // cover the rounding between the two rates, while a lost block would exceed it at once.
      EXPECT_NEAR(double(s->frame->pts), double(total), 2);
      total += s->frame->nb_samples;
    }
    // Only what is short of a block at either rate stays behind at the end.
    EXPECT_GT(total, samples - 3 * 1024);
  }
}

// espeak-ng speech with pauses around it, and seeded white noise, as raw 48 kHz float.
struct SpeechFixture {
  std::vector<float> clean, noise;
};

// Bytes short of a whole float at the end are dropped. The copy avoids reading floats through a
// byte pointer that may not be aligned for them.
std::vector<float> ReadFloats(const std::string& path) {
  std::vector<uint8_t> bytes = fftest::ReadAll(path);
  std::vector<float> out(bytes.size() / sizeof(float));
  memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// Made on first use and kept for the life of the process. If any step fails, both vectors stay
// empty and the test has to check for that.
const SpeechFixture& Speech() {
  static const SpeechFixture fixture = [] {
    const std::string espeak = "/usr/bin/espeak-ng";
    const std::string text = "The quick brown fox jumps over the lazy dog. Pack my box with five dozen jugs.";
    const std::string version = test::RunProgram({espeak, "--version"});
    // The delay and the padding put 1.5 seconds of silence, 72000 samples, on each side of the
    // speech. The test below takes its pause and speech ranges from these lengths.
    const std::vector<std::string> clean = {"-af", "aresample=48000,adelay=1500:all=1,apad=pad_dur=1.5", "-ac", "1",
                                            "-f", "f32le", "-c:a", "pcm_f32le"};
    const std::vector<std::string> noise = {"-f", "lavfi", "-i",
                                            "anoisesrc=color=white:amplitude=0.04:seed=11:sample_rate=48000", "-t",
                                            "12", "-f", "f32le", "-c:a", "pcm_f32le"};
    // The recipe collects what shapes the recording: the synthesizer's version, the text and both
    // argument lists. Anything new that affects the result belongs in it too.
    std::string recipe = version + "|" + text;
    for (const auto& a : clean) recipe += " " + a;
    for (const auto& a : noise) recipe += " " + a;
    const std::string dir = fftest::SharedFixtureDir("speech-fixture", recipe, [&](const std::string& root) {
      const std::string wav = root + "/speech.wav";
      test::RunProgram({espeak, "-s", "150", "-w", wav, text});
      // The speech tool's own result is not looked at; a missing wav file is what marks the
      // failure.
      if (!std::filesystem::exists(wav)) return false;
      std::vector<std::string> a = {"-i", wav};
      a.insert(a.end(), clean.begin(), clean.end());
      a.push_back(root + "/clean.f32");
      std::vector<std::string> b = noise;
      b.push_back(root + "/noise.f32");
      return fftest::RunFfmpegTool(a) && fftest::RunFfmpegTool(b);
    });
    SpeechFixture f;
    if (!dir.empty()) {
      f.clean = ReadFloats(dir + "/clean.f32");
      f.noise = ReadFloats(dir + "/noise.f32");
    }
    return f;
  }();
  return fixture;
}

TEST(AudioSampleDenoiseTest, NoiseInPausesFallsWhileSpeechKeepsItsLevel) {
  const SpeechFixture& f = Speech();
  ASSERT_FALSE(f.clean.empty()) << "making the speech recording failed";
  // The noise is indexed by the speech's length below, so it has to be at least as long.
  ASSERT_GE(f.noise.size(), f.clean.size());
  std::vector<float> noisy(f.clean.size());
  for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = f.clean[i] + f.noise[i];

  AudioSampleDenoise denoise({1, 48000}, 0.3f, 0.7f);
  std::vector<std::shared_ptr<MediaSample>> in;
  const int n = 960;
  // A rest shorter than 960 samples at the end is not sent; the matching part of the output stays
  // at zero.
  for (size_t first = 0; first + n <= noisy.size(); first += n)
    in.push_back(test::MakeAudioSample(AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_MONO, 48000, n, int64_t(first),
                                       int64_t(first), [&](int, int64_t i) { return double(noisy[size_t(i)]); }));
  const auto out = RunSampleDenoise(denoise, in);
  std::vector<double> denoised(noisy.size(), 0.0);
  for (const auto& s : out) {
    const std::vector<double> part = test::ChannelSamples(s->frame.get(), 0);
    for (size_t i = 0; i < part.size(); ++i) {
      const int64_t at = s->frame->pts + int64_t(i);
      // Samples are placed by time stamp and not by order of arrival, which lines the output up
      // with the input even if blocks come late. Positions outside the recording are skipped.
      if (at >= 0 && size_t(at) < denoised.size()) denoised[size_t(at)] = part[i];
    }
  }
  const std::vector<double> input(noisy.begin(), noisy.end());

  // Pauses: the lead-in after the preprocessor has learnt the noise.
  const size_t pauseFrom = 48000 / 2, pauseTo = 48000 * 14 / 10;
  const double pauseDrop = 20 * std::log10(test::Rms(denoised, pauseFrom, pauseTo) / test::Rms(input, pauseFrom, pauseTo));
  // Minus 6 dB is about half the amplitude.
  EXPECT_LT(pauseDrop, -6.0);

  // Speech: 20 ms windows where the clean speech is loud.
  const std::vector<double> clean(f.clean.begin(), f.clean.end());
  double inEnergy = 0, outEnergy = 0;
  const size_t window = 960;
  // Leaves out the 1.5 seconds of padding at the end.
  const size_t speechEnd = denoised.size() - 48000 * 3 / 2;
  for (size_t w = 48000 * 3 / 2; w + window <= speechEnd; w += window) {
    // Loudness is judged on the clean recording, so neither the added noise nor the denoiser
    // affects which windows count.
    if (test::Rms(clean, w, w + window) < 0.05) continue;
    const double a = test::Rms(input, w, w + window), b = test::Rms(denoised, w, w + window);
    inEnergy += a * a;
    outEnergy += b * b;
  }
  // Without one loud window the ratio below would divide by zero.
  ASSERT_GT(inEnergy, 0);
  // These are sums of squares, hence the factor 10, where the pause above compares amplitudes and
  // uses 20.
  const double speechChange = 10 * std::log10(outEnergy / inEnergy);
  EXPECT_GT(speechChange, -3.0);
  EXPECT_LT(speechChange, 3.0);
  RecordProperty("pause_drop_db", std::to_string(pauseDrop));
  RecordProperty("speech_change_db", std::to_string(speechChange));
}

}  // namespace
}  // namespace zor
