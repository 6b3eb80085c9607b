// Recordings for the asset tests, made with Debian's ffmpeg once per build folder
// (shared by the test processes under a lock), and ffprobe as the oracle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zor {
namespace test {

struct AssetFixtures {
  std::string h264;     // H.264 64x48 30 fps, key frame every 30, B-frames, 6.5 s, + AAC
  std::string plain;    // H.264 without B-frames, otherwise as h264
  std::string hevc;     // HEVC 30 fps, key frame every 30, 2 s, + AAC
  std::string rotated;  // H.264 with rotation 90, 0.5 s
  std::string sparse;   // H.264 30 fps, key frames 7 s apart, 7.5 s, no audio
  std::string audio;    // AAC only, 0.5 s
  std::string root;
};

const AssetFixtures& Fixtures();

// ffprobe's JSON answer for the arguments before the file.
nlohmann::json Probe(const std::vector<std::string>& args, const std::string& file);

struct ProbedPacket {
  int64_t pts;
  int64_t dts;
  bool key;
};
// Video packets in file order.
std::vector<ProbedPacket> ProbeVideoPackets(const std::string& file);

// Writes a Matroska file of one 32x32 MJPEG track without a default duration: a keyframe block of
// three laced frames at 0 and one of two at 120 ms, so that only the first frame of each has a time.
bool WriteLacedMatroska(const std::string& path);

// Writes a playlist file of (url, duration) segments.
std::string WritePlaylist(const std::string& path, const std::vector<std::pair<std::string, double>>& segments);

}  // namespace test
}  // namespace zor
