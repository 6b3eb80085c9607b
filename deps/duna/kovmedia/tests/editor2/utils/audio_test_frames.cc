#include "audio_test_frames.h"

#include <cmath>

#include "av_toolbox/frame_util.h"

namespace zor {
namespace test {

namespace {

void Put(AVFrame* f, int channel, int i, double v) {
  const AVSampleFormat fmt = AVSampleFormat(f->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  const int channels = f->ch_layout.nb_channels;
  const int index = planar ? i : i * channels + channel;
  uint8_t* base = f->extended_data[planar ? channel : 0];
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(base)[index] = int16_t(std::lround(v * 32767)); break;
    case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(base)[index] = int32_t(std::lround(v * 2147483647.0)); break;
    case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(base)[index] = float(v); break;
    case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(base)[index] = v; break;
    default: break;
  }
}

double Get(const AVFrame* f, int channel, int i) {
  const AVSampleFormat fmt = AVSampleFormat(f->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  const int channels = f->ch_layout.nb_channels;
  const int index = planar ? i : i * channels + channel;
  const uint8_t* base = f->extended_data[planar ? channel : 0];
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(base)[index] / 32768.0;
    case AV_SAMPLE_FMT_S32: return reinterpret_cast<const int32_t*>(base)[index] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(base)[index];
    case AV_SAMPLE_FMT_DBL: return reinterpret_cast<const double*>(base)[index];
    default: return 0;
  }
}

}  // namespace

std::shared_ptr<AVFrame> MakeAudioFrame(AVSampleFormat format, uint64_t layout, int rate, int n, int64_t first,
                                        int64_t pts, const SampleFn& value) {
  auto frame = NewAudioFrame(layout, rate, n, format);
  frame->pts = pts;
  for (int c = 0; c < frame->ch_layout.nb_channels; ++c)
    for (int i = 0; i < n; ++i) Put(frame.get(), c, i, value(c, first + i));
  return frame;
}

std::shared_ptr<MediaSample> MakeAudioSample(AVSampleFormat format, uint64_t layout, int rate, int n, int64_t first,
                                             int64_t pts, const SampleFn& value) {
  return std::make_shared<MediaSample>(MakeAudioFrame(format, layout, rate, n, first, pts, value));
}

SampleFn Sine(double hz, int rate, double amplitude) {
  return [=](int, int64_t i) { return amplitude * std::sin(2 * M_PI * hz * double(i) / rate); };
}

std::vector<double> ChannelSamples(const AVFrame* frame, int channel) {
  std::vector<double> out(size_t(frame->nb_samples));
  for (int i = 0; i < frame->nb_samples; ++i) out[size_t(i)] = Get(frame, channel, i);
  return out;
}

std::vector<double> Concat(const std::vector<std::shared_ptr<MediaSample>>& samples, int channel) {
  std::vector<double> out;
  for (const auto& s : samples) {
    std::vector<double> part = ChannelSamples(s->frame.get(), channel);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

double ZeroCrossingsPerSecond(const std::vector<double>& signal, int rate) {
  int crossings = 0;
  for (size_t i = 1; i < signal.size(); ++i)
    if ((signal[i - 1] < 0) != (signal[i] < 0)) ++crossings;
  return signal.size() > 1 ? crossings * double(rate) / double(signal.size() - 1) : 0;
}

double Rms(const std::vector<double>& signal, size_t begin, size_t end) {
  double sum = 0;
  end = std::min(end, signal.size());
  for (size_t i = begin; i < end; ++i) sum += signal[i] * signal[i];
  return end > begin ? std::sqrt(sum / double(end - begin)) : 0;
}

}  // namespace test
}  // namespace zor
