// Recordings for the frame exporter tests, made once per build folder by
// Debian's ffmpeg (shared under a lock).
#pragma once

#include <string>

namespace wrex {
namespace test {

// Frame n of the 29.97 fps recordings lies at n * 1001 / 30 ms.
constexpr double kFrameMs = 1001.0 / 30.0;

struct FrameExportFixtures {
  std::string main;        // H.264 96x64, 90 frames, B-frames, key frames every 30, + AAC noise
  std::string editList;    // main's video from frame 15 on by an edit list, the lead-in kept in the file
  std::string twoEdits;    // main's video frames 0-29 then 75-89 by two edits, every frame kept in the file
  std::string lens10;      // 64x48, 90 frames (the second file of a pair)
  std::string lens10Short; // 64x48, 60 frames
  std::string lens10Late;  // 64x48, 90 frames starting one frame late
  std::string rotated;     // 90 degrees
  std::string audioOnly;   // AAC only
  std::string intraRefresh;     // x264 intra refresh, "cycle" = "gop" = 30
  std::string intraRefreshOdd;  // "cycle" = "gop" = "30x"
  std::string root;
};

const FrameExportFixtures& Fixtures();

}  // namespace test
}  // namespace wrex
