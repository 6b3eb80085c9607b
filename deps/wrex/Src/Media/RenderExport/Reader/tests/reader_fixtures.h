// Recordings for the export reader tests, made with Debian's ffmpeg once per
// build folder and shared under a lock; and ffprobe's view of them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wrex {
namespace test {

struct ReaderFixtures {
  std::string av;         // H.264 (B-frames) + AAC noise, 96x64, 30 fps, 3 s, key frames at 0 and 2 s
  std::string ntsc;       // H.264 + AAC at 30000/1001, 2 s
  std::string lens0;      // first lens: H.264 + AAC, 30 fps, 1 s
  std::string lens1;      // second lens: the same picture count, video only
  std::string lens1Late;  // second lens starting one frame late (33.3 ms)
  std::string lens1Short; // second lens one frame shorter
  std::string lens1Pal;   // second lens at 25 fps
  std::string audioOnly;  // AAC in MP4, no video
  std::string remote;     // H.264 + AAC 320x240 noise, 3 s, index first, key frame every second
  std::string leadIn;     // av from 0.5 s by an edit list (copied from 0 s, the lead-in kept), with its sound
  std::string twoEdits;   // av's video shown 0-1 s and 2.5-3 s by two edits, every frame kept in the file
  std::string root;
};

const ReaderFixtures& Fixtures();

struct ProbeFrame {
  double ms = 0.0;
  bool key = false;
};

// Frames of the first stream of a kind ("v" or "a") as ffprobe decodes them.
std::vector<ProbeFrame> ProbeFrames(const std::string& path, const std::string& kind);
// (stream index, pts) of every packet in file order, as ffprobe lists them.
std::vector<std::pair<int, int64_t>> ProbePackets(const std::string& path);

}  // namespace test
}  // namespace wrex
