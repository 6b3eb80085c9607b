// Audio frames and measurements for the audio chain's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "asset/media_sample.h"

namespace zor {
namespace test {

// value(channel, sample index in the stream) in -1..1, written in the format.
using SampleFn = std::function<double(int channel, int64_t index)>;

// A frame of n samples starting at stream sample `first`, with pts.
std::shared_ptr<AVFrame> MakeAudioFrame(AVSampleFormat format, uint64_t layout, int rate, int n, int64_t first,
                                        int64_t pts, const SampleFn& value);
std::shared_ptr<MediaSample> MakeAudioSample(AVSampleFormat format, uint64_t layout, int rate, int n, int64_t first,
                                             int64_t pts, const SampleFn& value);
// Sine of the frequency on every channel.
SampleFn Sine(double hz, int rate, double amplitude = 0.5);

// One channel of a frame as doubles in -1..1 (any packed or planar format).
std::vector<double> ChannelSamples(const AVFrame* frame, int channel);
// The channel of all frames, in order.
std::vector<double> Concat(const std::vector<std::shared_ptr<MediaSample>>& samples, int channel);
// Sign changes per second of the signal.
double ZeroCrossingsPerSecond(const std::vector<double>& signal, int rate);
double Rms(const std::vector<double>& signal, size_t begin, size_t end);

}  // namespace test
}  // namespace zor
