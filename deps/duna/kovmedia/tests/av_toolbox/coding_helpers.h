// Streams made in memory by the media library's own encoders, and a runner
// for Debian's ffprobe, for the coder, muxer and processing tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "av_toolbox/kov_packet.h"

namespace zor {
namespace test {

// Noise-like stereo audio in the format, pts in samples.
std::shared_ptr<AVFrame> NoiseAudioFrame(AVSampleFormat format, int rate, int nb_samples, int64_t pts,
                                         uint32_t seed);
// A moving gradient with noise.
std::shared_ptr<AVFrame> TestVideoFrame(int width, int height, AVPixelFormat format, int index);

struct EncodedStream {
  std::shared_ptr<AVCodecContext> ctx;  // opened encoder context
  std::vector<std::shared_ptr<KOVPacket>> packets;
};
// AAC, 48 kHz stereo, time base 1/48000.
EncodedStream EncodeAac(int frames);
// Video of the encoder name ("libx264" with B-frames, "mjpeg"), 30 fps, time base 1/30.
EncodedStream EncodeVideo(const char* encoder, int frames, int width, int height);

// Runs a program (no shell); its standard output, or empty on failure.
std::string RunProgram(const std::vector<std::string>& argv);

}  // namespace test
}  // namespace zor
