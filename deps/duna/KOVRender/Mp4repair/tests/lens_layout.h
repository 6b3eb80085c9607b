// A dual-lens camera's layout, rewritten from a recording that a muxer made: the two video streams
// take turns chunk by chunk, the audio of each span follows them, then a `camm` track of motion
// packets (gyroscope, accelerometer, GPS), 20 packets a chunk unless a motion rate is given. The
// marker box and trailer behind the moov stay as they were.
#pragma once

#include <string>

namespace mp4repair_test {

// `source` holds two video tracks and one audio track, in that order, then whatever follows its
// moov. The result is made once beside the source and shared; its path is returned.
// `motionRate`: motion packets a second (0: 20 a chunk). `motionSeconds`: motion packets only in
// the spans that begin before then (0: all).
std::string DualLensFile(const std::string& source, int motionRate = 0, double motionSeconds = 0);

}  // namespace mp4repair_test
