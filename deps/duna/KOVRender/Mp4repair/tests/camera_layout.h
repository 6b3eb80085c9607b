// Rewrites a file that a muxer wrote into layouts cameras write and muxers do not: chunks of the
// test's choosing, boxes in front of the media data, media data in two boxes; the marker box and
// metadata trailer behind the moov follow the new moov as they were. Reads and writes the boxes
// itself, so that the repair engine's own box code judges nothing here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mp4repair_test {

struct CameraLayout {
  // Frames in each chunk of a track with one fixed sample size (uncompressed audio), the list
  // repeated over the track; empty keeps one chunk per video sample's time.
  std::vector<int> fixedSizeChunkFrames;
  // Samples in each chunk of the other tracks.
  int samplesPerChunk = 1;
  // The sample size of fixed-size tracks written as 1: the old form that counts audio frames.
  bool sizeOneCountsFrames = false;
  // Top-level boxes written between ftyp and the media data ("uuid", "free").
  std::vector<std::string> boxesBeforeMediaData;
  // The chunks written into two media data boxes, half in each.
  bool twoMediaDataBoxes = false;
  // The last video sample's duration written as 0, as some recorders end a recording.
  bool lastPictureWithoutDuration = false;
  // Bytes of each unit length of H.264 and HEVC samples (1, 2 or 4): the units rewritten with lengths
  // of that size, and their decoder configuration record saying so.
  int unitLengthSize = 4;
  // Where set, rewrites each H.264 and HEVC sample (4-byte unit lengths) before it is written (and
  // its lengths are); false fails the layout.
  std::function<bool(const std::vector<uint8_t>& sample, std::vector<uint8_t>* out)> rewriteSample;
};

// False (and `error` filled) when the input's tables cannot be read.
bool WriteCameraLayout(const std::string& input, const std::string& output, const CameraLayout& layout,
                       std::string* error);

}  // namespace mp4repair_test
