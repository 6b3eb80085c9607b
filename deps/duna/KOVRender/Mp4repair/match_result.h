// What a sample recogniser answers about one position of the media data.
#pragma once

#include <cstdint>

namespace zor {
namespace mp4repair {

struct MatchResult {
  int64_t offset = 0;     // Search: distance to the sample start; Match: scan position
  int32_t track = 0;      // index of the answering track
  uint32_t length = 0;    // sample bytes; 0 = start recognised, length unknown
  int32_t duration = 0;   // audio samples decoded (AAC only)
  float chance = 0;       // 0 = no match
  bool keyframe = false;
  // A leading picture that refers to pictures before its sync sample (HEVC RASL): it cannot be
  // shown when the scan resumed at that sync sample.
  bool leading = false;
  // Bytes that tell too little to be a sample anywhere else (an empty text sample): one only where
  // the reference's order puts a sample of the track.
  bool onlyInTurn = false;
};

}  // namespace mp4repair
}  // namespace zor
