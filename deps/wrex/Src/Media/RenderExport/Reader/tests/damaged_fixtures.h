// Recordings with a damaged stretch of media data (random bytes in place of the samples' own), made once per
// build folder from Debian's ffmpeg recordings, with ffprobe's view of each beside it.
#pragma once

#include <string>
#include <vector>

namespace wrex {
namespace test {

struct DamagedRecording {
  std::string codec;  // "h264" or "hevc"
  std::string where;  // "start", "middle" or "end"
  std::string path;   // 320x240, 30 fps, 2 s, a key frame every 10 frames, AAC
  // ffprobe's decoded frames, in the order it hands them out: times in ms, and the pictures' key flags.
  std::vector<double> videoMs;
  std::vector<bool> videoKey;
  std::vector<double> audioMs;
};

// Every codec with damage at each place; empty when making them failed.
const std::vector<DamagedRecording>& DamagedRecordings();

}  // namespace test
}  // namespace wrex
