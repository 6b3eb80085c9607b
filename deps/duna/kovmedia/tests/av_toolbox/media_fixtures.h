// Recordings made with Debian's ffmpeg command, once per build directory
// (a folder keyed by the recipes, shared by the test processes under a lock).
#pragma once

#include <string>

namespace zor {
namespace test {

struct MediaFixtures {
  std::string h264_mp4;        // H.264 (B-frames, full-range BT.709 in the SPS, no colr box) + AAC
  std::string h264_plain_mp4;  // H.264 without a colour description
  std::string hevc_mp4;        // HEVC, limited-range BT.2020 / PQ in the SPS
  std::string raw_h264;        // Annex B elementary stream
  std::string mjpeg;           // 60 bare JPEG pictures
  std::string jpeg;            // one JPEG image
  std::string png;             // one PNG image
  std::string intra_refresh;   // H.264 intra refresh, 60 frames, "cycle" = "gop" = 10
  std::string ir_mismatch;     // "cycle" 30, "gop" 60
  std::string ir_not_number;   // "cycle" and "gop" not numbers
  std::string truncated_moov;  // MP4 cut before its index
  std::string truncated_mdat;  // MP4 with the index first, media data cut
  std::string garbage;         // bytes of no format
  std::string mjpeg_mp4;       // MJPEG in MP4 (no bitstream filter), index first
  std::string faststart_mp4;   // H.264 320x240, 3 s, index first (large enough to outgrow FFmpeg's buffers)
  std::string root;
  std::string Path(const std::string& name) const { return root + "/" + name; }
};

// Made on first use; read-only for the tests.
const MediaFixtures& Fixtures();

}  // namespace test
}  // namespace zor
