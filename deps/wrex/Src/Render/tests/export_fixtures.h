// Recordings of the export rendering tests, made once per build folder by
// Debian's ffmpeg: an equirectangular 2:1 H.264 + AAC recording and a
// dual-fisheye one made from it, whose trailer carries the lens offset.
#pragma once

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace wrex::test {

struct ExportFixtures {
  std::string equirect;     // 768 x 384, 6 frames at 30 fps, AAC stereo
  std::string dualFisheye;  // two 384 x 384 lenses side by side, same audio, trailer with the offset
  std::string offset;       // the lens offset written into the trailer
};

// Empty paths when the files could not be made.
const ExportFixtures& Fixtures();
// The decoded video frames of a file, at most `max`.
std::vector<std::shared_ptr<AVFrame>> DecodeFrames(const std::string& path, int max);
// The frame converted by swscale into another pixel format.
std::shared_ptr<AVFrame> Convert(const AVFrame* frame, AVPixelFormat format);

}  // namespace wrex::test
