// A dual-lens camera's layout, rewritten from a recording that a muxer made: the two video streams
// take turns chunk by chunk, the audio of each span follows them, then a `camm` track of motion
// packets (gyroscope, accelerometer, GPS), 20 packets a chunk. The marker box and trailer behind
// the moov stay as they were.
#pragma once

#include <string>

namespace mp4repair_test {

// `source` holds two video tracks and one audio track, in that order, then whatever follows its
// moov. The result is made once beside the source and shared; its path is returned.
std::string DualLensFile(const std::string& source);

}  // namespace mp4repair_test
