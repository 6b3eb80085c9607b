// Recordings for the decoder and encoder tests, made once per build folder
// by Debian's ffmpeg, and helpers that read them packet by packet.
#pragma once

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zor {
namespace test {

struct CodecFixtures {
  std::string h264;       // H.264 B-frames 96x64 + AAC stereo noise, 20 frames
  std::string hevc10;     // HEVC main10 96x64, 10 frames
  std::string mjpeg422;   // MJPEG yuvj422p 96x64, 6 frames
  std::string h264444;    // H.264 High 4:4:4 yuv444p 96x64, 4 frames
  std::string prores4444; // ProRes 4444 with alpha (yuva444p10le) 96x64, 4 frames
  std::string aac4;       // four-channel AAC noise
  std::string odd;        // H.264 1919x1079, 2 frames
  std::string longAudio;  // H.264 32x32 at 10 fps + 4 s of AAC (more than 99 audio packets)
  std::string root;
};
const CodecFixtures& Fixtures();

struct Track {
  AVCodecID codec = AV_CODEC_ID_NONE;
  std::vector<uint8_t> extradata;
  AVRational timebase{0, 1};
  int width = 0, height = 0;
  int sampleRate = 0, channels = 0;
  uint64_t layout = 0;
  std::vector<std::shared_ptr<AVPacket>> packets;  // in file order
};
// Packets of the first stream of the type.
Track ReadTrack(const std::string& path, AVMediaType type);

// "md5" of every frame line of `ffmpeg -f framemd5` for the first stream of the
// type, output pixel format optional.
std::vector<std::string> FrameMd5(const std::string& path, const char* stream, const char* pixfmt);
// MD5 of a video frame's planes packed without padding (framemd5's layout).
std::string FrameMd5Of(const AVFrame* frame);

}  // namespace test
}  // namespace zor
