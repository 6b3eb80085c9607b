// The export audio's fixed output format, and the direction a beamforming
// filter is steered by.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

namespace wrex {

struct AudioSampleInfo {
  int sampleRate = 48000;
  AVSampleFormat sampleFormat = AV_SAMPLE_FMT_FLTP;
  int64_t channelLayout = AV_CH_LAYOUT_STEREO;  // stereo (3) or mono (4)
  AVRational timeBase{1, 1000000};
};

// Passed in order to the beamforming filter's rotation; the first is a heading
// in radians, accepted within -pi..pi.
struct AudioSpatialInfo {
  float heading = 0;
  float pitch = 0;
  float roll = 0;
};

// Samples per block of every mixer of the export audio.
constexpr int kExportAudioBlockSamples = 1024;

}  // namespace wrex
