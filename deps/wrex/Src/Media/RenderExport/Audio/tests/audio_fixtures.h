// Audio files made once per build folder with Debian's ffmpeg, and helpers
// for the export audio's tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asset/media_sample.h"

namespace wrex {
namespace test {

struct AudioFixtures {
  std::string music;      // AAC, 44.1 kHz stereo, 1.5 s of 1 kHz
  std::string quad;       // AAC, 48 kHz four channels of 300, 500, 700 and 900 Hz, 2.5 s
  std::string videoOnly;  // H.264 without audio
  std::string mono8k;     // AAC, 8 kHz mono, 2 s of 440 Hz (a block lasts 128 ms)
  std::string hires;      // AAC, 96 kHz stereo, 4 s of 440 Hz (a block lasts 10.7 ms)
};
const AudioFixtures& Fixtures();

// A block of 1024 samples of 48 kHz planar float stereo at the media time, every sample `value`.
std::shared_ptr<zor::MediaSample> ExportBlock(double mediaMs, float value);
// Channel c of the blocks, joined.
std::vector<float> Channel(const std::vector<std::shared_ptr<zor::MediaSample>>& blocks, int c);
double Rms(const std::vector<float>& v, size_t begin, size_t end);

}  // namespace test
}  // namespace wrex
