/*
 * Runs generated audio and flat-coloured pictures through the resampler, the RNN denoiser and the
 * scaler and checks what comes out. The audio stages hold samples back, so the tests feed frames,
 * collect the output after each one, then signal the end and collect the rest. Sample counts,
 * timestamps and order are checked along with the sample values. The scaler works one frame at a
 * time, but needs Init first and then accepts just the shape it was set up for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include "av_toolbox/audio_resampler.h"
#include "av_toolbox/frame_util.h"
#include "av_toolbox/rnn_denoise_sync.h"
#include "av_toolbox/scaler.h"
#include "coding_helpers.h"
#include "test_sources.h"

namespace zor {
namespace {

using Frames = std::vector<std::shared_ptr<AVFrame>>;

int64_t TotalSamples(const Frames& frames) {
  int64_t n = 0;
  for (const auto& f : frames) n += f->nb_samples;
  return n;
}

TEST(AudioResamplerTest, RegroupsIntoFixedFramesAndKeepsEverySample) {
  AudioResampler resampler(AVRational{1, 48000});
  resampler.SetOutFormat(AV_SAMPLE_FMT_FLTP);
  resampler.SetSampleCountEveryOutFrame(1024);
  Frames out;
  std::vector<int16_t> sent;  // interleaved stereo
  const size_t expected_counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // 960 k / 1024 rounded down, k = 1..10
  for (int k = 0; k < 10; ++k) {
    // Times count samples because the time base is 1/48000. The last argument differs per frame,
    // so mixed-up frames would show as wrong samples.
    auto in = test::NoiseAudioFrame(AV_SAMPLE_FMT_S16, 48000, 960, int64_t(k) * 960, uint32_t(k));
    const auto* s = reinterpret_cast<const int16_t*>(in->data[0]);
    // Each frame has 960 samples for each of two interleaved channels, hence 1920 values.
    sent.insert(sent.end(), s, s + 2 * 960);
    ASSERT_EQ(resampler.Convert(in.get(), out), 0);
    EXPECT_EQ(out.size(), expected_counts[k]) << k;
  }
  // The end flushes what did not fill a frame: 9600 - 9 x 1024 = 384 samples, sent as a tenth,
  // shorter frame.
  ASSERT_EQ(resampler.SendEOF(out), 0);
  ASSERT_EQ(out.size(), 10u);
  size_t at = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const AVFrame* f = out[i].get();
    EXPECT_EQ(f->nb_samples, i + 1 < out.size() ? 1024 : 9600 - 9 * 1024) << i;
    EXPECT_EQ(f->pts, int64_t(i) * 1024) << i;
    EXPECT_EQ(f->format, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(f->ch_layout.nb_channels, 2);
    // `at` runs across frame borders, so a sample lost, repeated or moved anywhere shifts
    // everything after it. Value 2 * at + c of the interleaved input belongs to channel c. The
    // tolerance of 1e-4 is about three 16-bit steps.
    for (int j = 0; j < f->nb_samples; ++j, ++at)
      for (int c = 0; c < 2; ++c)
        ASSERT_NEAR(reinterpret_cast<const float*>(f->extended_data[c])[j], sent[2 * at + c] / 32768.0f, 1e-4)
            << "sample " << at;
  }
  EXPECT_EQ(at, 9600u);
}

TEST(AudioResamplerTest, WithoutRegroupingEachConvertGivesItsFrame) {
  AudioResampler resampler(AVRational{1, 44100});
  Frames out;
  for (int k = 0; k < 4; ++k) {
    // The times advance by 1000 while a frame holds just 700 to 703 samples. The output must
    // follow the input's times here and not count samples.
    auto in = test::NoiseAudioFrame(AV_SAMPLE_FMT_FLTP, 44100, 700 + k, 1000 * k, uint32_t(k));
    ASSERT_EQ(resampler.Convert(in.get(), out), 0);
    ASSERT_EQ(out.size(), size_t(k + 1));
    EXPECT_EQ(out.back()->nb_samples, 700 + k);
    EXPECT_EQ(out.back()->pts, 1000 * k);
    // With no conversion asked for, the second channel must match byte for byte, at 4 bytes per
    // float.
    EXPECT_EQ(memcmp(out.back()->extended_data[1], in->extended_data[1], size_t(700 + k) * 4), 0);
  }
}

TEST(AudioResamplerTest, RateChangesLoseNoSamplesAndKeepTimeContinuous) {
  struct Case {
    AVRational time_base;
    int frame_samples;  // input frames at 48 kHz; those at other rates last as long
    int regroup;        // samples per output frame
  } cases[] = {
      {{1, 48000}, 960, 1024},
      // Each drained rest comes out as a frame of its own.
      {{1, 48000}, 960, 0},
      // Microsecond times with one-second frames overflow 32 bits.
      {{1, 1000000}, 48000, 1024},
  };
  for (const auto& c : cases) {
    AudioResampler resampler(c.time_base);
    resampler.SetOutSampleRate(48000);
    resampler.SetSampleCountEveryOutFrame(c.regroup);
    Frames out;
    int64_t pts = 0;
    // Length of one input frame in ticks of the time base: 960 samples give 960 ticks at 1/48000,
    // and 48000 samples give 1000000 ticks at 1/1000000.
    const int duration = int(av_rescale(c.frame_samples, c.time_base.den, 48000LL * c.time_base.num));
    for (int k = 0; k < 8; ++k) {
      // Three frames at 44100 Hz, two at 32000 and three at 48000, so the resampler has to drain
      // and start again twice along the way.
      const int rate = k < 3 ? 44100 : k < 5 ? 32000 : 48000;
      // Frames of 960 samples become 882 at 44100 Hz and 640 at 32000 Hz, 20 ms each. The 64-bit
      // cast matters in the last case, where 48000 x 48000 = 2304000000 does not fit an int.
      const int n = int(int64_t(c.frame_samples) * rate / 48000);
      auto in = test::NoiseAudioFrame(AV_SAMPLE_FMT_FLTP, rate, n, pts, uint32_t(k));
      ASSERT_EQ(resampler.Convert(in.get(), out), 0);
      pts += duration;
    }
    ASSERT_EQ(resampler.SendEOF(out), 0);
    // Eight frames of equal length add up to 8 x 960 = 7680 output samples; four samples are
    // allowed for rounding at the rate changes.
    EXPECT_NEAR(double(TotalSamples(out)), 8.0 * c.frame_samples, 4.0);
    for (size_t i = 1; i < out.size(); ++i) {
      const int64_t expected = out[i - 1]->pts + av_rescale(out[i - 1]->nb_samples, c.time_base.den,
                                                            48000LL * c.time_base.num);
      // Each frame should start where the one before it ends, give or take three samples and one
      // tick: 4 ticks at 1/48000, about 63 at 1/1000000.
      EXPECT_NEAR(double(out[i]->pts), double(expected), double(duration) / c.frame_samples * 3 + 1) << i;
    }
  }
}

// Every channel at 0.9 of full scale, mixed to stereo float: a downmix stays within full scale,
// mono is spread at -3 dB and stereo passes as it is.
TEST(AudioResamplerTest, DownmixToStereoStaysWithinFullScale) {
  struct Case {
    const char* name;
    uint64_t layout;
    // The lower bound of 0.3 catches a downmix that is silent or far too quiet. Mono at -3 dB
    // gives 0.9 x 0.7071 = 0.6364, and equal bounds for stereo demand the exact input value.
    float lowest, highest;  // of the output samples
  } cases[] = {
      {"4.0", AV_CH_LAYOUT_4POINT0, 0.3f, 1.0f},
      {"quad", AV_CH_LAYOUT_QUAD, 0.3f, 1.0f},
      {"5.1", AV_CH_LAYOUT_5POINT1, 0.3f, 1.0f},
      {"mono", AV_CH_LAYOUT_MONO, 0.636f, 0.637f},
      {"stereo", AV_CH_LAYOUT_STEREO, 0.9f, 0.9f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioResampler resampler(AVRational{1, 48000});
    resampler.SetOutFormat(AV_SAMPLE_FMT_FLTP);
    resampler.SetOutChannel(2, AV_CH_LAYOUT_STEREO);
    auto in = NewAudioFrame(c.layout, 48000, 1024, AV_SAMPLE_FMT_FLTP);
    for (int ch = 0; ch < in->ch_layout.nb_channels; ++ch)
      std::fill_n(reinterpret_cast<float*>(in->extended_data[ch]), 1024, 0.9f);
    Frames out;
    ASSERT_EQ(resampler.Convert(in.get(), out), 0);
    ASSERT_EQ(resampler.SendEOF(out), 0);
    ASSERT_EQ(TotalSamples(out), 1024);
    // Both start outside the range of valid samples, so the first frame replaces them.
    float lowest = 2, highest = -2;
    for (const auto& f : out)
      for (int ch = 0; ch < 2; ++ch) {
        const auto* p = reinterpret_cast<const float*>(f->extended_data[ch]);
        lowest = std::min(lowest, *std::min_element(p, p + f->nb_samples));
        highest = std::max(highest, *std::max_element(p, p + f->nb_samples));
      }
    EXPECT_GE(lowest, c.lowest);
    EXPECT_LE(highest, c.highest);
  }
}

// Cuts n samples out of the signal from position `from`. Positions beyond its end become silence,
// so a last frame may reach past it.
std::shared_ptr<AVFrame> MonoFrame(int n, int64_t pts, const std::vector<int16_t>& signal, size_t from) {
  auto f = NewAudioFrame(AV_CH_LAYOUT_MONO, 48000, n, AV_SAMPLE_FMT_S16);
  f->pts = pts;
  auto* s = reinterpret_cast<int16_t*>(f->data[0]);
  for (int i = 0; i < n; ++i) s[i] = from + size_t(i) < signal.size() ? signal[from + size_t(i)] : 0;
  return f;
}

TEST(RnnDenoiseSyncTest, FramesComeOutOneBlockLateInOrder) {
  // Covers a frame of exactly one 480-sample block, sizes that are not a multiple of it and one
  // longer than four blocks.
  for (int n : {1024, 480, 700, 2000}) {
    RnnDenoiseSync denoiser;
    std::vector<int16_t> signal(size_t(n) * 6, 100);
    Frames sent;
    std::vector<size_t> ready_after;  // frames out after each send
    Frames got;
    for (int k = 0; k < 6; ++k) {
      sent.push_back(MonoFrame(n, k * n, signal, size_t(k) * n));
      denoiser.SendFrame(sent.back());
      while (auto f = denoiser.RecvFrame()) got.push_back(f);
      ready_after.push_back(got.size());
    }
    if (n >= 960) {
      // Nothing after the first, then the previous frame after each.
      for (int k = 0; k < 6; ++k) EXPECT_EQ(ready_after[size_t(k)], size_t(k)) << n;
    }
    test::LogCapture capture;
    denoiser.SendEof();
    // A second end must not add anything; the count below still has to equal the number of frames
    // sent.
    denoiser.SendEof();
    EXPECT_NE(capture.Stop().find("rnndenoisesync recv eof"), std::string::npos);
    while (auto f = denoiser.RecvFrame()) got.push_back(f);
    ASSERT_EQ(got.size(), sent.size()) << n;
    for (size_t k = 0; k < got.size(); ++k) {
      // Pointers are compared: the denoiser returns the very frames it was given, so the denoised
      // samples end up in the frame object the sender may still hold.
      EXPECT_EQ(got[k].get(), sent[k].get()) << n;
      EXPECT_EQ(got[k]->pts, int64_t(k) * n);
    }
  }
}

TEST(RnnDenoiseSyncTest, RefusedFrames) {
  RnnDenoiseSync denoiser;
  std::vector<int16_t> signal(4000, 7);
  // A refused frame is logged and dropped. The denoiser must still work afterwards, which the two
  // good frames below show.
  struct Case {
    std::shared_ptr<AVFrame> frame;
    const char* log;
  } cases[] = {
      {nullptr, "empty audio frame"},
      {MonoFrame(479, 0, signal, 0), "samples:479 < 480"},
      {NewAudioFrame(AV_CH_LAYOUT_STEREO, 48000, 960, AV_SAMPLE_FMT_S16), "not s16 mono audio"},
      {NewAudioFrame(AV_CH_LAYOUT_MONO, 48000, 960, AV_SAMPLE_FMT_U8), "not s16 mono audio"},
  };
  for (const auto& c : cases) {
    test::LogCapture capture;
    denoiser.SendFrame(c.frame);
    EXPECT_NE(capture.Stop().find(c.log), std::string::npos) << c.log;
  }
  auto a = MonoFrame(960, 0, signal, 0);
  auto b = MonoFrame(960, 960, signal, 960);
  denoiser.SendFrame(a);
  denoiser.SendFrame(b);
  // The first frame comes out once the second is in; the second needs the end signal.
  EXPECT_EQ(denoiser.RecvFrame(), a);
  denoiser.SendEof();
  test::LogCapture capture;
  denoiser.SendFrame(MonoFrame(960, 1920, signal, 1920));
  EXPECT_NE(capture.Stop().find("send frame after send eof"), std::string::npos);
  // The frame sent after the end was not queued, so b is the last one out and then nothing
  // follows.
  EXPECT_EQ(denoiser.RecvFrame(), b);
  EXPECT_EQ(denoiser.RecvFrame(), nullptr);
}

TEST(RnnDenoiseSyncTest, NoisySweepComesOutQuieterInNoiseAndAligned) {
  const int total = 48000 * 3;
  std::vector<int16_t> clean(total), noisy(total);
  uint32_t x = 99;
  for (int i = 0; i < total; ++i) {
    // A fixed seed makes the noise the same on each run. Twelve bits of the state less 2048 give
    // -2048 to 2047, and with the sweep's 7000 the sum stays well inside 16 bits.
    x = x * 1664525u + 1013904223u;
    const double t = i / 48000.0;
    // The phase (200 + 300t)t makes the pitch rise by 600 Hz a second, from 200 Hz to 2000 Hz
    // after 3 s.
    clean[size_t(i)] = int16_t(7000 * std::sin(2 * M_PI * (200 + 300 * t) * t));
    noisy[size_t(i)] = int16_t(clean[size_t(i)] + ((int(x >> 16) & 0xfff) - 2048));
  }
  RnnDenoiseSync denoiser;
  std::vector<int16_t> out;
  // 144000 samples need 141 frames of 1024, the last one filled up with silence, so the output can
  // be slightly longer than the signal.
  for (int at = 0; at < total; at += 1024) {
    denoiser.SendFrame(MonoFrame(1024, at, noisy, size_t(at)));
    while (auto f = denoiser.RecvFrame()) {
      const auto* s = reinterpret_cast<const int16_t*>(f->data[0]);
      out.insert(out.end(), s, s + f->nb_samples);
    }
  }
  denoiser.SendEof();
  while (auto f = denoiser.RecvFrame()) {
    const auto* s = reinterpret_cast<const int16_t*>(f->data[0]);
    out.insert(out.end(), s, s + f->nb_samples);
  }
  ASSERT_GE(out.size(), size_t(total));
  // Best alignment of the output against the clean sweep.
  int best_lag = 0;
  double best = -1e300;
  // Searches further than one 480-sample block each way, so output late by a whole block would be
  // found. Scoring starts after one second and stops 1000 samples early, which keeps i - lag
  // inside the signal for every lag tried.
  for (int lag = -600; lag <= 600; ++lag) {
    double s = 0;
    for (int i = 48000; i < total - 1000; i += 3) s += double(out[size_t(i)]) * clean[size_t(i - lag)];
    if (s > best) best = s, best_lag = lag;
  }
  EXPECT_LE(std::abs(best_lag), 3);
  double noise_in = 0, noise_out = 0;
  // The squared difference from the clean sweep, taken without shifting, must fall below 70 % of
  // what was put in.
  for (int i = 48000; i < total - 1000; ++i) {
    noise_in += std::pow(noisy[size_t(i)] - clean[size_t(i)], 2);
    noise_out += std::pow(out[size_t(i)] - clean[size_t(i)], 2);
  }
  EXPECT_LT(noise_out, noise_in * 0.7);
}

TEST(ScalerTest, ScalesFramesOfInitsShapeOnly) {
  Scaler scaler(32, 24, AV_PIX_FMT_NV12, SWS_BICUBIC);
  auto in = NewAVFrame(64, 48, AV_PIX_FMT_YUV420P, 0);
  // Fills Y with 100, U with 60 and V with 200. The chroma planes of 4:2:0 have half the rows, 24
  // instead of 48.
  for (int p = 0; p < 3; ++p) memset(in->data[p], p == 0 ? 100 : p == 1 ? 60 : 200, size_t(in->linesize[p]) * (p ? 24 : 48));
  in->pts = 77;
  std::shared_ptr<AVFrame> out = NewAVFrame();
  test::LogCapture before;
  // A refused call also clears `out`, which held an empty frame, so a caller cannot mistake an old
  // picture for a new one.
  EXPECT_EQ(scaler.ScaleFrame(in, out), AVERROR(EINVAL));  // before Init
  before.Stop();
  EXPECT_EQ(out, nullptr);
  ASSERT_TRUE(scaler.Init(in));
  // Success returns the number of rows written, here the target height.
  EXPECT_EQ(scaler.ScaleFrame(in, out), 24);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->format, AV_PIX_FMT_NV12);
  EXPECT_EQ(out->width, 32);
  EXPECT_EQ(out->pts, 77);
  EXPECT_NEAR(out->data[0][5 * out->linesize[0] + 7], 100, 1);
  // NV12 interleaves chroma: the even byte 6 is a U value and the odd byte 7 next to it a V value.
  EXPECT_NEAR(out->data[1][3 * out->linesize[1] + 6], 60, 1);
  EXPECT_NEAR(out->data[1][3 * out->linesize[1] + 7], 200, 1);

  // Another size or format would make swscale read past the frame.
  for (auto other : {NewAVFrame(64, 96, AV_PIX_FMT_YUV420P, 0), NewAVFrame(64, 48, AV_PIX_FMT_NV12, 0)}) {
    ASSERT_TRUE(scaler.Init(other));  // the context stays the first one's
    test::LogCapture capture;
    EXPECT_EQ(scaler.ScaleFrame(other, out), AVERROR(EINVAL));
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(capture.Stop().find("scale err"), std::string::npos);
  }
}

}  // namespace
}  // namespace zor
