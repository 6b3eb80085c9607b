// The frame rate that an H.264 or HEVC sample's parameter sets give, read without decoding it.
#pragma once

#include <cstdint>
#include <vector>

struct AVCodecParameters;

namespace zor {
namespace mp4repair {

// The rate the decoder would state for the sample (the sets it carries, else the stream's record),
// read by the codec's parser up to the first slice header: a large keyframe costs no decode. False
// where the sets state none.
bool ParameterSetRate(const AVCodecParameters* parameters, const std::vector<uint8_t>& sample, int* num, int* den);

}  // namespace mp4repair
}  // namespace zor
